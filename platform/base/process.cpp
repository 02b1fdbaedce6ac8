#include "platform/base/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"

extern char** environ;

namespace platform {
namespace {

bool InPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access(JoinPath(dir, name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

int StartProcess(const std::string& program, const std::vector<std::string>& args, Elevation elevation,
                 const std::string& working_dir) {
  std::vector<std::string> argv_s;
  if (elevation == Elevation::Admin && geteuid() != 0 && InPath("pkexec")) argv_s.push_back("pkexec");
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty mask, whatever this process set.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const std::string& file = argv_s[0];
  int rc = file.find('/') == std::string::npos
               ? posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc), std::string("cannot start ") + program + ": " + std::strerror(rc));
    return -1;
  }
  ReapInBackground(pid);
  return pid;
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> out;
  for (const std::string& entry : ListDirectory("/proc")) {
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry p;
    p.pid = std::stoi(entry);
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + entry + "/exe", ec);
    if (!ec) {
      p.exe_path = target.string();
      const std::string deleted = " (deleted)";
      if (p.exe_path.size() > deleted.size() &&
          p.exe_path.compare(p.exe_path.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.exe_path.resize(p.exe_path.size() - deleted.size());
      p.name = FileNameOf(p.exe_path);
    } else {
      std::ifstream comm("/proc/" + entry + "/comm");
      std::getline(comm, p.name);
    }
    out.push_back(std::move(p));
  }
  return out;
}

bool TerminateProcess(int pid) {
  if (pid <= 0) return false;
  if (kill(pid, SIGKILL) == 0) return true;
  SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
  return false;
}

bool CanTerminateProcess(int pid) { return pid > 0 && kill(pid, 0) == 0; }

void TerminateCurrentProcess(int exit_code) { _exit(exit_code); }

}  // namespace platform
