/*
 * Implements the per-thread message queues. Each thread gets a ThreadQueue, made lazily by
 * CurrentQueue and torn down by OnThreadExit through a thread_local hook. A queue holds posted
 * messages, pending sent calls, a quit flag and timers, and all of it is guarded by the one State
 * lock. Posting appends to a queue and writes its eventfd. Sending to another thread's window
 * queues a SentMessage and blocks in WaitForReply, which runs calls sent to the waiting thread
 * meanwhile. GetMessage and PeekMessage look through TakeLocked. Throughout, the fd is drained
 * under the lock before the queue is examined, so any later Wake leaves it readable again.
 */
#include "platform/win/message.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/win/win_internal.h"
#include "platform/ui/ui.h"  // message numbers and styles of visible windows
#include "platform/win/visible_windows.h"

namespace platform {
namespace win_detail {

ThreadQueue::ThreadQueue(ThreadId id) : tid(id), event_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // A failed eventfd is only logged; Wake and Drain then return at once, so waiting falls back on
  // poll time-outs.
  if (!event_fd.Valid()) Log("eventfd failed for thread %u: errno %d", tid, errno);
}

ThreadQueue::~ThreadQueue() = default;

void ThreadQueue::Wake() {
  if (!event_fd.Valid()) return;
  // Each Wake adds 1 to the eventfd counter, so several wakes before a drain simply accumulate.
  uint64_t one = 1;
  ssize_t n = write(event_fd.Get(), &one, sizeof one);
  (void)n;  // EAGAIN only when the counter is saturated, which is readable anyway
}

void ThreadQueue::Drain() {
  if (!event_fd.Valid()) return;
  uint64_t value = 0;
  // Without EFD_SEMAPHORE one read returns the whole count and zeroes it, clearing any number of
  // Wakes. EFD_NONBLOCK makes a read of a zero counter fail with EAGAIN instead of blocking.
  ssize_t n = read(event_fd.Get(), &value, sizeof value);
  (void)n;
}

ReplyWait WaitForReply(ThreadQueue& self, uint32_t timeout_ms, int reply_fd, const std::function<bool()>& replied,
                       const std::function<bool()>& gone) {
  // Calls sent to this thread are run one per pass, and `replied` is asked again after each, since
  // a nested call may take long.
  const uint64_t start = RealClock().MonotonicMs();
  for (;;) {
    // Reset the queue's fd before looking, so that anything signalled after the look wakes the
    // poll below.
    {
      std::lock_guard<std::mutex> lock(GetState().lock);
      self.Drain();
    }
    // Checked after draining: a reply that lands after this check has already made the fd readable
    // for the poll below.
    if (replied()) return ReplyWait::Replied;
    std::shared_ptr<SentMessage> incoming;
    {
      std::lock_guard<std::mutex> lock(GetState().lock);
      if (!self.sent.empty()) {
        incoming = self.sent.front();
        self.sent.pop_front();
      }
    }
    if (incoming) {
      RunSentMessage(incoming);
      continue;
    }
    // `gone` is asked only when no call is pending for this thread, so a dead owner never stops us
    // from serving others first.
    if (gone()) return ReplyWait::Gone;
    const uint64_t waited = RealClock().MonotonicMs() - start;
    // The elapsed check comes first, so `timeout_ms - waited` below cannot underflow. For example,
    // with timeout 250 and 230 ms waited, the poll lasts min(100, 20) = 20 ms.
    if (timeout_ms != kInfinite && waited >= timeout_ms) return ReplyWait::TimedOut;
    int wait_ms = 100;  // also how often the other side's end is noticed
    if (timeout_ms != kInfinite) wait_ms = static_cast<int>(std::min<uint64_t>(100, timeout_ms - waited));
    pollfd pfd[2] = {{self.event_fd.Get(), POLLIN, 0}, {reply_fd, POLLIN, 0}};
    // A negative reply_fd polls only the queue's own fd.
    poll(pfd, reply_fd >= 0 ? 2 : 1, wait_ms);
  }
}

namespace {

// Frees the thread's windows and fails what waits for it when a thread ends. The procedures
// are not called: their thread is going away and their objects may already be gone.
void OnThreadExit(ThreadId tid) {
  State& s = GetState();
  std::vector<std::shared_ptr<SentMessage>> failed;
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.queues.find(tid);
    // A thread whose queue was never made, or was already removed, has nothing to clean up.
    if (it == s.queues.end()) return;
    q = it->second;
    s.queues.erase(it);
    // From here PostLocked and SendMessageTimeout refuse this queue with kErrorInvalidThreadId.
    q->alive = false;
    for (size_t i = 1; i < s.windows.size(); ++i) {
      WindowEntry& w = s.windows[i];
      if (!w.used || w.kind != WindowKind::Local || w.queue != q) continue;
      // The handle is rebuilt from slot index and generation because FreeLocked takes a handle,
      // not an entry.
      HWND hwnd = MakeHandle(static_cast<uint16_t>(i), w.generation);
      UnpublishLocked(w);
      if (w.cls) w.cls->window_count--;
      FreeLocked(hwnd);
    }
    for (auto& sm : q->sent) {
      // Each call still waiting for this thread completes as failed; waking the sender lets its
      // WaitForReply see `done` at once instead of after its 100 ms poll.
      sm->done = true;
      sm->ok = false;
      sm->error = kErrorInvalidThreadId;
      if (sm->sender) sm->sender->Wake();
      failed.push_back(sm);
    }
    q->sent.clear();
    q->posted.clear();
    q->timers.clear();
  }
  // Callbacks run after the lock is released: one that calls back into these functions would
  // otherwise block on the non-recursive mutex.
  for (auto& sm : failed)
    if (sm->on_done) sm->on_done(false, 0);
}

struct ThreadExitHook {
  ThreadId tid = 0;
  // Destroyed when the thread ends; tid stays 0 for a thread that never got a queue.
  ~ThreadExitHook() {
    if (tid) OnThreadExit(tid);
  }
};

bool RangeMatches(UINT message, UINT min, UINT max) {
  // Only 0..0 is the catch-all; a range with min above max, such as 5..0, matches nothing.
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

bool HwndMatches(HWND msg_hwnd, HWND filter) {
  if (!filter) return true;
  // (HWND)-1 takes only thread messages, those whose hwnd is nullptr.
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msg_hwnd == nullptr;
  return msg_hwnd == filter;
}

// Every waiting thread looks at its timers again.
void WakeAllQueues() {
  // Installed as the clock-moved hook, so a clock set forward makes every waiter recompute its
  // timer time-out.
  std::lock_guard<std::mutex> lock(GetState().lock);
  for (auto& [tid, q] : GetState().queues) q->Wake();
}

uint32_t WaitTimeoutLocked(const ThreadQueue& q) {
  if (q.timers.empty()) return kInfinite;
  uint32_t now = GetTickCount();
  uint32_t best = kInfinite;
  for (const Timer& t : q.timers) {
    uint32_t elapsed = now - t.last_tick;  // wraps correctly past 49.7 days
    // Example: period 100, last_tick 950, now 1000 gives 50 left. An overdue timer gives 0, never
    // a negative number.
    uint32_t left = elapsed >= t.period_ms ? 0 : t.period_ms - elapsed;
    best = std::min(best, left);
  }
  // A clock moved by hand wakes every queue when it moves (WakeAllQueues).
  return best;
}

enum class Took { Nothing, Message };

// One look at the queue. Runs every pending sent message first (dropping and retaking the
// lock), then takes the first match. Returns with `lock` held.
Took TakeLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, MSG* out, HWND filter, UINT min,
                UINT max, bool remove) {
  // Calls are run with the lock released, so their procedures may post or send. Calls queued
  // meanwhile are run too, because the loop checks again after relocking.
  while (!q.sent.empty()) {
    std::shared_ptr<SentMessage> sm = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    RunSentMessage(sm);
    lock.lock();
  }
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!HwndMatches(it->hwnd, filter) || !RangeMatches(it->message, min, max)) continue;
    *out = *it;
    // Without remove the message stays in place, and the next PeekMessage or GetMessage sees it
    // again.
    if (remove) q.posted.erase(it);
    return Took::Message;
  }
  // WM_QUIT is returned only for a nullptr or (HWND)-1 filter, never when filtering on one window.
  if (q.quit_posted && RangeMatches(WM_QUIT, min, max) &&
      (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(q.quit_code);
    out->time = GetTickCount();
    if (remove) q.quit_posted = false;
    return Took::Message;
  }
  // Painting waits until nothing else is queued, so a burst of invalidations paints once.
  if (GetState().windows_needing_paint > 0 && RangeMatches(WM_PAINT, min, max)) {
    State& s = GetState();
    const ThreadId self = GetCurrentThreadId();
    for (size_t i = 1; i < s.windows.size(); ++i) {
      const WindowEntry& w = s.windows[i];
      // Windows being destroyed are skipped, so they get no further WM_PAINT.
      if (!w.used || !w.needs_paint || w.tid != self || w.destroying) continue;
      HWND hwnd = MakeHandle(static_cast<uint16_t>(i), w.generation);
      if (!HwndMatches(hwnd, filter)) continue;
      *out = MSG{};
      out->hwnd = hwnd;
      out->message = WM_PAINT;
      out->time = GetTickCount();
      return Took::Message;  // stays until BeginPaint validates the window
    }
  }
  if (RangeMatches(WM_TIMER, min, max)) {
    uint32_t now = GetTickCount();
    // The first due timer in the vector is taken. With PM_NOREMOVE last_tick is left alone, so the
    // same timer stays due.
    for (Timer& t : q.timers) {
      if (!HwndMatches(t.hwnd, filter)) continue;
      if (static_cast<uint32_t>(now - t.last_tick) < t.period_ms) continue;
      *out = MSG{};
      out->hwnd = t.hwnd;
      out->message = WM_TIMER;
      out->wParam = t.id;
      // lParam carries the TIMERPROC so DispatchMessage can call it.
      out->lParam = reinterpret_cast<LPARAM>(t.proc);
      out->time = now;
      // However late the check, one WM_TIMER; the period starts again now.
      if (remove) t.last_tick = now;
      return Took::Message;
    }
  }
  return Took::Nothing;
}

