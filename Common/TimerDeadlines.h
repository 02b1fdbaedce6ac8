// When a periodic timer is due: on a fixed grid of absolute deadlines counted from its start
// (start + k * period, the period in 100 ns units so that 15 frames per second are exactly
// 66.666... ms apart), not "a period after the last event". A check that comes late therefore
// never pushes the following events back, and any long stretch holds exactly as many events as
// the period allows. Deadlines that passed while nobody checked (a stalled monitor) give one
// event, never a burst; the grid stays where it was.
//
// Times are milliseconds of the platform's 64-bit monotonic clock, so the wrap of the 32-bit tick
// does not disturb the grid. Not thread-safe: the owner guards it.
#pragma once

#include <cstdint>

class CTimerDeadlines {
 public:
  static constexpr int64_t kUnitsPerMs = 10000;  // 100 ns units in a millisecond

  CTimerDeadlines(uint64_t start_ms, int64_t period_100ns) { Restart(start_ms, period_100ns); }

  // A new grid from `start_ms`; the first deadline is one period later.
  void Restart(uint64_t start_ms, int64_t period_100ns) {
    m_start_ms = start_ms;
    m_period_100ns = period_100ns > 0 ? period_100ns : 1;
    m_index = 1;
  }

  // True when the next deadline has been reached at `now_ms`; the next one is then the first
  // deadline after `now_ms`.
  bool Due(uint64_t now_ms) {
    if (now_ms < Deadline(m_index)) return false;
    const uint64_t passed = (now_ms - m_start_ms) * static_cast<uint64_t>(kUnitsPerMs) /
                            static_cast<uint64_t>(m_period_100ns);
    if (passed + 1 > m_index) m_index = passed + 1;
    while (Deadline(m_index) <= now_ms) ++m_index;
    return true;
  }

  uint64_t NextDeadlineMs() const { return Deadline(m_index); }
  int64_t Period100ns() const { return m_period_100ns; }

 private:
  uint64_t Deadline(uint64_t index) const {
    return m_start_ms + index * static_cast<uint64_t>(m_period_100ns) / static_cast<uint64_t>(kUnitsPerMs);
  }

  uint64_t m_start_ms = 0;
  int64_t m_period_100ns = 1;
  uint64_t m_index = 1;
};
