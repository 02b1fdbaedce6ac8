// Version numbers of the suite: the text a.b.c.d read as four numbers compared in order, first
// number first. Each number is the run of decimal digits at the start of its part (up to the next
// "." or the end); a part without digits is 0, a number too large to hold saturates, and parts
// after the fourth are ignored. A text with fewer than four parts is 0.0.0.0.
//
// Compared as a tuple, so a part of 100 or more never spills into the next one and no version
// overflows, whatever its numbers.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

struct UpdateVersion {
  std::array<uint64_t, 4> parts{};

  auto operator<=>(const UpdateVersion&) const = default;
  bool operator==(const UpdateVersion&) const = default;

  static UpdateVersion Parse(std::string_view text);
  // "a.b.c.d" of the numbers.
  std::string ToString() const;
};