bool FilterValid(HWND filter) {
  if (!filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return true;
  // Called with the lock held; a handle of another thread or process fails the filter.
  WindowEntry* w = LookupLocked(filter);
  return w && w->kind == WindowKind::Local && w->tid == GetCurrentThreadId();
}

bool OwnerThreadGone(ThreadId tid) {
  // A thread that ended without its exit hook (it never returned normally) leaves no task entry.
  std::string path = "/proc/self/task/" + std::to_string(tid);
  // Treats tid as a kernel thread id, whose /proc/self/task entry disappears when the thread ends.
  // Only ENOENT counts as gone, so another error from access keeps the wait going.
  return access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local ThreadExitHook hook;
  thread_local std::weak_ptr<ThreadQueue> cached;
  // The fast path takes no lock. The weak_ptr expires once OnThreadExit has erased the queue and
  // no holder keeps it alive.
  if (auto q = cached.lock()) return q;
  ThreadId tid = GetCurrentThreadId();
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  // operator[] makes an empty slot for a new thread, which is then filled.
  auto& slot = s.queues[tid];
  if (!slot) slot = std::make_shared<ThreadQueue>(tid);
  static std::once_flag clock_hook;
  // The clock hook is installed once per process, when the first queue is made.
  std::call_once(clock_hook, [] { SetClockMovedHook(&WakeAllQueues); });
  // Arms the exit hook; it then runs OnThreadExit when this thread ends.
  hook.tid = tid;
  cached = slot;
  return slot;
}

bool PostLocked(ThreadQueue& q, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!q.alive) {
    SetLastError(kErrorInvalidThreadId, "the receiving thread has ended");
    return false;
  }
  // Example: with 10000 messages already waiting, the next post fails until the owner takes some.
  if (q.posted.size() >= kMaxPostedMessages) {
    SetLastError(kErrorNotEnoughQuota, Format("message queue of thread %u is full", q.tid));
    return false;
  }
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = GetTickCount();
  q.posted.push_back(m);
  q.Wake();
  return true;
}

