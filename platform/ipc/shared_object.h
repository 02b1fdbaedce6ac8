// The common machinery behind the named objects (mutex, file mapping, event): naming, the
// shared-memory object, and who may create, initialise and remove it.
//
// A named object "N" is the POSIX shared-memory object "/N" (mode 0600) plus a lock file
// "<runtime folder>/ipc/N.lock" (mode 0600; the runtime folder is platform::RuntimeFolder(), so
// every process that shares objects must see the same XDG_RUNTIME_DIR). The lock file carries
// two open-file-description locks (fcntl F_OFD_SETLK*, one byte each) and a kind tag:
//
//   byte 0, "holders"  every opener holds a read lock on it for as long as it has the object
//                      open; the kernel drops it when the process dies, however it dies.
//   byte 1, "gate"     a write lock held only for the few steps of opening or closing, so
//                      that openings, first initialisation and removal never interleave.
//   content            "mutex", "mapping" or "event": the kind of object living under the name
//                      (as on the original platform, all kinds share one namespace).
//
// Opening, with the gate held:
//   1. If a write lock on "holders" can be taken, nobody has the object open: whatever "/N" is
//      left (a process died without closing) is removed. Create-or-open then makes a fresh,
//      zero-filled object with O_EXCL, writes the kind tag, runs the kind's initialisation on
//      the object and turns its write lock into a read lock; open-only fails "not found".
//   2. Otherwise the object is live: take a read lock on "holders", check the kind tag and the
//      size, and map it.
// Closing, with the gate held: unmap; if a write lock on "holders" can be taken this was the
// last user, so "/N" and the lock file are removed. An opener that opened the lock file just
// before the last closer removed it notices (its descriptor no longer names the file at the
// path) once it holds the gate, and starts again.
//
// A child made by fork() without exec shares its parent's hold until it exits (the lock file
// descriptor is close-on-exec, so programs it executes do not).
//
// So an object lives while any process has it open, a reader keeps it alive, and an object
// that comes back after every user let go starts zeroed and freshly initialised; its creator
// finishes initialising it before any other opener gets past the gate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/unique_fd.h"
#include <string_view>

namespace platform::ipc_detail {

enum class ObjectKind { Mutex, Mapping, Event };
enum class Disposition { CreateOrOpen, OpenExisting };

// Largest object that may be created: the memory is reserved at creation (posix_fallocate), so
// a full /dev/shm is reported then instead of as SIGBUS at the first write.
inline constexpr std::size_t kMaxObjectSize = std::size_t{1} << 30;
// Longest name in bytes; the lock file name ("N.lock") must stay within NAME_MAX.
inline constexpr std::size_t kMaxNameLength = 240;

// True when `name` can name an object: not empty, at most kMaxNameLength bytes, no '/' or NUL,
// not "." or "..". Otherwise sets the last error (kErrorInvalidParameter, readable text).
bool ValidateName(std::string_view name);

struct AcquireRequest {
  std::string_view name;
  ObjectKind kind = ObjectKind::Mapping;
  Disposition disposition = Disposition::CreateOrOpen;
  // The object's size in bytes; with OpenExisting 0 accepts whatever size the object has.
  std::size_t size = 0;
  // Runs on a fresh, zero-filled object while the gate keeps every other opener out; false
  // abandons the creation.
  std::function<bool(void* base)> initialise;
  // Runs on an object that already existed, before it is handed out; false refuses it (with
  // the last error set by the check).
  std::function<bool(void* base)> check_existing;
};

// CLOCK_MONOTONIC time `timeout_ms` from now, for absolute-time waits.
timespec MonotonicDeadline(uint32_t timeout_ms);

class SharedObject {
 public:
  // nullptr on failure, with the last error set.
  static std::unique_ptr<SharedObject> Acquire(const AcquireRequest& request);
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  void* Base() const { return m_mapping.Data(); }
  std::size_t Size() const { return m_mapping.Size(); }
  bool AlreadyExisted() const { return m_already_existed; }
  const std::string& Name() const { return m_name; }

  // Leaves the memory mapped when the object is let go. A robust mutex that a thread of this
  // process still holds is linked into that thread's robust list through this mapping; the
  // kernel walks the list when the thread exits, so the memory must stay.
  void KeepMappedAfterClose() { m_keep_mapped = true; }

 private:
  SharedObject() = default;

  std::string m_name;
  std::string m_lock_path;
  UniqueFd m_lock_fd;  // holds the holders' lock while the object is open
  SharedMapping m_mapping;
  bool m_already_existed = false;
  bool m_keep_mapped = false;
};

}  // namespace platform::ipc_detail
