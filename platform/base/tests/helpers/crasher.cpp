// Test helper: installs the crash handler and crashes in the way its first argument names.
//
//   platform_base_crasher MODE DUMP_FOLDER [REPORTER [REPORTER_ARGS...]]
//
// Modes: null-write, write-readonly (a write into a read-only page), reinstall (a null write after
// installing twice, the second time with the given settings), abort, throw, terminate (without an exception), divide, trap, thread (a null write on a platform::Thread),
// malloc-locked (a null write while another thread holds the allocator's lock), overflow (the
// main thread's stack runs out), idle (installs, prints "ready" and waits to be killed), none
// (installs, uninstalls and returns 0).
//
// Each crash happens in a function named crash_site_<mode> (extern "C", not inlined), so a test
// can find the site in the program's symbol table.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/crash.h"
#include "platform/base/thread.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRASHER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CRASHER_SANITIZED 1
#endif
#endif

volatile int g_after_call = 0;

// The sites fault on purpose: sanitizers must let the hardware fault happen instead of reporting
// the undefined behaviour first.
#define CRASH_SITE __attribute__((noinline, no_sanitize("address", "undefined")))

// The allocator of this program is glibc's behind one lock that a thread can hold on purpose,
// so a handler that allocates would hang instead of writing its dump.
#if !defined(CRASHER_SANITIZED)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}
static pthread_mutex_t g_alloc_lock = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<bool> g_alloc_locked_mode{false};

struct AllocGuard {
  bool on = g_alloc_locked_mode.load(std::memory_order_relaxed);
  AllocGuard() {
    if (on) pthread_mutex_lock(&g_alloc_lock);
  }
  ~AllocGuard() {
    if (on) pthread_mutex_unlock(&g_alloc_lock);
  }
};

#define CRASHER_EXPORT __attribute__((visibility("default")))
extern "C" CRASHER_EXPORT void* malloc(size_t n) {
  AllocGuard g;
  return __libc_malloc(n);
}
extern "C" CRASHER_EXPORT void* calloc(size_t n, size_t size) {
  AllocGuard g;
  return __libc_calloc(n, size);
}
extern "C" CRASHER_EXPORT void* realloc(void* p, size_t n) {
  AllocGuard g;
  return __libc_realloc(p, n);
}
extern "C" CRASHER_EXPORT void free(void* p) {
  AllocGuard g;
  __libc_free(p);
}
#endif

extern "C" {

CRASH_SITE void crash_site_null_write() {
  volatile int* volatile p = nullptr;
  *p = 42;
  g_after_call = 1;
}

CRASH_SITE void crash_site_write_readonly(volatile int* page) {
  page[3] = 5;
  g_after_call = 1;
}

CRASH_SITE void crash_site_abort() {
  std::abort();
}

CRASH_SITE void crash_site_throw() {
  throw std::runtime_error("the helper gave up on purpose");
}

CRASH_SITE void crash_site_terminate() {
  std::terminate();
}

CRASH_SITE void crash_site_divide() {
  volatile int zero = 0;
  volatile int one = 1;
  g_after_call = one / zero;
}

CRASH_SITE void crash_site_trap() {
  __builtin_trap();
}

CRASH_SITE void crash_site_reinstall() {
  volatile int* volatile p = nullptr;
  *p = 3;
  g_after_call = 1;
}

CRASH_SITE void crash_site_thread() {
  volatile int* volatile p = nullptr;
  *p = 7;
  g_after_call = 1;
}

CRASH_SITE void crash_site_malloc_locked() {
  volatile int* volatile p = nullptr;
  *p = 9;
  g_after_call = 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
CRASH_SITE int crash_site_overflow(int depth) {
  volatile char block[4096];
  block[0] = static_cast<char>(depth);
  return crash_site_overflow(depth + 1) + block[0];
}
#pragma GCC diagnostic pop

}  // extern "C"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODE DUMP_FOLDER [REPORTER [ARGS...]]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  platform::CrashHandlerSettings settings;
  settings.dump_folder = argv[2];
  if (argc > 3) settings.reporter_program = argv[3];
  for (int i = 4; i < argc; ++i) settings.reporter_args.push_back(argv[i]);
  if (!platform::InstallCrashHandler(settings)) return 3;

  if (mode == "null-write") crash_site_null_write();
  if (mode == "write-readonly") {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    crash_site_write_readonly(static_cast<volatile int*>(page));
  }
  if (mode == "reinstall") {
    // Installed again with other settings: the later ones count.
    platform::CrashHandlerSettings later = settings;
    settings.dump_folder += "/earlier";
    settings.reporter_args = {"earlier"};
    if (!platform::InstallCrashHandler(settings) || !platform::InstallCrashHandler(later)) return 3;
    crash_site_reinstall();
  }
  if (mode == "abort") crash_site_abort();
  if (mode == "throw") crash_site_throw();
  if (mode == "terminate") crash_site_terminate();
  if (mode == "divide") crash_site_divide();
  if (mode == "trap") crash_site_trap();
  if (mode == "overflow") return crash_site_overflow(0);
  if (mode == "thread") {
    platform::Thread t;
    t.Start([] {
      crash_site_thread();
      return 0;
    });
    t.Join();
  }
  if (mode == "malloc-locked") {
#if defined(CRASHER_SANITIZED)
    return 4;
#else
    std::atomic<bool> held{false};
    g_alloc_locked_mode.store(true);
    platform::Thread holder;
    holder.Start([&held] {
      pthread_mutex_lock(&g_alloc_lock);
      held.store(true);
      for (;;) pause();
      return 0;
    });
    while (!held.load()) sched_yield();
    crash_site_malloc_locked();
#endif
  }
  if (mode == "idle") {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (mode == "none") {
    platform::UninstallCrashHandler();
    return platform::CrashHandlerInstalled() ? 5 : 0;
  }
  return 1;
}