void QueueSentLocked(ThreadQueue& owner, std::shared_ptr<SentMessage> sm) {
  // Calls are appended, so the owner runs them in the order they were sent.
  owner.sent.push_back(std::move(sm));
  owner.Wake();
}

void RunSentMessage(const std::shared_ptr<SentMessage>& sm) {
  State& s = GetState();
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    // Set by a sender that gave up; the procedure is not called and nothing is reported back.
    if (sm->abandoned) return;
    WindowEntry* w = LookupLocked(sm->hwnd);
    // The window is looked up anew: destroyed since, or owned by another thread, the call fails
    // with kErrorInvalidWindowHandle and no procedure runs.
    if (w && w->kind == WindowKind::Local && w->tid == GetCurrentThreadId()) proc = w->proc;
    // Once started, the sender no longer withdraws the call or treats the owner as gone; it waits
    // for `done`.
    sm->started = true;
  }
  LRESULT result = 0;
  // The procedure runs with the lock released so it can post, send or create windows.
  if (proc) result = proc(sm->hwnd, sm->message, sm->wparam, sm->lparam);
  {
    std::lock_guard<std::mutex> lock(s.lock);
    sm->done = true;
    sm->ok = proc != nullptr;
    sm->error = proc ? 0 : kErrorInvalidWindowHandle;
    sm->result = result;
    if (sm->sender) sm->sender->Wake();
  }
  if (sm->on_done) sm->on_done(proc != nullptr, result);
}

