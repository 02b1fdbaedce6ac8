/*
 * Tests the time functions through a replaceable clock, thread-local CPU and page-fault counters,
 * and the Event and RecursiveLock primitives. Tests that install a ManualClock with SetClock put
 * the real clock back with SetClock(nullptr) before the clock object on their stack goes away.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/sync.h"
#include "platform/base/time.h"

using namespace platform;

TEST(Time, TickWrapsAt32Bits) {
  ManualClock clock(0xFFFFFFF0ull);
  SetClock(&clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  clock.AdvanceMs(0x20);
  // Starting 16 ms below 2^32, adding 0x20 = 32 ms gives 2^32 + 16, and the 32-bit tick wraps to
  // 0x10 = 16.
  EXPECT_EQ(GetTickCount(), 0x10u);
  SetClock(nullptr);
}

TEST(Time, ManualLocalTimeAdvancesAcrossMonthEnd) {
  ManualClock clock;
  SystemTime t{};
  t.wYear = 2026, t.wMonth = 2, t.wDay = 28, t.wHour = 23, t.wMinute = 59, t.wSecond = 59, t.wMilliseconds = 900;
  clock.SetLocal(t);
  SetClock(&clock);
  // 23:59:59.900 plus 150 ms is 00:00:00.050 of the next day. 2026 is not a leap year, so 28
  // February is followed by 1 March.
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
  // March has 31 days, so going back 30 days from 31 March lands on 1 March.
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
  // Joining costs this thread little CPU: less than 20 ms, although the other thread spun for 100
  // ms.
  EXPECT_LT(ThreadCpuNs() - start, 20'000'000u);
  // Work on this thread is (at least a share of 100 ms on a loaded machine).
  const uint64_t before = ThreadCpuNs();
  spin(std::chrono::milliseconds(100));
  EXPECT_GE(ThreadCpuNs() - before, 5'000'000u);
}

TEST(Time, ThreadPageFaultsCountFirstTouchesOfThisThreadOnly) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(thp, mode);
  if (mode.find("[always]") != std::string::npos)
    GTEST_SKIP() << "huge pages back every large allocation: one fault per 2 MB, too few to count";
  constexpr size_t kBytes = 16u << 20;  // well above the size malloc takes straight from the system
  constexpr size_t kPage = 4096;
  auto touch = [](uint8_t* bytes) {
    for (size_t i = 0; i < kBytes; i += kPage) bytes[i] = 1;
  };
  // Allocated here but first touched on another thread, whose faults must not count for this one.
  std::unique_ptr<uint8_t[]> other(new uint8_t[kBytes]);
  const uint64_t start = ThreadMinorPageFaults();
  std::thread([&] { touch(other.get()); }).join();
  const uint64_t afterOther = ThreadMinorPageFaults();
  EXPECT_LT(afterOther - start, 512u);  // a thread start costs a few; the other's 4096 are not ours

  std::unique_ptr<uint8_t[]> mine(new uint8_t[kBytes]);
  touch(mine.get());
  const uint64_t afterFirst = ThreadMinorPageFaults();
  // 16 MB / 4096 bytes = 4096 pages, each faulting on its first touch; the bound leaves a little
  // slack.
  EXPECT_GE(afterFirst - afterOther, 4000u);  // 4096 pages
  // Memory already touched costs nothing more.
  touch(mine.get());
  EXPECT_LT(ThreadMinorPageFaults() - afterFirst, 16u);
}

TEST(Sync, AutoResetEventReleasesOneWaitAndTimesOut) {
  Event e(Event::Reset::Auto, false);
  EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
  e.Set();
  // With automatic reset, one successful wait uses up the signal, so the next wait times out.
  EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(e.Wait(30), WaitResult::TimedOut);
}

TEST(Sync, ManualResetEventStaysSignalled) {
  Event e(Event::Reset::Manual, false);
  std::thread t([&] { e.Set(); });
  EXPECT_EQ(e.Wait(), WaitResult::Signaled);
  // With manual reset, the event stays signalled after a wait until ResetEvent clears it.
  EXPECT_EQ(e.Wait(0), WaitResult::Signaled);
  e.ResetEvent();
  EXPECT_EQ(e.Wait(0), WaitResult::TimedOut);
  t.join();
}

TEST(Sync, RecursiveLockReenters) {
  RecursiveLock lock;
  LockGuard a(lock);
  LockGuard b(lock);
  // This thread holds the lock twice, yet another thread's TryLock fails: the re-entry is only for
  // the owning thread.
  std::thread t([&] { EXPECT_FALSE(lock.TryLock()); });
  t.join();
}
