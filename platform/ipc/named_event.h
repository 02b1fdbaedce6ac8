// An auto-reset event shared between processes by name: the engine sets one when its camera
// channel is ready, and another process waits on it or tests it.
//
// Semantics
//   - Create(name, initial) makes the event (signalled when `initial` is Signaled) or opens the
//     existing one, whose state it leaves alone; AlreadyExisted() (and the last error,
//     kErrorAlreadyExists) tells which. Open(name) opens an existing event only
//     (kErrorFileNotFound when there is none).
//   - Set signals it. The signal stays until one wait consumes it: one Set releases exactly one
//     waiter, in whichever process; Sets while it is signalled do not add up.
//   - Wait(timeout_ms) returns Signaled (and consumes the signal) or TimedOut; a zero time-out
//     only tests, kInfinite waits for ever. Reset clears a pending signal.
//   - The event lives while any process has it open; names follow the rules of NamedMutex.
//
// The object, for programs outside the suite: "/N.U" in POSIX shared memory (U the user's id, see
// object_names.h), mode 0600, 8 bytes:
//     offset 0  uint32_t state: 1 signalled, 0 not; a futex word (shared, not private)
//     offset 4  uint32_t: 1 once the event has been initialised
//   To consume the signal, compare-and-swap the state from 1 to 0; to sleep while it is 0, call
//   futex FUTEX_WAIT_BITSET (CLOCK_MONOTONIC absolute time-out) with the expected value 0 and try
//   again after waking. To set it, store 1 and call FUTEX_WAKE for one waiter. Opening and
//   lifetime follow the locking protocol of shared_object.h (its byte is 2), as for the mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/sync.h"

namespace platform {

namespace ipc_detail {
class SharedObject;
}

enum class InitialState { NotSignaled, Signaled };

class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  NamedEvent(NamedEvent&& other) noexcept;
  NamedEvent& operator=(NamedEvent&& other) noexcept;

  // An invalid event (last error set) on failure.
  static NamedEvent Create(std::string_view name, InitialState initial = InitialState::NotSignaled);
  static NamedEvent Open(std::string_view name);

  bool IsValid() const { return m_object != nullptr; }
  explicit operator bool() const { return IsValid(); }
  bool AlreadyExisted() const;
  const std::string& Name() const;

  bool Set();
  bool Reset();
  WaitResult Wait(uint32_t timeout_ms = kInfinite);
  void Close();

 private:
  uint32_t* State() const;

  std::unique_ptr<ipc_detail::SharedObject> m_object;
};

}  // namespace platform