void ForgetWindowLocked(WindowEntry& w, HWND hwnd) {
  // A window without a queue has nothing queued here.
  if (!w.queue) return;
  ThreadQueue& q = *w.queue;
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                 q.posted.end());
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 q.timers.end());
  // Sent messages still queued fail when the owner reaches them (the handle is stale by then).
}

}  // namespace win_detail

using namespace win_detail;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // A nullptr hwnd makes a thread message to the calling thread.
  if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), message, wparam, lparam);
  WindowEntry remote;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    WindowEntry* w = LookupLocked(hwnd);
    if (!w || w->destroying) {
      SetLastError(kErrorInvalidWindowHandle, "PostMessage: not a window");
      return FALSE;
    }
    if (w->kind == WindowKind::Local) return PostLocked(*w->queue, hwnd, message, wparam, lparam);
    // The entry is copied so that RemotePost runs after the lock is released.
    remote = *w;
  }
  return RemotePost(remote, message, wparam, lparam);
}

BOOL PostThreadMessage(ThreadId thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  // Makes sure the caller's own queue exists, so posting to oneself works before any other queue
  // call. Other threads must already have one.
  if (thread_id == GetCurrentThreadId()) CurrentQueue();
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  auto it = s.queues.find(thread_id);
  if (it == s.queues.end()) {
    SetLastError(kErrorInvalidThreadId, Format("PostThreadMessage: thread %u has no message queue", thread_id));
    return FALSE;
  }
  return PostLocked(*it->second, nullptr, message, wparam, lparam);
}

