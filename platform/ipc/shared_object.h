// The common machinery behind the named objects (mutex, file mapping, event): naming, the
// shared-memory object, and who may create, initialise and remove it.
//
// A named object "N" of the user U is the POSIX shared-memory object "/N.U" (mode 0600, owned by
// U; see object_names.h), called "/N" below. Everything about who
// holds it lives on the object itself, as open-file-description locks (fcntl F_OFD_SETLK*) on
// its own descriptor, so every process that opens the name agrees, whatever its runtime folder
// or login session. Bytes of the lock space (the locks lie beyond the data, which they do not
// touch; they need no room in the object):
//
//   bytes 0..2, "holders"  every opener holds a read lock on the byte of its kind (0 mutex,
//                          1 mapping, 2 event) for as long as it has the object open; the kernel
//                          drops it when the process dies, however it dies. Which byte is held
//                          tells the kind of a live object: all kinds share one namespace.
//   byte 3, "gate"         a write lock held only for the few steps of opening, claiming or
//                          closing, so that those never interleave.
//   byte 4, "writer"       a write lock held by the one handle that claimed to be the sole
//                          writer (ClaimSoleWriter), with a write lock on byte 2^32 + its
//                          process id, so that others can name it.
//
// Opening, with the gate held (after taking it, an opener checks that its descriptor still is
// the object under the name, else a last closer removed it meanwhile and it starts again):
//   1. If a write lock over "holders" can be taken, nobody has the object open. A non-empty
//      object is left over from processes that died: it is removed and the opening starts
//      again. An empty one was just made by shm_open: create-or-open reserves and zero-fills it,
//      runs the kind's initialisation on it and keeps a read lock on its kind's byte; open-only
//      removes it and fails "not found".
//   2. Otherwise the object is live: the byte that is held must be the kind's own; take a read
//      lock on it, check the size, and map it.
// Closing, with the gate held: unmap; if a write lock over "holders" can be taken this was the
// last user, so "/N" is removed. Closing the descriptor drops every lock at once.
//
// A child made by fork() without exec shares its parent's hold until it exits (the descriptor
// is close-on-exec, so programs it executes do not).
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
// Longest name in bytes, leaving room within NAME_MAX for what the platform adds to it.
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

  // Makes this handle the object's one writer among all handles of all processes, until it is
  // closed (or its process ends, however it ends). Claiming again through the same handle
  // succeeds. False when another handle holds the claim: the last error is kErrorBusy, its
  // text names the holder's process id, and `holder_pid` (when given) receives it (0 when it
  // cannot be told).
  bool ClaimSoleWriter(int* holder_pid);

 private:
  SharedObject() = default;
  // The two ways in, with the gate held on `fd`: making a fresh object, or joining a live one.
  bool InitialiseFresh(int fd, const AcquireRequest& request);
  bool JoinLive(int fd, const AcquireRequest& request);

  std::string m_name;
  std::string m_shm_name;
  UniqueFd m_fd;  // the object's descriptor; carries this handle's locks while it is open
  SharedMapping m_mapping;
  bool m_already_existed = false;
  bool m_keep_mapped = false;
};

}  // namespace platform::ipc_detail
