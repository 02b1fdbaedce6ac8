// Test helper linked with the crash handler as the suite's programs link it.
//   crashhandler_probe installed   prints 1 when the handler was installed before main, else 0
//   crashhandler_probe crash       a null write
//   crashhandler_probe wait        prints "ready" and waits for a signal
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/crash.h"

// Faults on purpose: sanitizers must let the hardware fault happen.
__attribute__((noinline, no_sanitize("address", "undefined"))) void NullWrite() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "installed") == 0) {
    std::printf("%d\n", platform::CrashHandlerInstalled() ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "crash") == 0) NullWrite();
  if (std::strcmp(argv[1], "wait") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 1;
}
