// A frame producer for recorder tests: a light band at the top and a black band at the bottom
// (so an upside-down picture shows), a dark middle that turns white while `flash` is set, and a
// strip of fresh noise in every frame so the encoder has something to spend its bits on.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "Common/IOutputImageData.h"

class TestFrames final : public IOutputImageData {
 public:
  static constexpr uint8_t kTop = 200;
  static constexpr uint8_t kBottom = 0;
  static constexpr uint8_t kMiddle = 50;
  static constexpr uint8_t kFlash = 255;

  std::atomic<bool> flash{false};
  std::atomic<int> calls{0};
  std::atomic<bool> noise{true};

  int GetImageData(CMyBmpData* dst, int) override {
    ++calls;
    if (!dst || !dst->Bits()) return OUTPUT_IMAGE_NONE;
    const int w = dst->bmiHeader.biWidth;
    const int h = dst->bmiHeader.biHeight < 0 ? -dst->bmiHeader.biHeight : dst->bmiHeader.biHeight;
    const bool bottom_up = dst->bmiHeader.biHeight > 0;
    const size_t stride = CMyBmpData::StrideFor(w);
    const bool on = flash.load();
    for (int y = 0; y < h; ++y) {  // y: picture row from the top
      uint8_t* row = dst->Bits() + stride * static_cast<size_t>(bottom_up ? h - 1 - y : y);
      uint8_t value = on ? kFlash : kMiddle;
      if (y < h / 8) value = kTop;
      if (y >= h - h / 8) value = kBottom;
      const bool noisy = noise.load() && y >= h * 2 / 5 && y < h * 3 / 5;
      for (int x = 0; x < w; ++x) {
        uint8_t v = value;
        if (noisy) {
          m_seed ^= m_seed << 13;
          m_seed ^= m_seed >> 17;
          m_seed ^= m_seed << 5;
          v = static_cast<uint8_t>(value / 2 + (m_seed & 0x7F));
        }
        std::memset(row + 3 * x, v, 3);
      }
    }
    return OUTPUT_IMAGE_WRITTEN;
  }

 private:
  uint32_t m_seed = 2463534242u;
};
