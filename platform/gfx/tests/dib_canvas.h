// A memory device context with a top-down 32-bit section, its pixels readable, for the
// drawing tests.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/gfx/gdi.h"

namespace gdi_test {

// The constructor makes a memory DC holding a w by h 32-bit DIB section. The destructor puts the
// DC's original object back before deleting the DC and the bitmap, because the GDI tests show that
// a bitmap still selected into a DC is not deleted.
struct DibCanvas {
  DibCanvas(int w, int h) : width(w), height(h) {
    platform::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // A negative height asks for top-down rows; the GDI tests show that bottom-up 32-bit sections
    // are refused.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    dc = platform::CreateCompatibleDC(nullptr);
    bitmap = platform::CreateDIBSection(dc, &info, platform::DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = platform::SelectObject(dc, bitmap);
  }
  ~DibCanvas() {
    platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
    platform::DeleteObject(bitmap);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;
  // y * width + x works because rows are top-down with no padding (16 bytes per row at width 4).
  // Nothing checks the bounds.
  uint32_t At(int x, int y) const { return bits[y * width + x]; }  // 0xAARRGGBB, premultiplied
  void Fill(platform::COLORREF c) {
    platform::HBRUSH b = platform::CreateSolidBrush(c);
    platform::RECT all{0, 0, width, height};
    platform::FillRect(dc, &all, b);
    platform::DeleteObject(b);
  }
  // Zeroes alpha too, which gives back the transparent state a new section starts in, unlike Fill,
  // which draws opaque pixels.
  void Clear() { std::fill(bits, bits + width * height, 0u); }
  int width, height;
  platform::HDC dc = nullptr;
  platform::HBITMAP bitmap = nullptr;
  platform::HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
};

}  // namespace gdi_test
