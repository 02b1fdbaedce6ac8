// The tone finder the sound tests read recordings with: where a sound falls against its 20 ms
// windows depends on the server's timing, so every alignment must read the same.
#include "testing/SoundMonitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/TestWav.h"
#include "testing/ToneChecks.h"

namespace testing_sound {
namespace {

std::vector<int16_t> Samples(const std::string& pcm) {
  std::vector<int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

TEST(FindTones, BackToBackTonesReadTheSameAtEveryAlignment) {
  const int rate = MonitorRecorder::kRate;
  const std::string sound = Tone(440, 0.3, rate, 1) + Tone(880, 0.25, rate, 1) + std::string(rate / 5 * 2, '\0');
  // Every shift of the sound against the windows, in steps that are not a divisor of a window.
  for (int shift = 0; shift < rate / 50; shift += 37) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const auto tones = FindTones(Samples(std::string(shift * 2, '\0') + sound));
    ExpectTones(tones, {{440, 0.3}, {880, 0.25}});
    if (tones.size() == 2) EXPECT_NEAR(tones[1].startSeconds - tones[0].startSeconds, 0.3, 0.03);
  }
}

TEST(FindTones, QuietAndShortSoundsAreNoTones) {
  const int rate = MonitorRecorder::kRate;
  // A 20 ms click between two tones, a tone too quiet to count, and silence.
  const std::string sound = Tone(660, 0.2, rate, 1) + std::string(rate / 10 * 2, '\0') + Tone(1500, 0.02, rate, 1) +
                            std::string(rate / 10 * 2, '\0') + Tone(660, 0.2, rate, 1, 0.01) +
                            std::string(rate / 10 * 2, '\0') + Tone(330, 0.2, rate, 1);
  ExpectTones(FindTones(Samples(sound)), {{660, 0.2}, {330, 0.2}});
}

TEST(FindTones, ACutBetweenTwoSoundsIsNoToneOfItsOwn) {
  const int rate = MonitorRecorder::kRate;
  // Where one sound cuts another, a window or two measure neither pitch (seen as "412 Hz for
  // 40 ms" between 440 and 880 Hz): 40 ms of a third pitch between them, at every alignment.
  const std::string sound = Tone(440, 0.3, rate, 1) + Tone(300, 0.04, rate, 1) + Tone(880, 0.3, rate, 1) +
                            std::string(rate / 5 * 2, '\0');
  for (int shift = 0; shift < rate / 50; shift += 37) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    ExpectTones(FindTones(Samples(std::string(shift * 2, '\0') + sound)), {{440, -1}, {880, -1}});
  }
}

}  // namespace
}  // namespace testing_sound
