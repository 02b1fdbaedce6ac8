/*
 * Gives the process one replaceable clock. CurrentClock returns the one set by SetClock, or the
 * real one, and the tick and local time are read through it. ManualClock keeps a millisecond count
 * and a local time together with the count at which that local time was set, and works out local
 * now from the ticks since then. Each replacement or manual move calls the one registered hook.
 */
#include "platform/base/time.h"

#include <atomic>
#include <ctime>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  uint64_t MonotonicMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds times 1000 plus nanoseconds truncated to milliseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  SystemTime LocalNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    SystemTime st;
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    return st;
  }
};

// Both are atomic, so other threads see a replacement without a lock; a null clock means the real
// one.
std::atomic<Clock*> g_clock{nullptr};
std::atomic<void (*)()> g_clock_moved{nullptr};

// The hook runs after the new clock or time is in place.
void ClockMoved() {
  if (void (*hook)() = g_clock_moved.load()) hook();
}

}  // namespace

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

void SetClock(Clock* clock) {
  g_clock.store(clock);
  ClockMoved();
}

void SetClockMovedHook(void (*hook)()) { g_clock_moved.store(hook); }

Clock& CurrentClock() {
  Clock* c = g_clock.load();
  return c ? *c : RealClock();
}

// Keeping the low 32 bits makes the tick wrap: 4294967296 ms reads as 0.
uint32_t GetTickCount() { return static_cast<uint32_t>(CurrentClock().MonotonicMs()); }

SystemTime GetLocalTime() { return CurrentClock().LocalNow(); }

SystemTime AddSeconds(const SystemTime& t, int64_t seconds) {
  // Calendar arithmetic in UTC on the broken-down fields keeps it independent of the time zone.
  tm x{};
  x.tm_year = t.wYear - 1900;
  x.tm_mon = t.wMonth - 1;
  x.tm_mday = t.wDay;
  x.tm_hour = t.wHour;
  x.tm_min = t.wMinute;
  x.tm_sec = t.wSecond;
  // timegm reads the fields as UTC and normalizes any overflow; the input's wDayOfWeek is ignored
  // and worked out again by gmtime_r. For example 23:59:30 plus 45 seconds gives 00:00:15 of the
  // next day.
  time_t base = timegm(&x) + static_cast<time_t>(seconds);
  tm r{};
  gmtime_r(&base, &r);
  SystemTime out;
  out.wYear = static_cast<uint16_t>(r.tm_year + 1900);
  out.wMonth = static_cast<uint16_t>(r.tm_mon + 1);
  out.wDayOfWeek = static_cast<uint16_t>(r.tm_wday);
  out.wDay = static_cast<uint16_t>(r.tm_mday);
  out.wHour = static_cast<uint16_t>(r.tm_hour);
  out.wMinute = static_cast<uint16_t>(r.tm_min);
  out.wSecond = static_cast<uint16_t>(r.tm_sec);
  // Only whole seconds are added, so the milliseconds carry over unchanged.
  out.wMilliseconds = t.wMilliseconds;
  return out;
}

uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t ThreadMinorPageFaults() {
  rusage usage{};
  // Returns 0 when the counters cannot be read.
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_minflt);
}

void Sleep(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep writes the time still left into ts, so the loop sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

ManualClock::ManualClock(uint64_t start_ms) : m_ms(start_ms), m_local_base(start_ms) {
  m_local.wYear = 2026;
  m_local.wMonth = 1;
  m_local.wDay = 1;
  // The day of week is set by hand because nothing here works it out from the date; AddSeconds
  // works it out in LocalNow.
  m_local.wDayOfWeek = 4;
}

uint64_t ManualClock::MonotonicMs() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_ms;
}

SystemTime ManualClock::LocalNow() {
  std::lock_guard<std::mutex> g(m_lock);
  uint64_t elapsed = m_ms - m_local_base;
  // Stored milliseconds plus the ticks since the local time was set; 900 ms plus 250 elapsed gives
  // 1150, which is 1 second more and 150 ms.
  uint64_t total_ms = m_local.wMilliseconds + elapsed;
  SystemTime t = AddSeconds(m_local, static_cast<int64_t>(total_ms / 1000));
  t.wMilliseconds = static_cast<uint16_t>(total_ms % 1000);
  return t;
}

void ManualClock::AdvanceMs(uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_ms += ms;
  }
  // The hook runs outside the lock, so it can read this clock without blocking on the mutex.
  ClockMoved();
}

void ManualClock::SetMonotonicMs(uint64_t ms) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    // The base moves by the same amount as the tick, so m_ms - m_local_base stays fixed. With m_ms
    // 1000 and base 400 (600 elapsed), setting 5000 gives base 4400. Unsigned wrap keeps this
    // right even when ms is below m_ms.
    m_local_base = m_local_base + ms - m_ms;  // keep the local time where it is
    m_ms = ms;
  }
  ClockMoved();
}

void ManualClock::SetLocal(const SystemTime& t) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_local = t;
    // Later advances count from this point.
    m_local_base = m_ms;
  }
  ClockMoved();
}

}  // namespace platform
