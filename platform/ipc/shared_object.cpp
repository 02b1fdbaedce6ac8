#include "platform/ipc/shared_object.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace platform::ipc_detail {
namespace {

constexpr off_t kHoldersByte = 0;
constexpr off_t kGateByte = 1;

const char* KindTag(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Mutex: return "mutex";
    case ObjectKind::Mapping: return "mapping";
    case ObjectKind::Event: return "event";
  }
  return "";
}

void SetErrnoError(int err, const std::string& what) {
  SetLastError(static_cast<uint32_t>(err), what + ": " + std::strerror(err));
}

// One byte of the lock file; F_UNLCK releases it. `wait` blocks until it can be had.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::string LockFolder() { return JoinPath(RuntimeFolder(), "ipc"); }

// Opens the lock file at `path` and takes the gate. Retries when the file it opened was removed
// by a last closer while this opener waited for the gate. Invalid (last error set) on failure.
UniqueFd OpenLockFileGated(const std::string& path) {
  for (;;) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
      SetErrnoError(errno, "cannot open the lock file " + path);
      return {};
    }
    if (!LockByte(fd.Get(), kGateByte, F_WRLCK, true)) {
      SetErrnoError(errno, "cannot lock " + path);
      return {};
    }
    struct stat held {}, current {};
    if (fstat(fd.Get(), &held) == 0 && stat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
        held.st_ino == current.st_ino)
      return fd;
    // Closing drops the gate of the removed file as well.
  }
}

std::string ReadKindTag(int fd) {
  char buffer[16] = {};
  ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool WriteKindTag(int fd, ObjectKind kind) {
  std::string tag = KindTag(kind);
  return ftruncate(fd, 0) == 0 && pwrite(fd, tag.data(), tag.size(), 0) == static_cast<ssize_t>(tag.size());
}

}  // namespace

bool ValidateName(std::string_view name) {
  const char* problem = nullptr;
  if (name.empty())
    problem = "is empty";
  else if (name.size() > kMaxNameLength)
    problem = "is longer than 240 bytes";
  else if (name.find('/') != std::string_view::npos)
    problem = "contains '/'";
  else if (name.find('\0') != std::string_view::npos)
    problem = "contains a NUL character";
  else if (name == "." || name == "..")
    problem = "is \".\" or \"..\"";
  if (!problem) return true;
  std::string shown(name.substr(0, 64));
  for (char& c : shown)
    if (c == '\0') c = '?';
  SetLastError(kErrorInvalidParameter, Format("the object name \"%s\" %s", shown.c_str(), problem));
  return false;
}

timespec MonotonicDeadline(uint32_t timeout_ms) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t ns = now.tv_nsec + static_cast<int64_t>(timeout_ms % 1000) * 1000000;
  now.tv_sec += static_cast<time_t>(timeout_ms / 1000) + static_cast<time_t>(ns / 1000000000);
  now.tv_nsec = static_cast<long>(ns % 1000000000);
  return now;
}

