// Payloads generated for the QMZ tests and helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmztest {

// A payload whose bytes differ from their neighbours and from the key, so a wrong offset or a
// missing unscramble shows.
inline std::string MakePayload(std::size_t size, uint32_t seed = 1) {
  std::string p(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : p) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return p;
}

}  // namespace qmztest
