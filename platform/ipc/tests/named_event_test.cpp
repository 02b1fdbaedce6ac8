/*
 * Tests named events across processes and threads: a Set wakes a waiter in either direction
 * between this process and a child, and each Set is consumed by exactly one wait. A signal stays
 * until a wait takes it, and Create on an existing name keeps that state. Waits time out on
 * schedule. Children run set-event, which opens the event and sets it after a delay, or
 * wait-event, which exits 0 when signalled and 1 on timeout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::Child;
using ipc_test::UniqueName;

TEST(NamedEvent, SetByAnotherProcessWakesTheWaiter) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"));
  ASSERT_TRUE(event) << GetLastErrorText();
  auto start = std::chrono::steady_clock::now();
  // The child sleeps 200 ms before setting, which gives the lower bound on elapsed time checked
  // below.
  Child setter({"set-event", event.Name(), "200"});
  EXPECT_EQ(event.Wait(10000), WaitResult::Signaled);
  double elapsed = ipc_test::MillisecondsSince(start);
  EXPECT_GE(elapsed, 200.0) << "woke before the other process set it";
  EXPECT_LT(elapsed, 5000.0) << "slept through the wake-up";
  EXPECT_EQ(setter.Wait(), 0);
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut) << "the wait consumed the signal";
}

TEST(NamedEvent, WaiterInAnotherProcessIsWokenBySet) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"));
  ASSERT_TRUE(event);
  Child waiter({"wait-event", event.Name(), "10000"});
  Sleep(200);  // most likely asleep in its wait by now; the outcome is the same either way
  auto start = std::chrono::steady_clock::now();
  event.Set();
  EXPECT_EQ(waiter.Wait(), 0);
  EXPECT_LT(ipc_test::MillisecondsSince(start), 5000.0) << "slept through the wake-up";
}

// Both children wait 1500 ms, so the one left without a signal must time out and exit 1.
TEST(NamedEvent, OneSetReleasesExactlyOneWaiter) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"));
  ASSERT_TRUE(event);
  Child first({"wait-event", event.Name(), "1500"});
  Child second({"wait-event", event.Name(), "1500"});
  Sleep(200);
  event.Set();
  // The codes are sorted because either child may be the one woken.
  std::vector<int> codes{first.Wait(), second.Wait()};
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0, 1})) << "one signalled, one timed out";
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
}

TEST(NamedEvent, SignalStaysUntilOneWaitConsumesIt) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"), InitialState::Signaled);
  ASSERT_TRUE(event);
  EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);

  event.Set();
  event.Set();  // does not add up
  NamedEvent second = NamedEvent::Create(event.Name(), InitialState::NotSignaled);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second.AlreadyExisted());
  EXPECT_EQ(second.Wait(0), WaitResult::Signaled) << "opening an existing event keeps its state";
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);

  event.Set();
  EXPECT_TRUE(event.Reset());
  // Reset clears the signal, so a zero-timeout wait in a child times out with exit 1.
  EXPECT_EQ(Child({"wait-event", event.Name(), "0"}).Wait(), 1);
  event.Set();
  // The child consumes this Set, which is why the event is unsignalled again afterwards.
  EXPECT_EQ(Child({"wait-event", event.Name(), "0"}).Wait(), 0);
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
}

TEST(NamedEvent, WaitTimesOutAfterTheGivenTime) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"));
  ASSERT_TRUE(event);
  for (uint32_t timeout_ms : {30u, 250u}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(timeout_ms), WaitResult::TimedOut);
    double elapsed = ipc_test::MillisecondsSince(start);
    // Checks that the wait never returns before the timeout, while allowing 2 s of scheduling
    // slack above it.
    EXPECT_GE(elapsed, timeout_ms) << "returned early";
    EXPECT_LT(elapsed, timeout_ms + 2000.0);
  }
}

TEST(NamedEvent, SetFromAnotherThreadEndsAnInfiniteWait) {
  NamedEvent event = NamedEvent::Create(UniqueName("event"));
  ASSERT_TRUE(event);
  std::thread setter([&] {
    Sleep(50);
    // A second handle, opened by name on another thread, sets the event that the main thread's
    // handle waits on.
    NamedEvent::Open(event.Name()).Set();
  });
  EXPECT_EQ(event.Wait(), WaitResult::Signaled);
  setter.join();
}
