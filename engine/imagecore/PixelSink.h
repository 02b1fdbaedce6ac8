// Where the picture decoders put their pixels: the caller decides the memory (and may refuse a
// size) once the header is read, so a decoder never allocates for a picture nobody wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pictoria {

// Called once, after the header and before any pixel: returns the first of `height` top-down
// rows of `width` * 3 bytes (8-bit BGR), `*stride` bytes apart, or null to refuse the size.
using PixelSink = std::function<uint8_t*(int width, int height, size_t* stride)>;

// How the decoders answer bytes they refuse: false, with the reason where the caller wants it.
inline bool Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace pictoria