BOOL SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, uint32_t timeout_ms,
                        LRESULT* result) {
  State& s = GetState();
  std::shared_ptr<SentMessage> sm;
  std::shared_ptr<ThreadQueue> owner;
  WindowEntry remote;
  bool is_remote = false;
  WNDPROC direct = nullptr;
  // Fetched before locking: CurrentQueue may take the same non-recursive lock itself.
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowEntry* w = LookupLocked(hwnd);
    if (!w) {
      SetLastError(kErrorInvalidWindowHandle, "SendMessage: not a window");
      return FALSE;
    }
    if (w->kind == WindowKind::Remote) {
      remote = *w;
      is_remote = true;
    } else if (w->tid == GetCurrentThreadId()) {
      // A window of the calling thread is called directly, with no queueing, and the time-out
      // plays no part.
      direct = w->proc;
    } else {
      owner = w->queue;
      if (!owner->alive) {
        SetLastError(kErrorInvalidThreadId, "SendMessage: the owner thread has ended");
        return FALSE;
      }
      sm = std::make_shared<SentMessage>();
      sm->hwnd = hwnd;
      sm->message = message;
      sm->wparam = wparam;
      sm->lparam = lparam;
      // The sender's queue is stored so the owner can wake it when the call is done.
      sm->sender = self;
      QueueSentLocked(*owner, sm);
    }
  }
  if (is_remote) return RemoteSend(remote, message, wparam, lparam, timeout_ms, result);
  if (direct) {
    LRESULT r = direct(hwnd, message, wparam, lparam);
    if (result) *result = r;
    return TRUE;
  }

  // Wait for the owner, running what others send to this thread meanwhile.
  auto replied = [&] {
    std::lock_guard<std::mutex> lock(s.lock);
    return sm->done;
  };
  auto gone = [&] {
    std::lock_guard<std::mutex> lock(s.lock);
    // Only a call the owner has not begun can be given up for a dead owner.
    return !sm->started && OwnerThreadGone(owner->tid);
  };
  // Passes -1 because there is no reply fd here; completion arrives through the queue's own
  // eventfd.
  const ReplyWait outcome = WaitForReply(*self, timeout_ms, -1, replied, gone);
  std::lock_guard<std::mutex> lock(s.lock);
  if (outcome == ReplyWait::Replied) {
    if (!sm->ok) {
      SetLastError(sm->error, "SendMessage: the window or its thread went away");
      return FALSE;
    }
    if (result) *result = sm->result;
    return TRUE;
  }
  if (!sm->started) {
    auto& q = owner->sent;
    // A call not yet begun is taken back out of the owner's queue.
    q.erase(std::remove(q.begin(), q.end(), sm), q.end());
  }
  // Also covers a call the owner has already popped but not yet begun: RunSentMessage then drops
  // it. A call already running finishes, but its result is discarded.
  sm->abandoned = true;
  const bool is_gone = outcome == ReplyWait::Gone;
  SetLastError(is_gone ? kErrorInvalidThreadId : kErrorTimeout,
               is_gone ? "SendMessage: the owner thread has ended" : "SendMessage: timed out");
  return FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // A failure and a procedure that itself returns 0 both come back as 0 here.
  if (!SendMessageTimeout(hwnd, message, wparam, lparam, kInfinite, &result)) return 0;
  return result;
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove_flags) {
  if (!msg) {
    SetLastError(kErrorInvalidParameter, "PeekMessage: no MSG");
    return FALSE;
  }
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  // On the UI thread, the server's pending events are handled before the queue is examined.
  if (const visible_windows::Hooks& visible = visible_windows::Current(); visible.is_ui_thread()) visible.pump_events();
  std::unique_lock<std::mutex> lock(GetState().lock);
  if (!FilterValid(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "PeekMessage: filter is not a window of this thread");
    return FALSE;
  }
  Took took = TakeLocked(lock, *q, msg, hwnd, filter_min, filter_max, (remove_flags & PM_REMOVE) != 0);
  // When the queue is empty the fd is cleared, so an outer loop polling GetMessageQueueFd sleeps
  // until something new is added.
  if (took == Took::Nothing) q->Drain();
  return took == Took::Message ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(kErrorInvalidParameter, "GetMessage: no MSG");
    return -1;
  }
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  if (const visible_windows::Hooks& visible = visible_windows::Current(); visible.is_ui_thread()) visible.pump_events();
  std::unique_lock<std::mutex> lock(GetState().lock);
  for (;;) {
    // Asked each time: a message sent to this thread may have created its first window.
    const bool ui = visible_windows::Current().is_ui_thread();
    // Checked on every pass, because the filter window can be destroyed while this thread waits.
    if (!FilterValid(hwnd)) {
      SetLastError(kErrorInvalidWindowHandle, "GetMessage: filter is not a window of this thread");
      return -1;
    }
    if (TakeLocked(lock, *q, msg, hwnd, filter_min, filter_max, true) == Took::Message)
      return msg->message == WM_QUIT ? 0 : 1;
    // Nothing for us: reset the fd under the lock, so anything added after this look wakes us.
    q->Drain();
    // The time-out is computed under the lock, from the timers as they stood at the last look.
    uint32_t timeout = WaitTimeoutLocked(*q);
    lock.unlock();
    if (ui) {
      // The server's events and our queue are waited for together: one loop for both.
      visible_windows::Current().wait_for_events(timeout, q->event_fd.Get());
    } else {
      pollfd pfd{q->event_fd.Get(), POLLIN, 0};
      // kInfinite becomes -1, which makes poll wait with no limit; other values are capped at
      // INT_MAX, the largest time-out poll accepts.
      poll(&pfd, 1, timeout == kInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeout, 0x7FFFFFFF)));
    }
    lock.lock();
  }
}

