/*
 * Exercises one process's message machinery: posting and sending between threads, nested sends,
 * send failure and timeout, quit ordering, peek filters, dropping messages of destroyed windows,
 * the queue's wake descriptor and its size limit. As used here, a Recorder logs each call a window
 * procedure receives, with its thread, and can supply answers through `answer`. A LoopThread owns
 * a window on its own thread and pumps it until Quit. Several tests use the gtest thread's own
 * queue, so they drain what they post before ending.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/sync.h"
#include "platform/win/tests/win_test_util.h"

using namespace platform;
using namespace wintest;

namespace {

// A zero timeout makes poll only sample readiness: true only if the descriptor is readable right
// now, and it never blocks.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace

TEST(Messages, PostedMessagesArriveInOrderOnTheOwnerThread) {
  TestClass cls;
  Recorder rec;
  LoopThread owner(cls, &rec);
  const UINT suite_messages[] = {4025, 4026, 4027, 4028, 4029, 4130, 4232};
  // wParam m + 1 and lParam -m make a swapped or sign-lost parameter show up.
  for (UINT m : suite_messages) ASSERT_TRUE(PostMessage(owner.hwnd(), m, m + 1, -static_cast<LPARAM>(m)));
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(PostMessage(owner.hwnd(), WM_APP + 1, i, 0));
  LRESULT sync = 0;
  // The 5 s cap keeps a stuck owner from hanging the test.
  ASSERT_TRUE(SendMessageTimeout(owner.hwnd(), WM_NULL, 0, 0, 5000, &sync));  // all posted ones ran before
  owner.Quit();

  std::vector<Call> calls = rec.Calls();
  std::vector<Call> got;
  for (const Call& c : calls)
    if (c.message >= 4025) got.push_back(c);
  ASSERT_EQ(got.size(), 507u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(got[i].message, suite_messages[i]);
    EXPECT_EQ(got[i].wparam, suite_messages[i] + 1);
    EXPECT_EQ(got[i].lparam, -static_cast<LPARAM>(suite_messages[i]));
  }
  // The 500 WM_APP + 1 posts carry wParam 0..499, so position i must hold i - 7.
  for (size_t i = 7; i < got.size(); ++i) EXPECT_EQ(got[i].wparam, i - 7);
  // Every recorded call, creation messages included, must have run on the owner thread.
  for (const Call& c : calls) EXPECT_EQ(c.thread, owner.tid());
}

TEST(Messages, SendFromWorkerReturnsTheOwnersResult) {
  TestClass cls;
  Recorder rec;
  rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_APP ? static_cast<LRESULT>(w) * 1000 + l : DefWindowProc(h, m, w, l);
  };
  LoopThread owner(cls, &rec);
  std::vector<std::thread> workers;
  std::atomic<int> correct{0};
  // 4 threads × 50 sends = 200. Each expects t * 1000 + i, so an answer delivered to the wrong
  // concurrent sender lowers the count.
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        if (SendMessage(owner.hwnd(), WM_APP, t, i) == t * 1000 + i) ++correct;
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(correct.load(), 200);
  for (const Call& c : rec.Calls()) EXPECT_EQ(c.thread, owner.tid());

  // On the owner's own thread the procedure is called directly.
  HWND local = cls.Create(&rec);
  // Expected 3 * 1000 + 4.
  EXPECT_EQ(SendMessage(local, WM_APP, 3, 4), 3004);
  EXPECT_EQ(rec.Calls().back().thread, GetCurrentThreadId());
  DestroyWindow(local);
}

TEST(Messages, ThreadsSendingToEachOtherDoNotDeadlock) {
  TestClass cls;
  Recorder here_rec;
  here_rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_APP ? 5 : DefWindowProc(h, m, w, l);
  };
  HWND here = cls.Create(&here_rec);
  Recorder there_rec;
  there_rec.answer = [here](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Calls back into the thread that is waiting for this very message.
    return m == WM_APP + 1 ? SendMessage(here, WM_APP, 0, 0) + 1 : DefWindowProc(h, m, w, l);
  };
  LoopThread there(cls, &there_rec);
  // there answers 5 + 1 = 6. While blocked in this send, this thread must still run here's
  // procedure for the nested send; otherwise both threads would wait on each other.
  EXPECT_EQ(SendMessage(there.hwnd(), WM_APP + 1, 0, 0), 6);
  EXPECT_EQ(here_rec.Calls().back().thread, GetCurrentThreadId());
  DestroyWindow(here);
}

TEST(Messages, SendFailsWhenTheOwnerThreadEnds) {
  TestClass cls;
  Recorder rec;
  // Manual-reset events stay set, so a Wait that comes after Set still returns.
  Event created(Event::Reset::Manual), go(Event::Reset::Manual);
  HWND hwnd = nullptr;
  std::thread owner([&] {
    hwnd = cls.Create(&rec);
    created.Set();
    go.Wait();  // never pumps: the sender must not wait for ever
  });
  created.Wait();
  auto result = std::async(std::launch::async, [&] {
    LRESULT r = 1;
    // With no timeout, the only way this returns is failure once the owner thread ends.
    BOOL ok = SendMessageTimeout(hwnd, WM_APP, 0, 0, kInfinite, &r);
    return std::make_pair(ok, GetLastError());
  });
  // Gives the send time to be waiting on the owner before that thread ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  go.Set();
  owner.join();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [ok, error] = result.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, kErrorInvalidThreadId);
  // The ended owner never pumped, so WM_APP must not have reached the procedure.
  for (UINT m : rec.Messages()) EXPECT_NE(m, WM_APP);
}

TEST(Messages, SendTimeoutWithdrawsTheCall) {
  TestClass cls;
  Recorder rec;
  Event created(Event::Reset::Manual), timed_out(Event::Reset::Manual);
  HWND hwnd = nullptr;
  std::thread owner([&] {
    hwnd = cls.Create(&rec);
    created.Set();
    timed_out.Wait();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    DestroyWindow(hwnd);
  });
  created.Wait();
  LRESULT r = 0;
  EXPECT_FALSE(SendMessageTimeout(hwnd, WM_APP, 0, 0, 50, &r));
  EXPECT_EQ(GetLastError(), kErrorTimeout);
  timed_out.Set();
  owner.join();
  // The owner drains its queue after the timeout. WM_APP is absent, so the timed-out call was
  // withdrawn rather than left queued.
  for (UINT m : rec.Messages()) EXPECT_NE(m, WM_APP);
}

TEST(Messages, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  TestClass cls;
  Recorder rec;
  HWND hwnd = cls.Create(&rec);
  // Posted order is 4025, quit, 4026, then a thread message. The quit is still delivered only
  // after all three.
  PostMessage(hwnd, 4025, 0, 0);
  PostQuitMessage(7);
  PostMessage(hwnd, 4026, 0, 0);
  ASSERT_TRUE(PostMessage(nullptr, 4232, 1, 0));  // a thread message to this thread
  MSG msg;
  std::vector<UINT> got;
  BOOL r;
  while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0) {
    got.push_back(msg.message);
    if (msg.message == 4232) {
      EXPECT_EQ(msg.hwnd, nullptr);
      // A thread message has no window, so dispatching it calls no procedure and yields 0.
      EXPECT_EQ(DispatchMessage(&msg), 0);
    }
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  // PostQuitMessage's exit code arrives in wParam.
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(got, (std::vector<UINT>{4025, 4026, 4232}));
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit was taken
  DestroyWindow(hwnd);
}

TEST(Messages, PeekFiltersAndNoRemove) {
  TestClass cls;
  HWND a = cls.Create(nullptr);
  HWND b = cls.Create(nullptr);
  PostMessage(a, 4025, 1, 0);
  PostMessage(b, 4130, 2, 0);
  PostThreadMessage(GetCurrentThreadId(), 4232, 3, 0);
  MSG msg;
  struct Case {
    HWND filter;
    UINT min, max;
    UINT expect;  // 0 = nothing
  };
  // Filter -1 selects only thread messages. 4100..4200 skips 4025 and finds 4130. Window a with
  // 4100..4300 finds nothing, since a holds only 4025. 4233..5000 lies above all three.
  const Case cases[] = {
      {nullptr, 0, 0, 4025},
      {b, 0, 0, 4130},
      {reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, 4232},
      {nullptr, 4100, 4200, 4130},
      {a, 4100, 4300, 0},
      {nullptr, 4233, 5000, 0},
  };
  for (const Case& c : cases) {
    BOOL got = PeekMessage(&msg, c.filter, c.min, c.max, PM_NOREMOVE);
    EXPECT_EQ(got != 0, c.expect != 0) << c.min << ".." << c.max;
    if (got) {
      EXPECT_EQ(msg.message, c.expect);
    }
  }
  // PM_NOREMOVE left everything: all three are still there, in order.
  std::vector<UINT> left;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
  EXPECT_EQ(left, (std::vector<UINT>{4025, 4130, 4232}));

  // An unknown handle and a null MSG both make GetMessage return -1 instead of waiting.
  EXPECT_EQ(GetMessage(&msg, reinterpret_cast<HWND>(uintptr_t{0x55550001}), 0, 0), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  EXPECT_EQ(GetMessage(nullptr, nullptr, 0, 0), -1);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Messages, MessagesForADestroyedWindowAreDropped) {
  TestClass cls;
  Recorder rec;
  HWND doomed = cls.Create(&rec);
  HWND other = cls.Create(nullptr);
  PostMessage(doomed, 4025, 0, 0);
  PostMessage(other, 4026, 0, 0);
  DestroyWindow(doomed);
  MSG msg;
  // The 4025 posted to doomed went away with the window, so the first message left is 4026.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 4026u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(other);
}

TEST(Messages, QueueFdWakesAnotherLoop) {
  int fd = GetMessageQueueFd();
  ASSERT_GE(fd, 0);
  MSG msg;
  // Drains leftovers from earlier tests so the descriptor starts unreadable.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_FALSE(Readable(fd));
  EXPECT_FALSE(HasPendingMessages());
  ThreadId me = GetCurrentThreadId();
  // The join guarantees the post happened before the checks.
  std::thread([me] { PostThreadMessage(me, 4029, 1280, 720); }).join();
  EXPECT_TRUE(Readable(fd));
  EXPECT_TRUE(HasPendingMessages());
  // With a message pending, the loop is told not to wait at all.
  EXPECT_EQ(GetMessageWaitTimeoutMs(), 0u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1280u);
  EXPECT_EQ(msg.lParam, 720);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // Emptying the queue also clears the descriptor's readiness.
  EXPECT_FALSE(Readable(fd));
}

TEST(Messages, PostingHasLimits) {
  // A thread without a queue cannot receive thread messages.
  ThreadId no_queue = 0;
  // The thread ends without creating a queue, so its id names no queue.
  std::thread([&] { no_queue = GetCurrentThreadId(); }).join();
  EXPECT_FALSE(PostThreadMessage(no_queue, 4025, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidThreadId);

  // A queue nobody reads stops taking messages instead of growing without end.
  ThreadId me = GetCurrentThreadId();
  // Fills the queue exactly to kMaxPostedMessages. The next post is refused, and the drain must
  // return wParam 0..max-1 in FIFO order.
  for (uint32_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostThreadMessage(me, WM_USER, i, 0)) << i;
  EXPECT_FALSE(PostThreadMessage(me, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorNotEnoughQuota);
  MSG msg;
  uint32_t n = 0;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.wParam, n);
    ++n;
  }
  EXPECT_EQ(n, kMaxPostedMessages);
  // Once drained, posting works again; the peek removes it so later tests start empty.
  EXPECT_TRUE(PostThreadMessage(me, WM_USER, 0, 0));
  PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
}

TEST(Messages, ChangeWindowMessageFilterIsAccepted) {
  // Only the return values are checked, for adding and for removing.
  EXPECT_TRUE(ChangeWindowMessageFilter(0xC123, MSGFLT_ADD));
  EXPECT_TRUE(ChangeWindowMessageFilter(0xC123, MSGFLT_REMOVE));
}
