// Any bytes handed to the BMP reader decode to whole rows of the size its header states, or
// are refused with a reason; nothing reads outside the input or writes outside the rows it
// was given. Sizes beyond a few megapixels are refused through the sink, as the image core's
// budget does, so the fuzzer spends its time on the layouts rather than on allocation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/imagecore/BmpFile.h"

namespace {

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

constexpr int64_t kMaxPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rows;
  int asked = 0;
  int asked_width = 0, asked_height = 0;
  std::string error;
  const bool ok = pictoria::DecodeBmp(
      std::string_view(reinterpret_cast<const char*>(data), size),
      [&](int width, int height, size_t* stride) -> uint8_t* {
        ++asked;
        CHECK(width > 0 && height > 0);
        if (int64_t{width} * height > kMaxPixels) return nullptr;
        asked_width = width;
        asked_height = height;
        // Exactly the rows asked for, so the address sanitizer sees any write past them.
        *stride = static_cast<size_t>(width) * 3;
        rows.assign(*stride * static_cast<size_t>(height), 0);
        return rows.data();
      },
      &error);
  CHECK(asked <= 1);
  if (ok) {
    CHECK(asked == 1 && asked_width > 0 && asked_height > 0);
  } else {
    CHECK(!error.empty());
  }
  return 0;
}
