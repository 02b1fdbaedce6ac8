// Pictures for tests, made by code: 24-bit BMP files (which the image core decodes without loss)
// and ".efc" effect files around them, written with the QMZ library's own writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const Bgr&) const = default;
};

// Colour of the pixel in column x, row y (row 0 at the top).
using PixelFn = std::function<Bgr(int x, int y)>;

PixelFn Solid(Bgr colour);

// The bytes of a bottom-up 24-bit BMP file of width x height.
std::vector<uint8_t> EncodeBmp(int width, int height, const PixelFn& pixel);
// Writes such a file; false when it cannot be written.
bool WriteBmp(const std::string& path, int width, int height, const PixelFn& pixel);

// Wraps `payload` into an effect file with the QMZ library of `bin_dir` (QMZFile.so):
// attribute "1" marks an additive effect. False when the library or the write fails.
bool WriteEfc(const std::string& bin_dir, const std::string& path, std::vector<uint8_t> payload,
              const char* attribute);

}  // namespace testing_support
