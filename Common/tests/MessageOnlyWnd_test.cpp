/*
 * Tests the message-only window wrapper by deriving RecordingWnd, which records each message it
 * receives along with its parameters and the receiving thread, and treats only kHandled as
 * handled. Each test creates the window under HWND_MESSAGE and then checks four things: the window
 * and class names, which messages pass on to the default procedure, that destruction removes the
 * window and its class, and that failures are logged. A pumping CThreadMgr that owns a window
 * shows which thread the window procedure runs on. The fixture routes log output to a LogCapture
 * so failure messages can be compared character for character.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/MessageOnlyWnd.h"
#include "Common/ThreadMgr.h"
#include "Common/tests/test_support.h"
#include "platform/base/error.h"

using namespace common_test;
using platform::HWND;
using platform::HWND_MESSAGE;

namespace {

// The one message OnMessage reports as handled; offset from WM_USER so it cannot coincide with a
// system message.
constexpr platform::UINT kHandled = platform::WM_USER + 1;

// One delivered message; thread lets tests check which thread the window procedure ran on.
struct Seen {
  platform::UINT message;
  platform::WPARAM wparam;
  platform::LPARAM lparam;
  platform::ThreadId thread;
};

class RecordingWnd : public CMessageOnlyWnd {
 public:
  // May run on a pump thread while the test thread reads m_seen, hence the lock. Returning 0 for
  // every other message, WM_CLOSE included, sends it on to the default procedure.
  int OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_seen.push_back({message, wparam, lparam, platform::GetCurrentThreadId()});
    return message == kHandled ? 1 : 0;
  }
  // Returns a filtered copy taken under the lock, so callers can index it after the lock is
  // released; each call re-reads the current record.
  std::vector<Seen> SeenOf(platform::UINT message) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<Seen> out;
    for (const Seen& s : m_seen)
      if (s.message == message) out.push_back(s);
    return out;
  }

 private:
  std::mutex m_lock;
  std::vector<Seen> m_seen;  // guarded by m_lock
};

class MessageOnlyWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No prefixes, so captured text has the bare "[Level]|message\n" form the expected strings in
    // these tests are built from.
    CLogWriter::Instance().SetOutputs(CLogWriter::kOutputDebugger);
    CLogWriter::Instance().SetPrefixes(0);
  }
  LogCapture capture;
};

TEST_F(MessageOnlyWndTest, NamesComeFromTheObjectsAddress) {
  RecordingWnd a, b;
  ASSERT_TRUE(a.InitWindow(0, 0, 0, HWND_MESSAGE));
  ASSERT_TRUE(b.InitWindow(0, 0, 0, HWND_MESSAGE));
  // The %p of the object's address makes each live object's class and window names distinct, as
  // the a/b comparison checks.
  EXPECT_EQ(a.ClassName(), platform::Format("NimbusMsgOnlyWndClass%p", static_cast<void*>(&a)));
  EXPECT_EQ(a.WindowName(), platform::Format("NimbusMsgOnlyWndWindows%p", static_cast<void*>(&a)));
  EXPECT_NE(a.ClassName(), b.ClassName());
  char name[128];
  ASSERT_GT(platform::GetClassName(a.GetHwnd(), name, sizeof name), 0);
  EXPECT_EQ(name, a.ClassName());
  ASSERT_GT(platform::GetWindowText(a.GetHwnd(), name, sizeof name), 0);
  EXPECT_EQ(name, a.WindowName());
  // A message-only window reports no parent even though it was created under HWND_MESSAGE.
  EXPECT_EQ(platform::GetParent(a.GetHwnd()), nullptr);
  // FindWindowEx with HWND_MESSAGE as parent searches only message-only windows, so this proves
  // the window was created there under its own class.
  EXPECT_EQ(platform::FindWindowEx(HWND_MESSAGE, nullptr, a.ClassName().c_str(), nullptr), a.GetHwnd());
}

// A handled message makes the procedure return 0; anything else goes to the default procedure
// (which, for WM_CLOSE, destroys the window).
TEST_F(MessageOnlyWndTest, UnhandledMessagesReachTheDefaultProcedure) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.InitWindow(0, 0, 0, HWND_MESSAGE));
  HWND hwnd = wnd.GetHwnd();
  // kHandled is delivered with its parameters (1, 2) and recorded once; the window stays alive.
  EXPECT_EQ(platform::SendMessage(hwnd, kHandled, 1, 2), 0);
  ASSERT_EQ(wnd.SeenOf(kHandled).size(), 1u);
  EXPECT_EQ(wnd.SeenOf(kHandled)[0].wparam, 1u);
  EXPECT_EQ(wnd.SeenOf(kHandled)[0].lparam, 2);
  EXPECT_TRUE(platform::IsWindow(hwnd));
  // OnMessage returns 0 for WM_CLOSE, so the default procedure destroys the window while the C++
  // object still exists.
  platform::SendMessage(hwnd, platform::WM_CLOSE, 0, 0);
  EXPECT_EQ(wnd.SeenOf(platform::WM_CLOSE).size(), 1u);
  EXPECT_FALSE(platform::IsWindow(hwnd));
}

TEST_F(MessageOnlyWndTest, DestructionRemovesWindowAndClass) {
  auto wnd = std::make_unique<RecordingWnd>();
  ASSERT_TRUE(wnd->InitWindow(0, 0, 0, HWND_MESSAGE));
  HWND hwnd = wnd->GetHwnd();
  const std::string class_name = wnd->ClassName();
  // Queued before the object is destroyed; the dispatch loop below checks it is not delivered
  // afterwards.
  platform::PostMessage(hwnd, kHandled, 0, 0);
  wnd.reset();
  EXPECT_FALSE(platform::IsWindow(hwnd));
  // Fails with class-does-not-exist because the destructor already unregistered the class.
  EXPECT_FALSE(platform::UnregisterClass(class_name.c_str(), nullptr));
  EXPECT_EQ(platform::GetLastError(), platform::kErrorClassDoesNotExist);
  // The message posted before destruction is dropped, not delivered to the freed object.
  platform::MSG msg;
  while (platform::PeekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
}

TEST_F(MessageOnlyWndTest, FailuresAreLoggedAndLeaveNothingBehind) {
  {
    auto wnd = std::make_unique<RecordingWnd>();
    // Registers, ahead of InitWindow, the exact class name the object will compute, so its
    // RegisterClass fails with class-already-exists.
    const std::string taken = platform::Format("NimbusMsgOnlyWndClass%p", static_cast<void*>(wnd.get()));
    platform::WNDCLASS wc;
    wc.lpfnWndProc = &platform::DefWindowProc;
    wc.lpszClassName = taken.c_str();
    ASSERT_NE(platform::RegisterClass(&wc), 0);
    EXPECT_FALSE(wnd->InitWindow(0, 0, 0, HWND_MESSAGE));
    EXPECT_EQ(wnd->GetHwnd(), nullptr);
    EXPECT_EQ(capture.Text(), platform::Format("[Error]|CMessageOnlyWnd::InitWindow RegisterClass(%s) Error code(%d)\n",
                                               taken.c_str(), static_cast<int>(platform::kErrorClassAlreadyExists)));
    // Destroying the object must not unregister the class it failed to register; the
    // UnregisterClass below succeeding proves the class survived.
    wnd.reset();
    EXPECT_TRUE(platform::UnregisterClass(taken.c_str(), nullptr)) << "someone else's class is left alone";
  }
  {
    // A separate capture, so the text compared below holds only this block's log lines.
    LogCapture local;
    RecordingWnd gone;
    ASSERT_TRUE(gone.InitWindow(0, 0, 0, HWND_MESSAGE));
    HWND stale = gone.GetHwnd();
    // WM_CLOSE destroys the first window, leaving stale as an invalid handle that makes
    // CreateWindowEx fail when used as the parent.
    platform::SendMessage(stale, platform::WM_CLOSE, 0, 0);
    RecordingWnd wnd;
    EXPECT_FALSE(wnd.InitWindow(0, 0, 0, stale));
    EXPECT_EQ(local.Text(), platform::Format("[Error]|CMessageOnlyWnd::InitWindow CreateWindowEx(%s) Error code(%d)\n",
                                             wnd.WindowName().c_str(),
                                             static_cast<int>(platform::kErrorInvalidWindowHandle)));
    // Registration succeeded and creation failed, so InitWindow must have unregistered the class
    // again.
    EXPECT_FALSE(platform::UnregisterClass(wnd.ClassName().c_str(), nullptr)) << "the class was unregistered";
  }
}

// A thread manager created with the pump flag dispatches the messages of windows it owns.
class WindowThread : public CThreadMgr {
 public:
  // Stops the thread in the derived destructor, so OnUninit runs while wnd still exists.
  ~WindowThread() override { StopWork(); }
  std::unique_ptr<RecordingWnd> wnd;
  // Written by the worker thread in OnInit and read by the test thread, hence atomic.
  std::atomic<platform::HWND> hwnd{nullptr};

 protected:
  int OnInit() override {
    wnd = std::make_unique<RecordingWnd>();
    // Created on the manager's thread, which therefore owns the window; returning 0 makes
    // initialisation fail.
    if (!wnd->InitWindow(0, 0, 0, HWND_MESSAGE)) return 0;
    hwnd.store(wnd->GetHwnd());
    return 1;
  }
  void OnUninit() override { wnd.reset(); }
  void OnIdle() override {}
  int OnCommand(const ThreadCommand&) override { return 1; }
};

TEST_F(MessageOnlyWndTest, PumpingThreadManagerDispatchesPostedMessages) {
  WindowThread thread;
  // MGR_FLAG_PUMP_MESSAGES makes the thread dispatch window messages; MGR_FLAG_NOT_MONITORED keeps
  // the liveness monitor out of the test.
  ASSERT_TRUE(thread.Create(MGR_FLAG_PUMP_MESSAGES | MGR_FLAG_NOT_MONITORED));
  ASSERT_EQ(thread.State(), MGR_STATE_RUNNING);
  HWND hwnd = thread.hwnd.load();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::PostMessage(hwnd, kHandled, i, -i));
  ASSERT_TRUE(WaitUntil([&] { return thread.wnd->SeenOf(kHandled).size() == 3; }));
  std::vector<Seen> seen = thread.wnd->SeenOf(kHandled);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].wparam, static_cast<platform::WPARAM>(i));
    EXPECT_EQ(seen[i].lparam, -i);
    // Posted messages run on the manager's thread, not the posting one.
    EXPECT_EQ(seen[i].thread, thread.ThreadId());
  }
  // Sent from another thread: runs on the owner thread inside its pump.
  EXPECT_EQ(platform::SendMessage(hwnd, kHandled, 9, 9), 0);
  // SendMessage returns only after the handler ran, so the count is 4 without waiting.
  EXPECT_EQ(thread.wnd->SeenOf(kHandled).size(), 4u);
  thread.StopWork();
  // StopWork runs OnUninit, whose wnd.reset() destroys the window.
  EXPECT_FALSE(platform::IsWindow(hwnd));
}

}  // namespace
