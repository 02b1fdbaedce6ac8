// A real second process for tests: started with an argument vector (no shell), its standard
// output and error written to files, waited for with a time-out and killed the hard way when
// asked (or when the object goes away still running). The platform's ChildProcess does the work;
// this keeps the tests' short form: exit codes as numbers.
#pragma once

#include <string>
#include <vector>

#include "platform/base/process.h"

namespace testing_support {

class ChildProcess {
 public:
  // Starts `program` with `args`; stdout goes to `stdout_path` and stderr to `stderr_path`
  // (empty: inherited from the test).
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& stdout_path = {},
               const std::string& stderr_path = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_child.Pid() > 0; }
  int Pid() const { return m_child.Pid(); }
  // Exit code; 128 + signal when it was killed; -1 when it did not end within `timeout_ms` (or
  // was not started).
  int Wait(int timeout_ms = 30000);
  bool Running() { return m_child.Running(); }
  // SIGKILL, then collects it: no destructor or exit handler of the child runs. Returns as Wait.
  int Kill();

 private:
  platform::ChildProcess m_child;
};

// Reads a whole file ("" when missing).
std::string ReadFileText(const std::string& path);

// Polls `done` every millisecond until it holds or `timeout_ms` have passed.
template <class Pred>
bool WaitFor(Pred done, int timeout_ms);

}  // namespace testing_support

#include <chrono>
#include <thread>

template <class Pred>
bool testing_support::WaitFor(Pred done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
