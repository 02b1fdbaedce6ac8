// Messages: per-thread queues, posting and sending, message loops, timers and registered
// message ids.
//
// Queues. Every thread that creates a window or calls one of the queue functions below gets a
// FIFO queue. PostMessage puts a message into the queue of the window's owner thread and never
// waits; PostThreadMessage into a thread's queue (only a thread that already has a queue,
// else kErrorInvalidThreadId). A queue holds at most kMaxPostedMessages; beyond that posting
// fails with kErrorNotEnoughQuota, so a thread that stopped reading cannot eat all memory.
//
// Sending. SendMessage to a window of the calling thread calls its procedure directly. To a
// window of another thread it queues the call and waits until the owner thread runs it (inside
// its GetMessage, PeekMessage or SendMessage) and returns the procedure's result; while waiting,
// the caller runs messages sent to its own windows, so two threads sending to each other do not
// deadlock. When the owner thread ends or the window is destroyed first, SendMessage returns 0
// with kErrorInvalidWindowHandle / kErrorInvalidThreadId. Messages sent to a window of another
// process travel as in remote_window.cpp.
//
// Retrieval order in GetMessage/PeekMessage: sent messages are run first (they are never
// returned); then the oldest posted message that matches the filters; then WM_QUIT when
// PostQuitMessage was called; then WM_TIMER of a due timer. A filter hwnd nullptr takes
// everything, (HWND)-1 only thread messages (hwnd nullptr), another hwnd only that window's
// messages; a range min..max with both 0 takes every message id.
//
// Timers are driven by platform::GetTickCount, so an injected ManualClock decides when they are
// due. WM_TIMER is not queued: a due timer is noticed when the queue is checked and produces
// one WM_TIMER however late the check is; its period starts again at that moment. While a thread
// waits in GetMessage it wakes when the next timer is due by the real clock, and every 10 ms of
// real time while another clock is installed.
//
// Waiting from another loop. GetMessageQueueFd gives an eventfd that becomes readable when
// something was added to the calling thread's queue since the thread last found it empty;
// GetMessageWaitTimeoutMs says how long such a loop may sleep before a timer is due. A GLib
// source polls the fd with that time-out and runs PeekMessage(PM_REMOVE) until it returns FALSE.
#pragma once

#include <cstdint>

#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/base/types.h"
#include "platform/win/window.h"

namespace platform {

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
// Ids handed out by RegisterWindowMessage.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr DWORD MSGFLT_ADD = 1;
inline constexpr DWORD MSGFLT_REMOVE = 2;

inline constexpr UINT USER_TIMER_MINIMUM = 10;  // shorter periods are raised to this

inline constexpr uint32_t kMaxPostedMessages = 10000;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;  // GetTickCount when posted
  POINT pt;
};

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD tick);

// Any thread. hwnd nullptr posts a thread message to the calling thread. Fails with
// kErrorInvalidWindowHandle for a stale handle. lParam of a message to another process carries
// the number only: pointers mean nothing there.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessage(ThreadId thread_id, UINT message, WPARAM wparam, LPARAM lparam);

// See the top of this file. Returns the procedure's result, 0 on failure (last error set).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// As SendMessage, but gives up after timeout_ms (kInfinite = never): returns FALSE with
// kErrorTimeout; a call that had not started by then is withdrawn. *result gets the
// procedure's result on success.
BOOL SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, uint32_t timeout_ms,
                        LRESULT* result);

// Waits for a message (running sent messages meanwhile). Returns 0 for WM_QUIT, -1 when the
// filter hwnd is not a window of this thread (and not nullptr or -1) or msg is null, else 1.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
// Never waits. TRUE when a message was stored in *msg (removed with PM_REMOVE).
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove_flags);
// WM_KEYDOWN of a visible window that types a character: posts WM_CHAR (the character's UTF-16
// unit, or its code point beyond the basic plane) as the next message and returns TRUE;
// otherwise FALSE.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd (a window of the calling thread) and returns its result;
// a WM_TIMER with a TIMERPROC in lParam calls that instead. 0 for a thread message or a
// window that is gone or belongs to another thread.
LRESULT DispatchMessage(const MSG* msg);
// Makes the calling thread's GetMessage return 0 once its posted messages are taken.
void PostQuitMessage(int exit_code);

// Creates or replaces timer `id` of `hwnd` (a window of this process); returns id, or 0 on
// failure. With hwnd nullptr a new id is chosen and the timer belongs to the calling thread;
// its WM_TIMER has hwnd nullptr. `proc`, when given, is called by DispatchMessage instead of
// the window procedure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT period_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// The same name (compared without case) gives the same id in every process of the user, from
// kFirstRegisteredMessage on; 0 with kErrorInvalidParameter for an empty name or one holding a
// line break, and 0 when the table is full or cannot be read. The table is the file
// <runtime folder>/suite-win/messages: one name per line, line n (from 0) has the id
// kFirstRegisteredMessage + n; lines are only appended, under an exclusive flock.
UINT RegisterWindowMessage(const char* name);

// Every message reaches every window here; accepted and ignored.
BOOL ChangeWindowMessageFilter(UINT message, DWORD flag);

// The calling thread's queue (created on first use), for waiting in another main loop.
int GetMessageQueueFd();
// Milliseconds until the calling thread's next timer is due (real clock; at most 10 while a
// test clock is installed); kInfinite when it has no timers.
uint32_t GetMessageWaitTimeoutMs();
// True when GetMessage would return without waiting.
bool HasPendingMessages();

}  // namespace platform
