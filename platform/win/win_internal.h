// Shared state of the window area (not for callers outside platform/win).
//
// One process-wide lock guards the window table, the classes and the map of thread queues; it
// is never held while a window procedure, a timer procedure or a completion runs, so procedures
// may call anything. The state is created on first use and deliberately never destroyed:
// threads (and the remote reader) may still use it while the process exits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/thread.h"
#include "platform/base/unique_fd.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace platform::ui_detail {
struct NativeWindow;
}

namespace platform::win_detail {

struct ThreadQueue;

// A SendMessage waiting for (or being run by) the owner thread.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // guarded by the state lock from here on
  bool started = false;
  bool done = false;
  bool ok = false;
  bool abandoned = false;  // the sender stopped waiting
  uint32_t error = 0;      // set when !ok
  LRESULT result = 0;
  std::shared_ptr<ThreadQueue> sender;  // woken when done; null for a sender in another process
  // Called on the owner thread (without the lock) once done; used for senders in other processes.
  std::function<void(bool ok, LRESULT result)> on_done;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period_ms = 0;
  uint32_t last_tick = 0;  // GetTickCount when set or last reported
  TIMERPROC proc = nullptr;
};

struct ThreadQueue {
  explicit ThreadQueue(ThreadId id);
  ~ThreadQueue();
  void Wake();   // makes event_fd readable
  void Drain();  // resets it

  ThreadId tid;
  UniqueFd event_fd;
  // guarded by the state lock
  bool alive = true;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit_posted = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  UINT_PTR next_thread_timer_id = 1;
};

enum class WindowKind { Local, Remote };

struct WindowClass {
  ATOM atom = 0;
  std::string name;
  WNDCLASS wc;
  int window_count = 0;  // guarded by the state lock
};

struct WindowEntry {
  uint16_t generation = 0;
  bool used = false;
  WindowKind kind = WindowKind::Local;
  std::string class_name;
  std::string window_name;
  uint32_t pid = 0;
  ThreadId tid = 0;
  uint64_t created_ns = 0;  // wall clock, orders "most recently created" across processes
  // local windows
  std::shared_ptr<WindowClass> cls;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::shared_ptr<ThreadQueue> queue;
  bool destroying = false;
  uint64_t publish_key = 0;  // nonzero while published for other processes
  // visible windows (platform/ui): the X window; null for windows without a picture
  std::shared_ptr<ui_detail::NativeWindow> native;
  bool needs_paint = false;  // visible with a non-empty update region
  std::vector<std::pair<std::string, void*>> props;
  // windows of other processes (found through their published socket)
  std::string remote_socket;
  std::string remote_info;
  uint64_t remote_start_time = 0;
};

struct State {
  std::mutex lock;
  std::vector<WindowEntry> windows{1};  // slot 0 is never used
  std::deque<uint16_t> free_slots;
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM next_atom = 0xC000;
  uint64_t last_created_ns = 0;
  std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
  int windows_needing_paint = 0;  // how many entries have needs_paint set
};

State& GetState();

HWND MakeHandle(uint16_t index, uint16_t generation);
// The entry of a live handle, else nullptr. Caller holds the state lock.
WindowEntry* LookupLocked(HWND hwnd);
// Allocates a table slot; caller holds the lock. nullptr when the table is full.
HWND AllocateLocked(WindowEntry** entry);
void FreeLocked(HWND hwnd);

// The calling thread's queue, created on first use (with its thread-exit clean-up).
std::shared_ptr<ThreadQueue> CurrentQueue();

// Posts into a local queue; caller holds the lock.
bool PostLocked(ThreadQueue& q, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a sent message for the owner of a local window; caller holds the lock.
void QueueSentLocked(ThreadQueue& owner, std::shared_ptr<SentMessage> sm);
// Runs a sent message on the current (owner) thread; takes the lock itself.
void RunSentMessage(const std::shared_ptr<SentMessage>& sm);

// How a wait for the reply to a sent message ended.
enum class ReplyWait { Replied, TimedOut, Gone };
// The wait of a sending thread, whether the receiver is a thread of this process or another
// process: runs what other threads send to this thread meanwhile (so the receiver may send
// back), and looks at `replied` and `gone` (each called without the state lock) whenever this
// thread's queue or `reply_fd` (-1: none) becomes readable, and at least every 100 ms.
ReplyWait WaitForReply(ThreadQueue& self, uint32_t timeout_ms, int reply_fd, const std::function<bool()>& replied,
                       const std::function<bool()>& gone);

// Drops queued messages and timers of a window being destroyed; caller holds the lock.
void ForgetWindowLocked(WindowEntry& w, HWND hwnd);

// Cross-process side (remote_window.cpp).
bool PublishWindow(HWND hwnd);            // called without the lock after creation
void UnpublishLocked(WindowEntry& w);     // caller holds the lock
BOOL RemotePost(const WindowEntry& w, UINT message, WPARAM wparam, LPARAM lparam);
BOOL RemoteSend(const WindowEntry& w, UINT message, WPARAM wparam, LPARAM lparam, uint32_t timeout_ms,
                LRESULT* result);
bool RemoteAlive(const WindowEntry& w);
// The newest published window of another process created before `before_ns` that matches, if
// it is newer than local_best; else local_best.
HWND FindPublishedWindow(const char* class_name, const char* window_name, uint64_t before_ns, HWND local_best,
                         uint64_t local_best_ns);

// The folder holding the published windows and the registered message table (created 0700).
std::string WindowFolder();

void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

uint64_t WallClockNs();

}  // namespace platform::win_detail
