#include "Common/TimerDeadlines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFramePeriod100ns = 666667;  // 15 per second

// Checks at `start`, then every `step_ms` plus a jitter of 0..jitter_ms from a fixed
// pseudo-random sequence, up to the first check at or after the end of `span_ms` (which finds
// the deadline at the very end; steps stay below one period, so it cannot find the next one).
int EventsOver(uint64_t start, int64_t period_100ns, uint64_t span_ms, uint32_t step_ms, uint32_t jitter_ms) {
  CTimerDeadlines timer(start, period_100ns);
  uint32_t seed = 12345;
  int events = 0;
  for (uint64_t now = start;; ) {
    if (timer.Due(now)) ++events;
    if (now >= start + span_ms) return events;
    seed = seed * 1103515245u + 12345u;
    now += step_ms + (jitter_ms ? (seed >> 16) % (jitter_ms + 1) : 0);
  }
}

struct RateCase {
  const char* label;
  uint32_t step_ms;
  uint32_t jitter_ms;
};

class TimerDeadlinesRate : public ::testing::TestWithParam<RateCase> {};

// However the monitor's checks fall (its 10 ms turns stretch under load), a minute at 15 per
// second holds 900 events.
TEST_P(TimerDeadlinesRate, AMinuteAt15PerSecondHolds900Events) {
  const RateCase& c = GetParam();
  EXPECT_EQ(EventsOver(1'000'000, kFramePeriod100ns, 60'000, c.step_ms, c.jitter_ms), 900);
}

INSTANTIATE_TEST_SUITE_P(Checks, TimerDeadlinesRate,
                         ::testing::Values(RateCase{"Every1Ms", 1, 0}, RateCase{"Every10Ms", 10, 0},
                                           RateCase{"Every10MsWithJitter", 10, 7}, RateCase{"Every16Ms", 16, 0},
                                           RateCase{"Every3To40Ms", 3, 37}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TimerDeadlines, DeadlinesLieOnTheGridOfThePeriod) {
  CTimerDeadlines timer(0, kFramePeriod100ns);
  std::vector<uint64_t> deadlines;
  for (int i = 0; i < 4; ++i) {
    deadlines.push_back(timer.NextDeadlineMs());
    EXPECT_FALSE(timer.Due(deadlines.back() - 1));
    EXPECT_TRUE(timer.Due(deadlines.back()));
    EXPECT_FALSE(timer.Due(deadlines.back())) << "one event per deadline";
  }
  EXPECT_EQ(deadlines, (std::vector<uint64_t>{66, 133, 200, 266}));
}

// A check that comes a second late gives one event, and the next deadline stays on the grid.
TEST(TimerDeadlines, ALateCheckGivesOneEventAndKeepsTheGrid) {
  CTimerDeadlines timer(0, kFramePeriod100ns);
  EXPECT_TRUE(timer.Due(1000));
  EXPECT_FALSE(timer.Due(1000));
  EXPECT_EQ(timer.NextDeadlineMs(), 1066u);
  EXPECT_FALSE(timer.Due(1065));
  EXPECT_TRUE(timer.Due(1066));
}

TEST(TimerDeadlines, TheGridContinuesAcrossTheWrapOfThe32BitTick) {
  const uint64_t start = 0xFFFFFFFFull - 20;
  CTimerDeadlines timer(start, 66 * CTimerDeadlines::kUnitsPerMs);
  EXPECT_FALSE(timer.Due(start + 30));
  EXPECT_TRUE(timer.Due(start + 66));
  EXPECT_EQ(EventsOver(start, 66 * CTimerDeadlines::kUnitsPerMs, 60'000, 10, 3), 909);
}

TEST(TimerDeadlines, RestartBeginsANewGridFromThen) {
  CTimerDeadlines timer(0, kFramePeriod100ns);
  EXPECT_TRUE(timer.Due(70));
  timer.Restart(100, 200 * CTimerDeadlines::kUnitsPerMs);
  EXPECT_FALSE(timer.Due(299));
  EXPECT_TRUE(timer.Due(300));
  EXPECT_EQ(timer.Period100ns(), 200 * CTimerDeadlines::kUnitsPerMs);
}

}  // namespace
