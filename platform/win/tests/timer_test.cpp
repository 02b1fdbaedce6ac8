#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/base/time.h"
#include "platform/win/tests/win_test_util.h"

using namespace platform;
using namespace wintest;

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&m_clock);
    m_hwnd = m_cls.Create(&m_rec);
    ASSERT_NE(m_hwnd, nullptr);
  }
  void TearDown() override {
    DestroyWindow(m_hwnd);
    SetClock(nullptr);
  }
  // Takes every message now available; returns the WM_TIMER ids in order.
  std::vector<UINT_PTR> TakeTimers() {
    std::vector<UINT_PTR> ids;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message == WM_TIMER) ids.push_back(msg.wParam);
    return ids;
  }

  ManualClock m_clock{1000};
  TestClass m_cls;
  Recorder m_rec;
  HWND m_hwnd = nullptr;
};

using Ids = std::vector<UINT_PTR>;

}  // namespace

TEST_F(TimerTest, FiresAtItsPeriodOnTheInjectedClock) {
  ASSERT_EQ(SetTimer(m_hwnd, 5, 66, nullptr), 5u);
  m_clock.AdvanceMs(65);
  EXPECT_EQ(TakeTimers(), Ids{});
  m_clock.AdvanceMs(1);
  EXPECT_EQ(TakeTimers(), Ids{5});
  EXPECT_EQ(TakeTimers(), Ids{});  // not again until another period has passed
  m_clock.AdvanceMs(66);
  EXPECT_EQ(TakeTimers(), Ids{5});
  EXPECT_TRUE(KillTimer(m_hwnd, 5));
  m_clock.AdvanceMs(1000);
  EXPECT_EQ(TakeTimers(), Ids{});
  EXPECT_FALSE(KillTimer(m_hwnd, 5));
}

TEST_F(TimerTest, ALateCheckGivesOneMessageAndRestartsThePeriod) {
  SetTimer(m_hwnd, 1, 100, nullptr);
  SetTimer(m_hwnd, 2, 250, nullptr);
  m_clock.AdvanceMs(1000);  // ten periods of timer 1 missed
  EXPECT_EQ(TakeTimers(), (Ids{1, 2}));
  m_clock.AdvanceMs(99);
  EXPECT_EQ(TakeTimers(), Ids{});
  m_clock.AdvanceMs(1);
  EXPECT_EQ(TakeTimers(), Ids{1});
  // Peeking without removing does not use the event up.
  m_clock.AdvanceMs(150);  // both are due again
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, m_hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  ASSERT_TRUE(PeekMessage(&msg, m_hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(TakeTimers(), (Ids{1, 2}));
}

TEST_F(TimerTest, SurvivesTheTickCounterWrapping) {
  m_clock.SetMonotonicMs(0xFFFFFFFFull - 30);  // the 32-bit tick wraps in 31 ms
  SetTimer(m_hwnd, 9, 50, nullptr);
  m_clock.AdvanceMs(49);
  EXPECT_EQ(TakeTimers(), Ids{});
  m_clock.AdvanceMs(1);
  EXPECT_EQ(TakeTimers(), Ids{9});
}

TEST_F(TimerTest, PostedMessagesComeFirstAndResettingKeepsOneTimer) {
  SetTimer(m_hwnd, 3, 100, nullptr);
  m_clock.AdvanceMs(60);
  SetTimer(m_hwnd, 3, 100, nullptr);  // the same timer again: its period starts over
  m_clock.AdvanceMs(60);
  EXPECT_EQ(TakeTimers(), Ids{});
  m_clock.AdvanceMs(40);
  PostMessage(m_hwnd, 4025, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 4025u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // Dispatching reaches the window procedure with the id.
  DispatchMessage(&msg);
  EXPECT_EQ(m_rec.Calls().back().message, WM_TIMER);
  EXPECT_EQ(m_rec.Calls().back().wparam, 3u);
}

TEST_F(TimerTest, ThreadTimerCallsItsProcedure) {
  static int calls = 0;
  static UINT_PTR seen_id = 0;
  calls = 0;
  TIMERPROC proc = [](HWND, UINT message, UINT_PTR id, DWORD) {
    if (message == WM_TIMER) ++calls;
    seen_id = id;
  };
  UINT_PTR id = SetTimer(nullptr, 0, 20, proc);
  ASSERT_NE(id, 0u);
  m_clock.AdvanceMs(20);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  DispatchMessage(&msg);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_id, id);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // A WM_TIMER whose lParam names no live timer procedure is not called through.
  DispatchMessage(&msg);
  EXPECT_EQ(calls, 1);
}

TEST_F(TimerTest, TimersGoWithTheirWindow) {
  SetTimer(m_hwnd, 1, 10, nullptr);
  HWND second = m_cls.Create(nullptr);
  SetTimer(second, 2, 10, nullptr);
  DestroyWindow(second);
  m_clock.AdvanceMs(10);
  EXPECT_EQ(TakeTimers(), Ids{1});
}

TEST_F(TimerTest, GetMessageNoticesTheInjectedClock) {
  // A period of ten minutes: a waiter that only counted real time would sleep through the test;
  // moving the clock wakes it.
  Event ready(Event::Reset::Manual);
  auto waiter = std::async(std::launch::async, [&] {
    Recorder rec;
    HWND h = m_cls.Create(&rec);
    SetTimer(h, 4, 600000, nullptr);
    ready.Set();
    MSG msg;
    BOOL r = GetMessage(&msg, nullptr, 0, 0);  // nothing is posted: only the timer can end this
    DestroyWindow(h);
    return std::make_pair(r, msg.message);
  });
  ready.Wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  m_clock.AdvanceMs(599999);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "one ms early";
  m_clock.AdvanceMs(1);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto [r, message] = waiter.get();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(message, WM_TIMER);
}

TEST(Timer, GetMessageWakesForATimerOnTheRealClock) {
  TestClass cls;
  HWND h = cls.Create(nullptr);
  SetTimer(h, 8, 30, nullptr);
  uint32_t start = GetTickCount();
  MSG msg;
  ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_GE(GetTickCount() - start, 30u);
  DestroyWindow(h);
}
