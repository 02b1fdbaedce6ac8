/*
 * Wraps platform::ChildProcess for tests and turns each status it reports into one integer. The
 * constructor starts the child; Wait and Kill pass the resulting status through CodeOf.
 */
#include "testing/ChildProcess.h"

#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// Returns the exit code as it is, 128 plus the signal number for a signal (SIGKILL, 9, gives 137),
// and -1 for any other state.
int CodeOf(const platform::ChildStatus& status) {
  switch (status.state) {
    case platform::ChildState::Exited:
      return status.exit_code;
    case platform::ChildState::Signaled:
      return 128 + status.signal;
    default:
      return -1;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& stdout_path, const std::string& stderr_path) {
  platform::ChildOptions options;
  options.stdout_path = stdout_path;
  options.stderr_path = stderr_path;
  m_child.Start(program, args, options);
}

// The platform object kills and reaps a child still running when it goes away.
ChildProcess::~ChildProcess() = default;

int ChildProcess::Wait(int timeout_ms) {
  // A negative time-out waits without limit.
  return CodeOf(m_child.Wait(timeout_ms < 0 ? platform::kInfinite : static_cast<uint32_t>(timeout_ms)));
}

int ChildProcess::Kill() { return CodeOf(m_child.Kill()); }

// A file that cannot be opened gives an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testing_support
