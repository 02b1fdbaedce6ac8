// PNG files through libpng, with no other dependency, so that programs that only write frames
// (the channel reader) can use it without the image core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imagecore/PixelSink.h"

namespace pictoria {

// Decodes the first image of a PNG as 8-bit BGR: 16-bit samples are cut to 8 bits, alpha and
// transparency are dropped (not blended), grey and palette pictures are expanded, gamma is not
// applied. False with a reason in `error` for bytes that are not a whole PNG or a refused size.
bool DecodePng(std::string_view bytes, const PixelSink& sink, std::string* error);

// A picture as tightly packed top-down 8-bit BGR rows.
struct BgrPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;  // width * 3 bytes per row
};
// Reads and decodes a whole PNG file (for programs and tests that check written frames).
bool ReadPngFile(const std::string& path, BgrPicture* out, std::string* error);

// Encodes width x height top-down 8-bit BGR rows, `stride` bytes apart, as an 8-bit RGB PNG.
bool EncodePng(const uint8_t* bgr, int width, int height, size_t stride, std::string* out);

}  // namespace pictoria