BOOL TranslateMessage(const MSG* msg) {
  MSG character;
  if (!msg || !visible_windows::Current().character_for(*msg, &character)) return FALSE;
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  // The character is the very next message, ahead of anything posted meanwhile.
  q->posted.push_front(character);
  q->Wake();
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    // Only a procedure that is still registered for a live timer is called: lParam of a
    // message could otherwise be any number.
    bool known = false;
    {
      std::lock_guard<std::mutex> lock(GetState().lock);
      auto q = GetState().queues.find(GetCurrentThreadId());
      if (q != GetState().queues.end())
        for (const Timer& t : q->second->timers)
          if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) known = true;
    }
    // The tick passed is the message's time, the moment the timer was found due.
    if (known) proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(msg->time));
    return 0;
  }
  // Thread messages have no procedure to call.
  if (!msg->hwnd) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    WindowEntry* w = LookupLocked(msg->hwnd);
    if (!w || w->kind != WindowKind::Local || w->tid != GetCurrentThreadId()) {
      SetLastError(kErrorInvalidWindowHandle, "DispatchMessage: not a window of this thread");
      return 0;
    }
    proc = w->proc;
  }
  // Called without the lock, so the procedure may use every function here.
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exit_code) {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  // Quit is a flag, not a queued message: a second call only replaces the code, and TakeLocked
  // returns it after all posted messages.
  q->quit_posted = true;
  q->quit_code = exit_code;
  q->Wake();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT period_ms, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  std::shared_ptr<ThreadQueue> q = self;
  if (hwnd) {
    WindowEntry* w = LookupLocked(hwnd);
    if (!w || w->kind != WindowKind::Local || w->destroying) {
      SetLastError(kErrorInvalidWindowHandle, "SetTimer: not a window of this process");
      return 0;
    }
    // A window timer lives in the queue of the window's owner, even when another thread sets it.
    q = w->queue;
  } else {
    // A thread timer gets a fresh id unless it names one of the thread's own timers.
    bool existing = false;
    for (const Timer& t : q->timers)
      if (!t.hwnd && t.id == id) existing = true;
    if (!existing) {
      id = q->next_thread_timer_id++;
      // Example: when the counter reaches 0xFFFF…FF and wraps to 0, it restarts at 1, so a thread
      // timer never gets id 0.
      if (q->next_thread_timer_id == 0) q->next_thread_timer_id = 1;
    }
  }
  // Example: a period of 0 or 5 becomes 10.
  UINT period = std::max(period_ms, USER_TIMER_MINIMUM);
  for (Timer& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.period_ms = period;
      t.proc = proc;
      // Replacing a timer restarts its period from now.
      t.last_tick = GetTickCount();
      q->Wake();  // a waiting GetMessage recomputes its time-out
      // A window timer with id 0 is stored as 0 but reported as 1, so success is never returned as
      // 0.
      return hwnd ? (id ? id : 1) : id;
    }
  }
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.period_ms = period;
  t.proc = proc;
  t.last_tick = GetTickCount();
  q->timers.push_back(t);
  q->Wake();
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  std::shared_ptr<ThreadQueue> q = self;
  if (hwnd) {
    WindowEntry* w = LookupLocked(hwnd);
    // Unlike SetTimer, a window being destroyed is still accepted, so its timers can be removed.
    if (!w || w->kind != WindowKind::Local) {
      SetLastError(kErrorInvalidWindowHandle, "KillTimer: not a window of this process");
      return FALSE;
    }
    q = w->queue;
  }
  auto before = q->timers.size();
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                  q->timers.end());
  // FALSE when nothing matched hwnd and id.
  if (q->timers.size() == before) {
    SetLastError(kErrorInvalidParameter, "KillTimer: no such timer");
    return FALSE;
  }
  return TRUE;
}

BOOL ChangeWindowMessageFilter(UINT, DWORD) { return TRUE; }

// Makes the queue if needed, so the fd is valid before the first message arrives.
int GetMessageQueueFd() { return CurrentQueue()->event_fd.Get(); }

uint32_t GetMessageWaitTimeoutMs() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  // Anything already queued means no sleep at all.
  if (!q->posted.empty() || !q->sent.empty() || q->quit_posted) return 0;
  return WaitTimeoutLocked(*q);
}

bool HasPendingMessages() {
  std::shared_ptr<ThreadQueue> q = CurrentQueue();
  std::lock_guard<std::mutex> lock(GetState().lock);
  // Mirrors TakeLocked with no filter: queued items, then this thread's windows to paint, then any
  // due timer.
  if (!q->posted.empty() || !q->sent.empty() || q->quit_posted) return true;
  if (GetState().windows_needing_paint > 0) {
    for (const WindowEntry& w : GetState().windows)
      if (w.used && w.needs_paint && w.tid == GetCurrentThreadId()) return true;
  }
  uint32_t now = GetTickCount();
  for (const Timer& t : q->timers)
    if (static_cast<uint32_t>(now - t.last_tick) >= t.period_ms) return true;
  return false;
}

}  // namespace platform
