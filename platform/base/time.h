// Time as the engine sees it: a 32-bit millisecond tick that wraps after about 49.7 days
// (GetTickCount) and the local wall-clock time with milliseconds (GetLocalTime). Both come from
// one process-wide clock that tests can replace, so timer and wrap-around rules are checked
// without waiting. Waits and sleeps always use real time.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;      // 1..12
  uint16_t wDayOfWeek = 0;  // 0 = Sunday
  uint16_t wDay = 0;        // 1..31
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale; the tick is its low 32 bits.
  virtual uint64_t MonotonicMs() = 0;
  // Local time now.
  virtual SystemTime LocalNow() = 0;
};

// The real clock: CLOCK_MONOTONIC and the local time zone.
Clock& RealClock();

// Replaces the process-wide clock; nullptr restores the real one. The clock must outlive its use.
void SetClock(Clock* clock);

// Called whenever the clock is replaced or a hand-moved clock moves (on the thread that moved
// it), so that waits that count in the clock's time look again instead of polling. One hook per
// process (the message queues'); null removes it.
void SetClockMovedHook(void (*hook)());
Clock& CurrentClock();

uint32_t GetTickCount();
SystemTime GetLocalTime();

// Local time `seconds` seconds away from `t` (negative goes back), across month and year ends.
SystemTime AddSeconds(const SystemTime& t, int64_t seconds);

void Sleep(uint32_t ms);

// CPU time the calling thread has used, in nanoseconds (real, never the replaceable clock).
uint64_t ThreadCpuNs();
// Page faults the calling thread has taken that needed no disk read (first touches of fresh
// memory, mostly): each costs microseconds, so they show where a loop touches new memory.
uint64_t ThreadMinorPageFaults();

// A clock moved by hand, for tests. Thread-safe.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t start_ms = 0);
  uint64_t MonotonicMs() override;
  SystemTime LocalNow() override;
  void AdvanceMs(uint64_t ms);  // moves both the tick and the local time
  void SetMonotonicMs(uint64_t ms);
  void SetLocal(const SystemTime& t);  // local time; later advances move it forward

 private:
  std::mutex m_lock;
  uint64_t m_ms;          // guarded by m_lock
  SystemTime m_local{};   // guarded by m_lock
  uint64_t m_local_base;  // m_ms when m_local was set
};

}  // namespace platform
