// Shared pieces of the named-object tests: unique names, a private runtime folder, and real
// second processes (the platform_ipc_child helper) whose exit codes the tests read.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/base/paths.h"
#include "platform/ipc/object_names.h"

extern char** environ;

namespace ipc_test {

// Objects of every test process live under their own runtime folder, which the children inherit.
// Removed again at exit; whatever an object left behind keeps the folder there as evidence.
inline std::string& PrivateRuntimeFolder() {
  static std::string folder = testing::TempDir() + "ipc-runtime-" + std::to_string(getpid());
  return folder;
}
inline bool UsePrivateRuntimeFolder() {
  mkdir(PrivateRuntimeFolder().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", PrivateRuntimeFolder().c_str(), 1);
  std::atexit([] { rmdir(PrivateRuntimeFolder().c_str()); });
  return true;
}
inline const bool kPrivateRuntimeFolder = UsePrivateRuntimeFolder();

// Runs what it covers (children included) with another runtime folder.
class ScopedRuntimeFolder {
 public:
  explicit ScopedRuntimeFolder(const std::string& folder) { setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); }
  ~ScopedRuntimeFolder() { setenv("XDG_RUNTIME_DIR", PrivateRuntimeFolder().c_str(), 1); }
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;
};

// Shared-memory names are global to the machine: every name carries this process's id.
inline std::string UniqueName(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "ipc-test-" + std::to_string(getpid()) + "-" + tag + "-" + std::to_string(++counter);
}

inline bool ShmExists(const std::string& name) {
  return access(("/dev/shm" + platform::SharedMemoryNameOf(name)).c_str(), F_OK) == 0;
}
// Named objects keep nothing in the runtime folder: who holds them is known from the objects.
inline bool NothingInRuntimeFolderFor(const std::string& name) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(PrivateRuntimeFolder(), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(name) != std::string::npos) return false;
  return true;
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The helper program, run with posix_spawn so its exit code can be collected.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::string program = std::string(SUITE_TEST_BIN_DIR) + "/platform_ipc_child";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Child() {
    if (m_pid > 0 && !m_reaped) Kill();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // Exit code, 128 + signal when it was killed, -1 when it could not be collected.
  int Wait() {
    if (m_pid <= 0) return -1;
    if (!m_reaped) {
      int status = 0;
      while (waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
      }
      m_reaped = true;
      m_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return m_code;
  }

  // Ends it the hard way (SIGKILL: no destructor or exit handler runs) and collects it.
  int Kill() {
    if (m_pid > 0 && !m_reaped) kill(m_pid, SIGKILL);
    return Wait();
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
  int m_code = -1;
};

}  // namespace ipc_test
