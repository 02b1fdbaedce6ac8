#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/win/message.h"
#include "platform/win/win_internal.h"

// Registered message ids are line numbers in one table file shared by all of the user's
// processes: the first line is 0xC000, the next 0xC001, and so on. Lines are only ever
// appended, under an exclusive flock, so an id once given never changes. A line left without
// its line break by a writer that died is still a line (its id is simply never matched by a
// complete name); the next writer completes it before appending.

namespace platform {
namespace win_detail {

std::string WindowFolder() {
  std::string folder = JoinPath(RuntimeFolder(), "suite-win");
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    Log("cannot create %s: %s", folder.c_str(), strerror(errno));
  return folder;
}

namespace {

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[4096];
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace
}  // namespace win_detail

using namespace win_detail;

UINT RegisterWindowMessage(const char* name) {
  if (!name || !*name || strpbrk(name, "\r\n")) {
    SetLastError(kErrorInvalidParameter, "RegisterWindowMessage: empty name or name with a line break");
    return 0;
  }
  // Ids never change once given, so a process remembers what it has seen.
  static std::mutex cache_lock;
  static std::vector<std::pair<std::string, UINT>> cache;
  {
    std::lock_guard<std::mutex> lock(cache_lock);
    for (const auto& [n, id] : cache)
      if (EqualsNoCase(n, name)) return id;
  }

  std::string path = JoinPath(WindowFolder(), "messages");
  UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file.Valid()) {
    SetLastError(errno, Format("RegisterWindowMessage: cannot open %s: %s", path.c_str(), strerror(errno)));
    return 0;
  }
  while (flock(file.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      SetLastError(errno, Format("RegisterWindowMessage: cannot lock %s", path.c_str()));
      return 0;
    }
  }
  std::string content;
  if (!ReadAll(file.Get(), content)) {
    SetLastError(errno, Format("RegisterWindowMessage: cannot read %s", path.c_str()));
    return 0;
  }
  UINT id = kFirstRegisteredMessage;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    std::string_view line(content.data() + pos, (end == std::string::npos ? content.size() : end) - pos);
    if (EqualsNoCase(line, name)) {
      std::lock_guard<std::mutex> lock(cache_lock);
      cache.emplace_back(name, id);
      return id;
    }
    if (id == kLastRegisteredMessage) {
      SetLastError(kErrorNotEnoughQuota, "RegisterWindowMessage: no registered message ids left");
      return 0;
    }
    ++id;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  std::string append;
  if (!content.empty() && content.back() != '\n') append += '\n';  // complete a torn line
  append += name;
  append += '\n';
  if (lseek(file.Get(), 0, SEEK_END) < 0 || !WriteAll(file.Get(), append)) {
    SetLastError(errno, Format("RegisterWindowMessage: cannot write %s", path.c_str()));
    return 0;
  }
  std::lock_guard<std::mutex> lock(cache_lock);
  cache.emplace_back(name, id);
  return id;
}

}  // namespace platform
