#include "platform/ipc/shared_object.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ipc/object_names.h"

namespace platform::ipc_detail {
namespace {

// The lock space of an object's descriptor (see shared_object.h).
constexpr off_t kHoldersStart = 0;  // + the kind's index
constexpr off_t kHoldersLength = 3;
constexpr off_t kGateByte = 3;
constexpr off_t kWriterByte = 4;
constexpr off_t kWriterPidBase = off_t{1} << 32;
constexpr off_t kWriterPidSpan = off_t{1} << 32;

const char* KindTag(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Mutex: return "mutex";
    case ObjectKind::Mapping: return "mapping";
    case ObjectKind::Event: return "event";
  }
  return "";
}

off_t HoldersByte(ObjectKind kind) { return kHoldersStart + static_cast<off_t>(kind); }

void SetErrnoError(int err, const std::string& what) {
  SetLastError(static_cast<uint32_t>(err), what + ": " + std::strerror(err));
}

// A lock on `length` bytes from `start`; F_UNLCK releases them. `wait` blocks until it can be had.
bool LockRange(int fd, off_t start, off_t length, short type, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Where, in the range, a lock of another open file description lies that a write lock would
// conflict with; -1 when there is none.
off_t LockedByOthers(int fd, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return -1;
  return std::max(fl.l_start, start);
}

// True while `fd` is the object that `shm_name` names: a last closer may have removed it (and a
// creator made a new one) between our shm_open and our taking the gate.
bool StillNamed(int fd, const std::string& shm_name) {
  UniqueFd current(shm_open(shm_name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  struct stat held {}, named {};
  return current.Valid() && fstat(fd, &held) == 0 && fstat(current.Get(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opens (or, with `create`, makes) the object and takes its gate. Invalid (last error set) on
// failure; a missing object without `create` is kErrorFileNotFound.
UniqueFd OpenGated(const std::string& name, const std::string& shm_name, bool create) {
  for (;;) {
    UniqueFd fd(shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
    if (!fd.Valid()) {
      if (errno == ENOENT)
        SetLastError(kErrorFileNotFound, Format("there is no named object \"%s\"", name.c_str()));
      else
        SetErrnoError(errno, Format("cannot open the shared memory \"%s\"", shm_name.c_str()));
      return {};
    }
    // Before waiting on its locks: someone else's object under our name could hold them forever.
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
      SetErrnoError(errno, Format("cannot read the shared memory \"%s\"", shm_name.c_str()));
      return {};
    }
    if (st.st_uid != geteuid()) {
      SetLastError(kErrorAccessDenied,
                   Format("the named object \"%s\" (%s) belongs to user %u, who made it under this user's name; "
                          "it is not used",
                          name.c_str(), shm_name.c_str(), static_cast<unsigned>(st.st_uid)));
      return {};
    }
    if (!LockRange(fd.Get(), kGateByte, 1, F_WRLCK, true)) {
      SetErrnoError(errno, Format("cannot lock the shared memory \"%s\"", shm_name.c_str()));
      return {};
    }
    if (StillNamed(fd.Get(), shm_name)) return fd;
    // Closing drops the gate of the removed object as well.
  }
}

std::size_t ObjectSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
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
  std::unique_ptr<SharedObject> object(new SharedObject);
  object->m_name = name;
  object->m_shm_name = SharedMemoryNameOf(name);
  for (;;) {
    UniqueFd fd = OpenGated(name, object->m_shm_name, create);
    if (!fd.Valid()) return nullptr;
    // From here the gate is held; closing fd releases every lock at once.
    if (LockRange(fd.Get(), kHoldersStart, kHoldersLength, F_WRLCK, false)) {
      // Nobody has it open. Anything with content is left over from processes that died: it is
      // removed and made anew, so a process that still maps the old memory keeps it. An empty
      // one was just made by shm_open (ours, or another creator's still waiting for the gate).
      if (!create || ObjectSize(fd.Get()) != 0) {
        shm_unlink(object->m_shm_name.c_str());
        if (create) continue;
        SetLastError(kErrorFileNotFound, Format("there is no named object \"%s\"", name.c_str()));
        return nullptr;
      }
      if (!object->InitialiseFresh(fd.Get(), request)) {
        // This opener was the only one: nothing may stay behind.
        shm_unlink(object->m_shm_name.c_str());
        return nullptr;
      }
    } else if (!object->JoinLive(fd.Get(), request)) {
      return nullptr;
    }
    LockRange(fd.Get(), kGateByte, 1, F_UNLCK, false);
    object->m_fd = std::move(fd);
    return object;
  }
}

bool SharedObject::InitialiseFresh(int fd, const AcquireRequest& request) {
  int err = posix_fallocate(fd, 0, static_cast<off_t>(request.size));
  if (err == 0) {
    m_mapping = SharedMapping::Map(fd, request.size);
    if (!m_mapping.Valid()) err = errno;
  }
  if (err != 0) {
    SetLastError(static_cast<uint32_t>(err), Format("cannot reserve %zu bytes for \"%s\": %s", request.size,
                                                    m_shm_name.c_str(), std::strerror(err)));
    return false;
  }
  if (request.initialise && !request.initialise(Base())) {
    std::string text = GetLastErrorText();
    m_mapping.Reset();
    SetLastError(kErrorInvalidHandle, Format("cannot initialise \"%s\": %s", m_name.c_str(), text.c_str()));
    return false;
  }
  // Turning the write lock over "holders" into a read lock on our kind's byte never conflicts:
  // nobody else holds any of those bytes, and the gate keeps everyone from trying.
  const off_t own = HoldersByte(request.kind);
  LockRange(fd, kHoldersStart, kHoldersLength, F_UNLCK, false);
  LockRange(fd, own, 1, F_RDLCK, false);
  m_already_existed = false;
  return true;
}

bool SharedObject::JoinLive(int fd, const AcquireRequest& request) {
  auto fail = [&](uint32_t code, const std::string& text) {
    SetLastError(code, text);
    return false;
  };
  // Others hold it, and none of them can be removing it while the gate is ours.
  const off_t held = LockedByOthers(fd, kHoldersStart, kHoldersLength);
  if (held != HoldersByte(request.kind)) {
    const char* tag = held < kHoldersStart || held >= kHoldersStart + kHoldersLength
                          ? "foreign object"
                          : KindTag(static_cast<ObjectKind>(held - kHoldersStart));
    return fail(kErrorInvalidHandle,
                Format("the named object \"%s\" is a %s, not a %s", m_name.c_str(), tag, KindTag(request.kind)));
  }
  if (!LockRange(fd, HoldersByte(request.kind), 1, F_RDLCK, false))
    return fail(static_cast<uint32_t>(errno), Format("cannot share \"%s\": %s", m_name.c_str(), std::strerror(errno)));
  const std::size_t actual = ObjectSize(fd);
  if (actual == 0 || actual > kMaxObjectSize || (request.size != 0 && actual != request.size))
    return fail(kErrorInvalidParameter,
                Format("the named object \"%s\" exists with %zu bytes, not %zu", m_name.c_str(), actual, request.size));
  m_mapping = SharedMapping::Map(fd, actual);
  if (!m_mapping.Valid())
    return fail(static_cast<uint32_t>(errno), Format("cannot map \"%s\": %s", m_shm_name.c_str(), std::strerror(errno)));
  if (request.check_existing && !request.check_existing(Base())) {
    std::string text = GetLastErrorText();
    return fail(kErrorInvalidHandle, text);
  }
  m_already_existed = true;
  return true;
}

bool SharedObject::ClaimSoleWriter(int* holder_pid) {
  if (holder_pid) *holder_pid = 0;
  const int fd = m_fd.Get();
  // Under the gate a claim is never seen half made: the writer byte and the pid byte together.
  if (!LockRange(fd, kGateByte, 1, F_WRLCK, true)) {
    SetErrnoError(errno, Format("cannot lock the shared memory \"%s\"", m_shm_name.c_str()));
    return false;
  }
  const bool claimed = LockRange(fd, kWriterByte, 1, F_WRLCK, false);
  if (claimed) {
    LockRange(fd, kWriterPidBase + getpid(), 1, F_WRLCK, false);
  } else {
    const off_t pid_byte = LockedByOthers(fd, kWriterPidBase, kWriterPidSpan);
    const int pid = pid_byte < 0 ? 0 : static_cast<int>(pid_byte - kWriterPidBase);
    if (holder_pid) *holder_pid = pid;
    SetLastError(kErrorBusy, Format("the named object \"%s\" is already written by process %d", m_name.c_str(), pid));
  }
  LockRange(fd, kGateByte, 1, F_UNLCK, false);
  return claimed;
}

SharedObject::~SharedObject() {
  if (m_keep_mapped) {
    m_mapping.Release();
  } else {
    m_mapping.Reset();
  }
  if (!m_fd.Valid()) return;
  if (LockRange(m_fd.Get(), kGateByte, 1, F_WRLCK, true) &&
      LockRange(m_fd.Get(), kHoldersStart, kHoldersLength, F_WRLCK, false)) {
    // The last user: the name is free again, and the next creator starts from zero.
    shm_unlink(m_shm_name.c_str());
  }
}

}  // namespace platform::ipc_detail
