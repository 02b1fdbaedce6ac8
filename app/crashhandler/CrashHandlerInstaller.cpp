// Installs the crash handler before the program's entry runs and removes it at a normal exit.
// Linked as a whole archive: nothing refers to this object, it works through its constructor.
#include <cstdio>

#include "app/crashhandler/CrashHandler.h"
#include "platform/base/error.h"

namespace {

struct CrashHandlerInstaller {
  CrashHandlerInstaller() {
    if (!crashhandler::Install())
      std::fprintf(stderr, "crash handler not installed: %s\n", platform::GetLastErrorText().c_str());
  }
  ~CrashHandlerInstaller() { crashhandler::Uninstall(); }
};

CrashHandlerInstaller g_installer;

}  // namespace
