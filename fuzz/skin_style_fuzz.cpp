// Any bytes as a style document: created, drawn in every state, reloaded from the bytes again
// and drawn once more.

#include <cstddef>
#include <cstdint>

#include "app/toolkit/SkinStyles.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static HDC dc = [] {
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, CreateCompatibleBitmap(nullptr, 64, 48));
    return d;
  }();
  auto style = CreateStyleFromDocument(data, size);
  if (!style) return 0;
  const RECT rects[] = {{0, 0, 64, 48}, {10, 10, 12, 11}, {30, 30, 5, 5}, {-20, -20, 200, 200}};
  for (const RECT& r : rects)
    for (unsigned state : {0u, 1u, 2u, 4u, 5u, 0x20u, 0x26u}) style->DrawRect(dc, r, state);
  style->Reload(data, size);
  style->DrawRect(dc, rects[0], 2);
  return 0;
}
