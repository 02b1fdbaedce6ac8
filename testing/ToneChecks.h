// GoogleTest checks of the tones a recording holds (see SoundMonitor.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/SoundMonitor.h"

namespace testing_sound {

struct ExpectedTone {
  double hz;
  double seconds;  // < 0: the length is not checked here
};

// Exactly these tones in this order: pitch within 7 %, length within 60 ms.
inline void ExpectTones(const std::vector<ToneSegment>& tones, std::initializer_list<ExpectedTone> expected) {
  std::string heard;
  for (const ToneSegment& t : tones)
    heard += " " + std::to_string(static_cast<int>(t.hz)) + " Hz at " + std::to_string(t.startSeconds) + " s for " +
             std::to_string(t.seconds) + " s;";
  SCOPED_TRACE("heard:" + heard);
  ASSERT_EQ(tones.size(), expected.size());
  std::size_t i = 0;
  for (const ExpectedTone& e : expected) {
    SCOPED_TRACE("tone " + std::to_string(i));
    EXPECT_NEAR(tones[i].hz, e.hz, e.hz * 0.07);
    if (e.seconds >= 0) {
      EXPECT_NEAR(tones[i].seconds, e.seconds, 0.06);
    }
    ++i;
  }
}

}  // namespace testing_sound
