/*
 * Holds the process-wide debugger-output switch in an atomic flag, which starts on.
 */
#include "platform/base/debugger.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<bool> g_debugger_output{true};
}

void SetDebuggerOutputEnabled(bool on) { g_debugger_output.store(on); }
bool DebuggerOutputEnabled() { return g_debugger_output.load(); }

}  // namespace platform
