/*
 * Reads version text into four saturating numbers and prints them back.
 */
#include "tools/patchling/UpdateVersion.h"

#include <limits>

UpdateVersion UpdateVersion::Parse(std::string_view text) {
  UpdateVersion version;
  std::size_t part = 0;
  std::size_t pos = 0;
  for (; part < 4; ++part) {
    uint64_t value = 0;
    std::size_t i = pos;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
      // `value` above (max - digit) / 10 would overflow on value * 10 + digit, so it saturates
      // instead of wrapping.
      value = value > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                          : value * 10 + digit;
    }
    version.parts[part] = value;
    const std::size_t dot = text.find('.', pos);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // Only a break at part 3 or the end of the loop gives four parts; "1.0.1" stops at part 2 and
  // yields 0.0.0.0.
  if (part < 3) return {};
  return version;
}

std::string UpdateVersion::ToString() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}
