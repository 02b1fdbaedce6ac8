/*
 * Tests UpdateVersion::Parse and comparison on four-part dotted versions. The cases pin how
 * lenient parsing is. Fewer than four parts gives all zeros and extra parts are dropped. Empty or
 * non-numeric parts read as 0, and a number is read up to its first non-digit. A value too large
 * for uint64_t is held at the maximum.
 */
#include "tools/patchling/UpdateVersion.h"

#include <gtest/gtest.h>

#include <limits>

using Parts = std::array<uint64_t, 4>;

TEST(UpdateVersion, ReadsFourNumbers) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const struct {
    const char* text;
    Parts parts;
  } cases[] = {
      {"1.0.0.5", {1, 0, 0, 5}},
      {"10.20.300.4000", {10, 20, 300, 4000}},
      {"1.2.3", {0, 0, 0, 0}},  // fewer than four parts
      {"", {0, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"1..3.4", {1, 0, 3, 4}},
      {"1.x.3.4", {1, 0, 3, 4}},
      {"7b.2.3.4 beta", {7, 2, 3, 4}},
      {"1.2.3.", {1, 2, 3, 0}},
      {"99999999999999999999999.0.0.1", {kMax, 0, 0, 1}},
  };
  // Whole arrays are compared, and the text is streamed so that a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(UpdateVersion::Parse(c.text).parts, c.parts) << c.text;
  EXPECT_EQ(UpdateVersion::Parse("1.0.100.7").ToString(), "1.0.100.7");
}

// Pairs that the combined number a*1000000 + b*10000 + c*100 + d gets wrong: parts of 100 or
// more spill into the next part, and large first parts pass 2^31.
TEST(UpdateVersion, ComparesPartByPart) {
  const struct {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"1.0.0.100", "1.0.1.0"},
      {"1.0.100.0", "1.1.0.0"},
      {"1.0.0.9", "1.0.1.0"},
      {"2147.0.0.0", "2148.0.0.0"},
      {"4294.0.0.0", "4295.0.0.0"},
      {"1.2.3.4", "1.2.3.40"},
      {"0.0.0.0", "0.0.0.1"},
  };
  for (const auto& c : cases) {
    const UpdateVersion lower = UpdateVersion::Parse(c.lower), higher = UpdateVersion::Parse(c.higher);
    EXPECT_LT(lower, higher) << c.lower << " < " << c.higher;
    EXPECT_NE(lower, higher);
  }
  // Leading zeros are ignored: equality is by part values, not by text.
  EXPECT_EQ(UpdateVersion::Parse("1.0.0.5"), UpdateVersion::Parse("01.00.0.05"));
}
