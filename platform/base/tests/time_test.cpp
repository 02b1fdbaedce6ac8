#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/sync.h"
#include "platform/base/time.h"

using namespace platform;

TEST(Time, TickWrapsAt32Bits) {
  ManualClock clock(0xFFFFFFF0ull);
  SetClock(&clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  clock.AdvanceMs(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u);
  SetClock(nullptr);
}

TEST(Time, ManualLocalTimeAdvancesAcrossMonthEnd) {
  ManualClock clock;
  SystemTime t{};
  t.wYear = 2026, t.wMonth = 2, t.wDay = 28, t.wHour = 23, t.wMinute = 59, t.wSecond = 59, t.wMilliseconds = 900;
  clock.SetLocal(t);
  SetClock(&clock);
  clock.AdvanceMs(150);
  SystemTime now = GetLocalTime();
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 0);
  EXPECT_EQ(now.wMilliseconds, 50);
  SetClock(nullptr);
}

TEST(Time, AddSecondsGoesBackThirtyDays) {
  SystemTime t{};
  t.wYear = 2026, t.wMonth = 3, t.wDay = 31, t.wHour = 12;
  SystemTime cut = AddSeconds(t, -30LL * 24 * 3600);
  EXPECT_EQ(cut.wYear, 2026);
  EXPECT_EQ(cut.wMonth, 3);
  EXPECT_EQ(cut.wDay, 1);
}

TEST(Time, ThreadCpuCountsOnlyTheCallingThreadsWork) {
  auto spin = [](std::chrono::milliseconds wall) {
    const auto end = std::chrono::steady_clock::now() + wall;
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  // Another thread's work is not this thread's, nor is waiting for it.
  const uint64_t start = ThreadCpuNs();
  std::thread busy(spin, std::chrono::milliseconds(100));
  busy.join();
  EXPECT_LT(ThreadCpuNs() - start, 20'000'000u);
  // Work on this thread is (at least a share of 100 ms on a loaded machine).
  const uint64_t before = ThreadCpuNs();
  spin(std::chrono::milliseconds(100));
  EXPECT_GE(ThreadCpuNs() - before, 5'000'000u);
}

TEST(Sync, AutoResetEventReleasesOneWaitAndTimesOut) {
  Event e(Event::Reset::Auto, false);
  EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
  e.Set();
  EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(e.Wait(30), WaitResult::TimedOut);
}

TEST(Sync, ManualResetEventStaysSignalled) {
  Event e(Event::Reset::Manual, false);
  std::thread t([&] { e.Set(); });
  EXPECT_EQ(e.Wait(), WaitResult::Signaled);
  EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
  e.ResetEvent();
  EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
  t.join();
}

TEST(Sync, RecursiveLockReenters) {
  RecursiveLock lock;
  LockGuard a(lock);
  LockGuard b(lock);
  std::thread t([&] { EXPECT_FALSE(lock.TryLock()); });
  t.join();
}