std::unique_ptr<SharedObject> SharedObject::Acquire(const AcquireRequest& request) {
  if (!ValidateName(request.name)) return nullptr;
  const std::string name(request.name);
  const bool create = request.disposition == Disposition::CreateOrOpen;
  if ((create && request.size == 0) || request.size > kMaxObjectSize) {
    SetLastError(kErrorInvalidParameter,
                 Format("named object \"%s\": size %zu is outside 1..%zu bytes", name.c_str(), request.size,
                        kMaxObjectSize));
    return nullptr;
  }
  const std::string folder = LockFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetErrnoError(errno, "cannot create the folder " + folder);
    return nullptr;
  }

  std::unique_ptr<SharedObject> object(new SharedObject);
  object->m_name = name;
  object->m_lock_path = JoinPath(folder, name + ".lock");
  const std::string shm_name = "/" + name;

  UniqueFd fd = OpenLockFileGated(object->m_lock_path);
  if (!fd.Valid()) return nullptr;
  // From here the gate is held; closing fd releases both locks at once.
  auto fail_alone = [&](int err, const std::string& text) {
    // This opener was the only one: nothing may stay behind.
    shm_unlink(shm_name.c_str());
    unlink(object->m_lock_path.c_str());
    SetLastError(static_cast<uint32_t>(err), text);
    return nullptr;
  };

  if (LockByte(fd.Get(), kHoldersByte, F_WRLCK, false)) {
    // Nobody has it open: anything under the name is left over from processes that died.
    shm_unlink(shm_name.c_str());
    if (!create)
      return fail_alone(kErrorFileNotFound, Format("there is no named object \"%s\"", name.c_str()));
    UniqueFd shm_fd(shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!shm_fd.Valid()) {
      int err = errno;
      return fail_alone(static_cast<uint32_t>(err),
                        Format("cannot create the shared memory \"%s\": %s", shm_name.c_str(), std::strerror(err)));
    }
    int err = posix_fallocate(shm_fd.Get(), 0, static_cast<off_t>(request.size));
    if (err == 0) {
      object->m_mapping = SharedMapping::Map(shm_fd.Get(), request.size);
      if (!object->m_mapping.Valid()) err = errno;
    }
    if (err != 0)
      return fail_alone(static_cast<uint32_t>(err), Format("cannot reserve %zu bytes for \"%s\": %s", request.size,
                                                           shm_name.c_str(), std::strerror(err)));
    if (!WriteKindTag(fd.Get(), request.kind) || (request.initialise && !request.initialise(object->Base()))) {
      std::string text = GetLastErrorText();
      object->m_mapping.Reset();
      return fail_alone(kErrorInvalidHandle, Format("cannot initialise \"%s\": %s", name.c_str(), text.c_str()));
    }
    LockByte(fd.Get(), kHoldersByte, F_RDLCK, false);  // a downgrade never conflicts
    object->m_already_existed = false;
  } else {
    auto fail = [&](uint32_t code, const std::string& text) {
      SetLastError(code, text);
      return nullptr;
    };
    // Others hold it, and none of them can be removing it while the gate is ours.
    if (!LockByte(fd.Get(), kHoldersByte, F_RDLCK, false))
      return fail(static_cast<uint32_t>(errno), Format("cannot share \"%s\": %s", name.c_str(), std::strerror(errno)));
    std::string tag = ReadKindTag(fd.Get());
    if (tag != KindTag(request.kind))
      return fail(kErrorInvalidHandle, Format("the named object \"%s\" is a %s, not a %s", name.c_str(),
                                              tag.empty() ? "foreign object" : tag.c_str(), KindTag(request.kind)));
    UniqueFd shm_fd(shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (!shm_fd.Valid())
      return fail(static_cast<uint32_t>(errno),
                  Format("cannot open the shared memory \"%s\": %s", shm_name.c_str(), std::strerror(errno)));
    struct stat st {};
    if (fstat(shm_fd.Get(), &st) != 0) st.st_size = 0;
    const auto actual = static_cast<std::size_t>(st.st_size);
    if (actual == 0 || actual > kMaxObjectSize || (request.size != 0 && actual != request.size))
      return fail(kErrorInvalidParameter,
                  Format("the named object \"%s\" exists with %zu bytes, not %zu", name.c_str(), actual, request.size));
    object->m_mapping = SharedMapping::Map(shm_fd.Get(), actual);
    if (!object->m_mapping.Valid())
      return fail(static_cast<uint32_t>(errno), Format("cannot map \"%s\": %s", shm_name.c_str(), std::strerror(errno)));
    if (request.check_existing && !request.check_existing(object->Base())) {
      std::string text = GetLastErrorText();
      return fail(kErrorInvalidHandle, text);
    }
    object->m_already_existed = true;
  }
  LockByte(fd.Get(), kGateByte, F_UNLCK, false);
  object->m_lock_fd = std::move(fd);
  return object;
}

SharedObject::~SharedObject() {
  if (m_keep_mapped) {
    m_mapping.Release();
  } else {
    m_mapping.Reset();
  }
  if (!m_lock_fd.Valid()) return;
  if (LockByte(m_lock_fd.Get(), kGateByte, F_WRLCK, true) && LockByte(m_lock_fd.Get(), kHoldersByte, F_WRLCK, false)) {
    // The last user: the name is free again, and the next creator starts from zero.
    shm_unlink(("/" + m_name).c_str());
    unlink(m_lock_path.c_str());
  }
}

}  // namespace platform::ipc_detail
