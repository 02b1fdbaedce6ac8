/*
 * Builds 24-bit BMP bytes from a colour function called per pixel, writes them to a file, and
 * wraps a payload into an effect file by loading the QMZ library at run time and calling its
 * encoder.
 */
#include "testing/TestPictures.h"

#include <fstream>

#include "formats/qmzfile/QMZFile.h"
#include "platform/base/module.h"

namespace testing_support {
namespace {

// Appends the low `bytes` bytes of value, least significant first: 54 in four bytes becomes 54, 0,
// 0, 0.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

PixelFn Solid(Bgr colour) {
  return [colour](int, int) { return colour; };
}

std::vector<uint8_t> EncodeBmp(int width, int height, const PixelFn& pixel) {
  // Each row is padded to a multiple of four bytes: width 5 gives 15 bytes, rounded up to 16.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  out.reserve(54 + image);
  out.push_back('B');
  out.push_back('M');
  // The file size counts the 14-byte file header, the 40-byte info header and the pixel data; 54
  // is also the offset of the pixels written next.
  PutLe(out, 54 + image, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  PutLe(out, 0, 4);
  PutLe(out, image, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // A positive height means bottom-up, so the bottom row (y = height - 1) is written first.
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      Bgr c = pixel(x, row);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    // Zero bytes fill each row from width * 3 up to the stride.
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

bool WriteBmp(const std::string& path, int width, int height, const PixelFn& pixel) {
  std::vector<uint8_t> bytes = EncodeBmp(width, height, pixel);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state after the write tells whether opening and writing both succeeded.
  return static_cast<bool>(out);
}

bool WriteEfc(const std::string& bin_dir, const std::string& path, std::vector<uint8_t> payload,
              const char* attribute) {
  platform::ModuleHandle qmz = platform::LoadLibrary(bin_dir + "/" + kQmzFileModuleName);
  if (!qmz) return false;
  // The symbol is cast to the type of the encoder's declaration, and the library is freed again
  // after this single call.
  auto encode = reinterpret_cast<decltype(&QMZ_EncodeBuffer2File)>(platform::GetProcAddress(qmz, "QMZ_EncodeBuffer2File"));
  bool ok = encode && encode(payload.data(), static_cast<uint32_t>(payload.size()), path.c_str(), "effect", "tests",
                             attribute, "EFC", "TST");
  platform::FreeLibrary(qmz);
  return ok;
}

}  // namespace testing_support
