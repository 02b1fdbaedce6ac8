// The download library: downloads a URL into a local file on worker threads of its own and
// reports progress and the end through a callback.
//
// Tasks. FetcheryAddDlTask queues a download and returns at once with a task number (never 0).
// Up to kFetcheryWorkers downloads run at the same time; the rest wait in order. The library
// starts itself on the first FetcheryInit or FetcheryAddDlTask.
//
// Files. A download is written to "<local file>.part" and renamed to the local file only when
// the transfer is complete and the server answered 200 (or 206 to a range request), so the
// local file is either the old one or the whole new one. When "<local file>.part" exists from
// an interrupted download of the same address (recorded in "<local file>.part.url"), the next
// task for that file asks for the rest with a range request and appends; a server that answers
// 200 instead sends the whole file again, which replaces the part file. A part file of another
// address is dropped.
//
// Network. Only http and https, also for redirects (at most 5); a connect time-out (15 s) and a
// low-speed limit (less than 1 byte/s for 30 s ends the task); both are settable for tests.
//
// Callback: callback(status, task, a, b, context), called on a worker thread:
//   FETCHERY_PROGRESS  4  a = bytes done, b = bytes in total (0 while unknown); resumed bytes
//                         count as done
//   FETCHERY_COMPLETE  3  the local file is complete; a = b = its size
//   FETCHERY_FAILED    5  the task ended without a file; a = the HTTP status (0 when there was
//                         no answer), b = the transfer library's error code
// COMPLETE or FAILED is the task's last call, and exactly one of them comes unless the task is
// cancelled. A cancelled task never calls back after FetcheryCancelTask returns: a call that is
// running on a worker is waited for (unless the cancel comes from inside that very callback),
// so a callback must not wait for the thread that may cancel it.
//
// Text is UTF-8. All functions are thread-safe.
#pragma once

#include <cstdint>

#if defined(FETCHERY_BUILD)
#define FETCHERY_API extern "C" __attribute__((visibility("default")))
#else
#define FETCHERY_API extern "C"
#endif

enum : int {
  FETCHERY_COMPLETE = 3,
  FETCHERY_PROGRESS = 4,
  FETCHERY_FAILED = 5,
};

inline constexpr int kFetcheryWorkers = 4;

using FetcheryCallback = void (*)(int status, int task, int64_t a, int64_t b, void* context);

// Non-zero when the library is ready.
FETCHERY_API int FetcheryInit();
// url: http:// or https://; localFile: where the file goes (its folder must exist). flags and
// reserved: pass 0. The task number, or 0 when the task cannot start (no callback then).
FETCHERY_API int FetcheryAddDlTask(const char* url, const char* localFile, int flags, void* context,
                                   FetcheryCallback callback, int reserved);
// Stops the task; 1 when it was queued or running, 0 when it is unknown or already ended.
FETCHERY_API int FetcheryCancelTask(int task);
// Cancels every task and stops the workers; the library can be started again afterwards.
FETCHERY_API void FetcheryDestroy();
// Time-outs for later tasks, in milliseconds (0 keeps the default): connecting, and how long a
// transfer may stay below 1 byte/s (rounded up to whole seconds).
FETCHERY_API void FetcherySetTimeouts(int connectMs, int lowSpeedMs);
