// JPEG files through libjpeg-turbo: decoding straight to a reduced size for huge pictures, and
// encoding snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/imagecore/PixelSink.h"

namespace pictoria {

// Decodes a JPEG as 8-bit BGR at 1/`reduction` of its size (1, 2, 4 or 8; sides rounded up),
// the library's own scaled decoding, so a huge picture never exists at full size. Grey and
// CMYK pictures become BGR; the EXIF orientation is not applied. A file cut short shows grey
// where its data ends, as the library fills it. False with a reason in `error` otherwise.
bool DecodeJpeg(std::string_view bytes, int reduction, const PixelSink& sink, std::string* error);

// Encodes width x height top-down 8-bit BGR rows, `stride` bytes apart, at quality 95.
bool EncodeJpeg(const uint8_t* bgr, int width, int height, size_t stride, std::string* out);

}  // namespace pictoria
