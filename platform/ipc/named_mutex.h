// A mutex shared between processes by name, with the semantics the suite expects of a named
// kernel mutex.
//
// Semantics
//   - Create makes the mutex or opens the existing one; AlreadyExisted() (and the last error,
//     kErrorAlreadyExists, as the original platform reports it) tells which. With
//     MutexOwnership::Initial a caller that creates it owns it from the start; one that finds
//     it existing does not.
//   - Open opens an existing mutex only (kErrorFileNotFound when there is none).
//   - Ownership belongs to a thread. Wait(timeout_ms) reports Signaled (acquired), Abandoned
//     (acquired; the previous owner thread or process ended while holding it; the mutex is
//     usable again at once), TimedOut or Failed. The owner may wait again without blocking and
//     must then release as often as it waited. A zero time-out only tries.
//   - Release by a thread that does not own the mutex fails with kErrorNotOwner.
//   - Handles of one process to the same name share one mapping of the object, so ownership
//     taken through one handle can be released through another. Closing the last handle while
//     a thread still owns the mutex leaves it to be abandoned when that thread ends.
//   - Names are used exactly as given (case-sensitive). Empty names, names with '/' or NUL,
//     "." and ".." and names longer than 240 bytes fail with kErrorInvalidParameter; a name
//     that belongs to a mapping or an event fails with kErrorInvalidHandle.
//   - Every call may come from any thread; a handle itself is not meant for concurrent Close.
//
// The object, for programs outside the suite that share the mutex
//   The mutex "N" of the user with id U is the POSIX shared-memory object "/N.U" (called "/N"
//   below; see object_names.h), mode 0600, owned by U, 44 bytes (x86-64):
//     offset 0   pthread_mutex_t (40 bytes): process-shared, robust, recursive
//                (PTHREAD_PROCESS_SHARED, PTHREAD_MUTEX_ROBUST, PTHREAD_MUTEX_RECURSIVE)
//     offset 40  uint32_t, native order: 1 once the mutex has been initialised, 0 before
//   To use it: shm_open("/N", O_RDWR), mmap 44 bytes MAP_SHARED, check that the word at offset
//   40 reads 1 (an acquire load), then pthread_mutex_lock / pthread_mutex_clocklock /
//   pthread_mutex_unlock on offset 0. A lock that returns EOWNERDEAD is owned by the caller:
//   call pthread_mutex_consistent before unlocking, or the mutex becomes unusable for everyone.
//
//   Lifetime and creation go through locks on the object's own descriptor (see shared_object.h
//   for the whole protocol), with F_OFD_SETLKW/F_OFD_SETLK locks on the descriptor of "/N". A
//   reader that wants to keep the mutex alive: shm_open("/N", O_RDWR); take a write lock on
//   byte 3 (then check that the descriptor still is the object named "/N", else start again);
//   try a write lock on bytes 0..2 - if that succeeds nobody holds the mutex (remove "/N",
//   close, stop); otherwise take a read lock on byte 0 (the mutex's byte), unlock byte 3 and
//   map as above. It keeps the read lock while it uses the mutex. When done it takes byte 3
//   again and, if a write lock on bytes 0..2 now succeeds, removes "/N"; then closes.
//
//   Initialisation races cannot happen: the creator initialises "/N" while it holds byte 3,
//   which every opener needs before it may look at the object; the
//   word at offset 40 is stored last, for readers that open "/N" without the locking protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/sync.h"

namespace platform {

inline constexpr uint32_t kErrorNotOwner = 288;  // released a mutex the caller does not own

enum class MutexOwnership { None, Initial };

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  NamedMutex(NamedMutex&& other) noexcept = default;
  NamedMutex& operator=(NamedMutex&& other) noexcept;

  // An invalid mutex (last error set) on failure.
  static NamedMutex Create(std::string_view name, MutexOwnership ownership = MutexOwnership::None);
  static NamedMutex Open(std::string_view name);

  bool IsValid() const { return m_shared != nullptr; }
  explicit operator bool() const { return IsValid(); }
  bool AlreadyExisted() const { return m_already_existed; }
  const std::string& Name() const;

  WaitResult Wait(uint32_t timeout_ms = kInfinite);
  bool Release();
  void Close();

  struct Shared;  // one per name and process

 private:
  std::shared_ptr<Shared> m_shared;
  bool m_already_existed = false;
};

}  // namespace platform
