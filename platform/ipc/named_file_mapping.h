// A block of memory shared between processes by name (a page-file-backed file mapping of the
// original platform), mapped whole, read and write.
//
// Semantics
//   - Create(name, size) makes the block, zero-filled, or opens the existing one;
//     AlreadyExisted() (and the last error, kErrorAlreadyExists) tells which. An existing block
//     of another size is refused (kErrorInvalidParameter, the text names both sizes), so a
//     caller never maps fewer bytes than it writes.
//   - Open(name) opens an existing block with whatever size it has (kErrorFileNotFound when
//     there is none).
//   - The block lives while any process has it open: a reader keeps it, and its content, alive
//     after its creator is gone. Once every process has let go (closed it or died), the next
//     Create starts from a new, zero-filled block.
//   - Sizes run from 1 byte to 1 GiB; the memory is reserved at creation, so a full /dev/shm
//     fails Create instead of faulting on a later write. Names follow the rules of NamedMutex
//     (exact, case-sensitive; no '/', not empty); a name that belongs to a mutex or an event
//     is refused (kErrorInvalidHandle).
//   - ClaimSoleWriter makes one handle the block's only writer among all processes: a second
//     claim, from whichever process, fails with kErrorBusy and learns the holder's process id.
//     The claim lasts until that handle is closed or its process ends, however it ends.
//     Handles that do not claim (readers) are not affected by it.
//   - The block is "/N.U" in POSIX shared memory (U the user's id, see object_names.h; mode
//     0600, exactly `size` bytes), with the locking protocol on its own descriptor described in
//     shared_object.h; outside programs open it as the mutex header describes and map st_size
//     bytes. The suite's blocks carry their own locking (a named mutex), never relying on this
//     object for it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace ipc_detail {
class SharedObject;
}

class NamedFileMapping {
 public:
  NamedFileMapping();
  ~NamedFileMapping();
  NamedFileMapping(const NamedFileMapping&) = delete;
  NamedFileMapping& operator=(const NamedFileMapping&) = delete;
  NamedFileMapping(NamedFileMapping&& other) noexcept;
  NamedFileMapping& operator=(NamedFileMapping&& other) noexcept;

  // An invalid mapping (last error set) on failure.
  static NamedFileMapping Create(std::string_view name, std::size_t size);
  static NamedFileMapping Open(std::string_view name);

  bool IsValid() const { return m_object != nullptr; }
  explicit operator bool() const { return IsValid(); }
  bool AlreadyExisted() const;
  const std::string& Name() const;

  void* Data() const;  // the whole block; nullptr when invalid
  std::size_t Size() const;
  // False when another handle is the writer (last error kErrorBusy, its text naming the
  // process); `holder_pid`, when given, receives that process's id (0 when it cannot be told).
  bool ClaimSoleWriter(int* holder_pid = nullptr);
  void Close();

 private:
  std::unique_ptr<ipc_detail::SharedObject> m_object;
};

}  // namespace platform
