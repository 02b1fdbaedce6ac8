/*
 * Confines file writes to one opened folder. Each relative path is split on '/' and checked part
 * by part, then walked with openat from a duplicate of the folder's descriptor, never following
 * links and creating missing folders when asked. ReplaceFile stops at the parent folder, creates a
 * hidden file there with O_EXCL and hands both descriptors to a FileReplacement. Write fills that
 * file; Commit sets its mode, syncs it and renames it over the target, while Discard or the
 * destructor unlinks it. Each failure goes through SetLastError with the shown path and the
 * strerror text.
 */
#include "platform/base/contained_folder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace platform {
namespace {

// Splits on every '/' and keeps empty parts: "a//b" gives "a", "", "b"; "/a" gives "", "a"; and ""
// gives one empty part. IsName then refuses each of these shapes.
std::vector<std::string_view> SplitParts(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    parts.push_back(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// A NUL byte is refused because it would cut short the C string handed to openat.
bool IsName(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

void SetErrno(const std::string& what, int error) {
  SetLastError(static_cast<uint32_t>(error), what + ": " + std::strerror(error));
}

// A folder beneath `dir_fd`, entered without following a link; created first when `create`.
int EnterFolder(int dir_fd, const std::string& name, bool create) {
  // O_NOFOLLOW makes a symbolic link fail to open instead of being entered. Only a missing entry
  // (ENOENT) leads to creation, so a link or file standing in the way is never replaced.
  int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST is accepted, so a folder made elsewhere between the two calls is simply opened.
    if (mkdirat(dir_fd, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

// Eight characters, one per random byte taken modulo 36 (byte 40 gives 'e'). When getrandom fails,
// bits of the process id mixed with a stack address fill the bytes instead.
std::string RandomSuffix() {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned long>(getpid()) ^ reinterpret_cast<uintptr_t>(&bytes);
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string out;
  for (unsigned char b : bytes) out += kDigits[b % (sizeof kDigits - 1)];
  return out;
}

}  // namespace

ContainedFolder::~ContainedFolder() {
  if (m_fd >= 0) close(m_fd);
}

// The source is left at -1, so only one object ever closes the descriptor.
ContainedFolder::ContainedFolder(ContainedFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

ContainedFolder& ContainedFolder::operator=(ContainedFolder&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

ContainedFolder ContainedFolder::Open(const std::string& path) {
  ContainedFolder folder;
  folder.m_fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.m_fd < 0) SetErrno("cannot open the folder " + path, errno);
  // Kept even when open failed, for error texts; trailing slashes are trimmed, so "/data//"
  // becomes "/data" while "/" stays.
  folder.m_path = path;
  while (folder.m_path.size() > 1 && folder.m_path.back() == '/') folder.m_path.pop_back();
  return folder;
}

bool ContainedFolder::IsContainedPath(std::string_view relative) {
  for (std::string_view part : SplitParts(relative))
    if (!IsName(part)) return false;
  return true;
}

// Works on a duplicate of m_fd so the loop can close whichever descriptor it holds. For "a/b/c" it
// enters a, then b, returns b's descriptor and sets name to "c". A one-part path enters nothing
// and returns the duplicate.
int ContainedFolder::OpenParent(std::string_view relative, bool create, std::string* name) {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "the folder is not open");
    return -1;
  }
  if (!IsContainedPath(relative)) {
    SetLastError(kErrorInvalidParameter, "not a path beneath " + m_path + ": " + std::string(relative));
    return -1;
  }
  const std::vector<std::string_view> parts = SplitParts(relative);
  int fd = dup(m_fd);
  for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
    const int next = EnterFolder(fd, std::string(parts[i]), create);
    // errno is saved around close, so the reported error is the one from entering the folder.
    const int saved = errno;
    close(fd);
    fd = next;
    errno = saved;
  }
  if (fd < 0) {
    SetErrno("cannot enter the folders of " + m_path + "/" + std::string(relative), errno);
    return -1;
  }
  *name = std::string(parts.back());
  return fd;
}

// Parents come from OpenParent and the last part from EnterFolder; a folder that already exists
// counts as success.
bool ContainedFolder::CreateFolders(std::string_view relative) {
  std::string name;
  const int parent = OpenParent(relative, true, &name);
  if (parent < 0) return false;
  const int fd = EnterFolder(parent, name, true);
  const int saved = errno;
  close(parent);
  if (fd < 0) {
    SetErrno("cannot create the folder " + m_path + "/" + std::string(relative), saved);
    return false;
  }
  close(fd);
  return true;
}

// Missing folders on the way are not created. AT_SYMLINK_NOFOLLOW makes a link stat as a link, so
// it is not taken for a regular file.
std::optional<uint32_t> ContainedFolder::FileMode(std::string_view relative) {
  std::string name;
  const int parent = OpenParent(relative, false, &name);
  if (parent < 0) return std::nullopt;
  struct stat st {};
  const bool found = fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  close(parent);
  if (!found) return std::nullopt;
  return static_cast<uint32_t>(st.st_mode & 0777);
}

// On success the parent's descriptor passes to the FileReplacement; on failure it is closed here.
FileReplacement ContainedFolder::ReplaceFile(std::string_view relative) {
  std::string name;
  const int parent = OpenParent(relative, true, &name);
  if (parent < 0) return {};
  const std::string shown = m_path + "/" + std::string(relative);
  // With O_EXCL a taken temporary name fails with EEXIST, and only that error leads to another try
  // with a new suffix, up to 16 tries.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = "." + std::string(CutToUtf16Units(name, 200)) + "." + RandomSuffix();
    const int fd = openat(parent, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return FileReplacement(parent, fd, temp, name, shown);
    if (errno != EEXIST) break;
  }
  SetErrno("cannot create a file next to " + shown, errno);
  close(parent);
  return {};
}

FileReplacement::FileReplacement(int dir_fd, int fd, std::string temp_name, std::string name, std::string shown_path)
    : m_dir_fd(dir_fd),
      m_fd(fd),
      m_temp_name(std::move(temp_name)),
      m_name(std::move(name)),
      m_shown_path(std::move(shown_path)) {}

FileReplacement::~FileReplacement() { Discard(); }

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_dir_fd(std::exchange(other.m_dir_fd, -1)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_temp_name(std::move(other.m_temp_name)),
      m_name(std::move(other.m_name)),
      m_shown_path(std::move(other.m_shown_path)) {}

// Discard runs first, so the replacement being overwritten removes its own temporary file.
FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Discard();
    m_dir_fd = std::exchange(other.m_dir_fd, -1);
    m_fd = std::exchange(other.m_fd, -1);
    m_temp_name = std::move(other.m_temp_name);
    m_name = std::move(other.m_name);
    m_shown_path = std::move(other.m_shown_path);
  }
  return *this;
}

// Loops until every byte is written and retries on EINTR; a write returning 0 is reported as
// ENOSPC.
bool FileReplacement::Write(const void* data, std::size_t size) {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "the replacement of " + m_shown_path + " is not open");
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(m_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetErrno("cannot write " + m_shown_path, n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Steps run in order: chmod, fsync, close, rename, and saved keeps the errno of the first step
// that failed. On any failure the temporary file is unlinked and the target is untouched. Both
// descriptors end at -1, so the destructor does nothing afterwards.
bool FileReplacement::Commit(uint32_t mode) {
  if (m_fd < 0) {
    SetLastError(kErrorInvalidHandle, "the replacement of " + m_shown_path + " is not open");
    return false;
  }
  bool ok = fchmod(m_fd, static_cast<mode_t>(mode & 0777)) == 0 && fsync(m_fd) == 0;
  int saved = errno;
  if (close(m_fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  m_fd = -1;
  if (ok && renameat(m_dir_fd, m_temp_name.c_str(), m_dir_fd, m_name.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlinkat(m_dir_fd, m_temp_name.c_str(), 0);
    SetErrno("cannot put " + m_shown_path + " in place", saved);
  }
  close(m_dir_fd);
  m_dir_fd = -1;
  return ok;
}

// The file is unlinked only while its descriptor is still open, that is before Commit. A second
// call does nothing, since both descriptors are -1 by then.
void FileReplacement::Discard() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
    unlinkat(m_dir_fd, m_temp_name.c_str(), 0);
  }
  if (m_dir_fd >= 0) {
    close(m_dir_fd);
    m_dir_fd = -1;
  }
}

}  // namespace platform
