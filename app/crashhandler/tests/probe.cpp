// Test helper linked with the crash handler as the suite's programs link it.
//   crashhandler_probe installed   prints 1 when the handler was installed before main, else 0
//   crashhandler_probe crash       a null write
//   crashhandler_probe wait        prints "ready" and waits for a signal
//   crashhandler_probe exit        returns from main; after static destruction prints
//                                  "installed after exit: 0" or "...: 1"
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/crash.h"

// Faults on purpose: sanitizers must let the hardware fault happen.
__attribute__((noinline, no_sanitize("address", "undefined"))) void NullWrite() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

bool g_report_after_exit = false;

// Runs from the finalizer list, after exit() has run the static destructors.
__attribute__((destructor)) void ReportAfterExit() {
  if (!g_report_after_exit) return;
  const char* text = platform::CrashHandlerInstalled() ? "installed after exit: 1\n" : "installed after exit: 0\n";
  if (write(STDOUT_FILENO, text, std::strlen(text)) < 0) _exit(3);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "installed") == 0) {
    std::printf("%d\n", platform::CrashHandlerInstalled() ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "crash") == 0) NullWrite();
  if (std::strcmp(argv[1], "exit") == 0) {
    g_report_after_exit = true;
    return 0;
  }
  if (std::strcmp(argv[1], "wait") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 1;
}
