// An independent reference for the frame sink's conversion: each output pixel looks up its own
// Y, Cb and Cr by position and applies the BT.601 formula in floating point, rounded to nearest.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/sinkwell/FrameConvert.h"

namespace sinkwell_test {

using sinkwell::kKindI420;
using sinkwell::kKindUyvy;
using sinkwell::kKindYuy2;
using sinkwell::kKindYv12;

inline uint8_t RefChannel(double v) {
  double r = std::floor(v + 0.5);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Blue, green, red of one pixel by the formula's own coefficients (16.16 fixed point values).
inline std::array<uint8_t, 3> RefPixel(int y, int cb, int cr) {
  const double l = 76309.0 / 65536.0 * (y - 16);
  return {RefChannel(l + 132201.0 / 65536.0 * (cb - 128)),
          RefChannel(l - 53279.0 / 65536.0 * (cr - 128) - 25675.0 / 65536.0 * (cb - 128)),
          RefChannel(l + 104597.0 / 65536.0 * (cr - 128))};
}

// Deterministic bytes over the whole 0..255 range.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// The expected picture, top row first, from the source bytes by position.
inline std::vector<uint8_t> Expected(int kind, int buffer_width, int buffer_rows, int width, int rows,
                              const std::vector<uint8_t>& src) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * rows * 3);
  const int packed_stride = ((buffer_width * 16 + 31) / 32) * 4;
  const int chroma_w = (buffer_width + 1) / 2, chroma_h = (buffer_rows + 1) / 2;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) {
      int Y = 0, U = 0, V = 0;
      if (kind == kKindYuy2 || kind == kKindUyvy) {
        const size_t group = static_cast<size_t>(y) * packed_stride + (x / 2) * 4;
        if (kind == kKindYuy2) {
          Y = src[group + (x % 2) * 2], U = src[group + 1], V = src[group + 3];
        } else {
          Y = src[group + 1 + (x % 2) * 2], U = src[group], V = src[group + 2];
        }
      } else {
        const size_t luma_size = static_cast<size_t>(buffer_width) * buffer_rows;
        const size_t chroma_size = static_cast<size_t>(chroma_w) * chroma_h;
        const size_t at = static_cast<size_t>(y / 2) * chroma_w + x / 2;
        Y = src[static_cast<size_t>(y) * buffer_width + x];
        const uint8_t first = src[luma_size + at], second = src[luma_size + chroma_size + at];
        U = kind == kKindI420 ? first : second;
        V = kind == kKindI420 ? second : first;
      }
      auto p = RefPixel(Y, U, V);
      std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 3], p.data(), 3);
    }
  return out;
}

}  // namespace sinkwell_test
