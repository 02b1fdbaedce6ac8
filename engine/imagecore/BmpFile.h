// BMP files, read by our own small reader: every layout pictures are saved in (1, 4, 8 bits
// with a palette, 16, 24 and 32 bits, bit-field masks, 8- and 4-bit run lengths, top-down and
// bottom-up rows, the old 12-byte header).
#pragma once

#include <string>
#include <string_view>

#include "engine/imagecore/PixelSink.h"

namespace pictoria {

// Decodes a BMP as 8-bit BGR; alpha is dropped. Run-length pictures start as the first
// palette colour where their runs skip pixels. False with a reason in `error` for bytes that
// are not a whole BMP (pixel rows cut short, a header that contradicts itself) or a refused size.
bool DecodeBmp(std::string_view bytes, const PixelSink& sink, std::string* error);

}  // namespace pictoria
