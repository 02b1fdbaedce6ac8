// The 31-bit hash by which skin documents name elements, attributes and style types: each byte
// taken as a signed char, h = h * 131 + b with 32-bit wrap-around, then the top bit cleared.
#pragma once

#include <cstdint>

constexpr uint32_t dxHash(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; p && *p; ++p) h = h * 131u + static_cast<uint32_t>(static_cast<signed char>(*p));
  return h & 0x7FFFFFFFu;
}

static_assert(dxHash("Menu") == 174850795u);
static_assert(dxHash("x") == 120u);
static_assert(dxHash("id") == 13855u);
