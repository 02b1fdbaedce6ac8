/*
 * Implements a process-shared auto-reset event on an 8-byte shared object: a futex state word (1
 * signalled, 0 not) followed by a ready word. Create and Open acquire the object through
 * SharedObject. Create's initialiser writes the state before publishing ready with release order,
 * and openers check ready with acquire order. Set, Reset and Wait work on the state word directly,
 * and each fails with kErrorInvalidHandle once the event is closed.
 */
#include "platform/ipc/named_event.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ipc/shared_object.h"

namespace platform {
namespace {

constexpr std::size_t kEventObjectSize = 8;

uint32_t* StateWord(void* base) { return static_cast<uint32_t*>(base); }
uint32_t* ReadyWord(void* base) { return static_cast<uint32_t*>(base) + 1; }

// An object whose ready word is not 1 is refused as uninitialised.
bool CheckInitialised(void* base) {
  if (__atomic_load_n(ReadyWord(base), __ATOMIC_ACQUIRE) == 1) return true;
  SetLastError(kErrorInvalidHandle, "the named event was never initialised");
  return false;
}

// Compare-and-swap from 1 to 0: among competing waiters only one succeeds, which makes the event
// auto-reset.
bool TakeSignal(uint32_t* state) {
  uint32_t expected = 1;
  return __atomic_compare_exchange_n(state, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace

NamedEvent::NamedEvent() = default;
NamedEvent::~NamedEvent() = default;
NamedEvent::NamedEvent(NamedEvent&& other) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept = default;

NamedEvent NamedEvent::Create(std::string_view name, InitialState initial) {
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Event;
  request.disposition = ipc_detail::Disposition::CreateOrOpen;
  request.size = kEventObjectSize;
  // Runs only for a newly made object, so an existing event keeps its state.
  request.initialise = [initial](void* base) {
    *StateWord(base) = initial == InitialState::Signaled ? 1 : 0;
    __atomic_store_n(ReadyWord(base), 1u, __ATOMIC_RELEASE);
    return true;
  };
  request.check_existing = CheckInitialised;
  NamedEvent result;
  result.m_object = ipc_detail::SharedObject::Acquire(request);
  // After a successful Create, the last error alone tells a caller whether the event already
  // existed: kErrorAlreadyExists, or cleared to 0.
  if (result.m_object) {
    if (result.m_object->AlreadyExisted())
      SetLastError(kErrorAlreadyExists, "the named event already existed");
    else
      SetLastError(0);
  }
  return result;
}

NamedEvent NamedEvent::Open(std::string_view name) {
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Event;
  request.disposition = ipc_detail::Disposition::OpenExisting;
  request.size = kEventObjectSize;
  request.check_existing = CheckInitialised;
  NamedEvent result;
  result.m_object = ipc_detail::SharedObject::Acquire(request);
  return result;
}

bool NamedEvent::AlreadyExisted() const { return m_object && m_object->AlreadyExisted(); }

// A closed event yields a static empty string.
const std::string& NamedEvent::Name() const {
  static const std::string kNone;
  return m_object ? m_object->Name() : kNone;
}

uint32_t* NamedEvent::State() const { return m_object ? StateWord(m_object->Base()) : nullptr; }

bool NamedEvent::Set() {
  uint32_t* state = State();
  if (!state) {
    SetLastError(kErrorInvalidHandle, "set of a closed named event");
    return false;
  }
  // The store comes before the wake so a woken waiter finds 1. Waking one waiter matches the one
  // signal a wait can consume.
  __atomic_store_n(state, 1u, __ATOMIC_RELEASE);
  syscall(SYS_futex, state, FUTEX_WAKE, 1, nullptr, nullptr, 0);
  return true;
}

bool NamedEvent::Reset() {
  uint32_t* state = State();
  if (!state) {
    SetLastError(kErrorInvalidHandle, "reset of a closed named event");
    return false;
  }
  __atomic_store_n(state, 0u, __ATOMIC_RELEASE);
  return true;
}

WaitResult NamedEvent::Wait(uint32_t timeout_ms) {
  uint32_t* state = State();
  if (!state) {
    SetLastError(kErrorInvalidHandle, "wait on a closed named event");
    return WaitResult::Failed;
  }
  // The deadline is computed once, so retries after EINTR or spurious wakes do not extend the
  // total wait. With kInfinite it is unused.
  const timespec deadline = ipc_detail::MonotonicDeadline(timeout_ms == kInfinite ? 0 : timeout_ms);
  for (;;) {
    if (TakeSignal(state)) return WaitResult::Signaled;
    if (timeout_ms == 0) return WaitResult::TimedOut;
    // Sleeps only while the state is still 0; a Set in between makes it return at once.
    long rc = syscall(SYS_futex, state, FUTEX_WAIT_BITSET, 0u, timeout_ms == kInfinite ? nullptr : &deadline,
                      nullptr, FUTEX_BITSET_MATCH_ANY);
    // EAGAIN means the state was no longer 0 when the futex checked it. Each of these cases loops
    // back to the compare-and-swap.
    if (rc == 0 || errno == EAGAIN || errno == EINTR) continue;
    // A signal set right at the time-out still counts as Signaled.
    if (errno == ETIMEDOUT) return TakeSignal(state) ? WaitResult::Signaled : WaitResult::TimedOut;
    int err = errno;
    SetLastError(static_cast<uint32_t>(err),
                 Format("cannot wait for the named event \"%s\": %s", Name().c_str(), std::strerror(err)));
    return WaitResult::Failed;
  }
}

void NamedEvent::Close() { m_object.reset(); }

}  // namespace platform
