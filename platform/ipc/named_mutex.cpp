/*
 * Places a process-shared, robust, recursive pthread mutex in a SharedObject of the mutex kind and
 * hands out handles to it. A process-wide registry maps each name to one Shared, which holds the
 * mapping and a hold count. Handles own the Shared through shared_ptr and the registry holds only
 * a weak_ptr, so the last handle's Close destroys it and closes the object. Create, Open and Close
 * all run under the registry lock, so a name is never looked up while its Shared is being torn
 * down. Wait and Release keep holds in step with successful lock and unlock calls.
 */
#include "platform/ipc/named_mutex.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ipc/shared_object.h"

namespace platform {
namespace {

constexpr std::size_t kReadyOffset = sizeof(pthread_mutex_t);
constexpr std::size_t kMutexObjectSize = kReadyOffset + sizeof(uint32_t);
static_assert(kMutexObjectSize == 44, "the documented layout is a 40-byte pthread_mutex_t and a ready word");

uint32_t* ReadyWord(void* base) { return reinterpret_cast<uint32_t*>(static_cast<char*>(base) + kReadyOffset); }

// Runs as the initialise callback while Acquire holds the gate, so no other process sees the
// object before it returns. On failure the ready word stays 0 and the creation is abandoned.
bool InitialiseMutex(void* base, bool take_ownership) {
  auto* mutex = static_cast<pthread_mutex_t*>(base);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  // With MutexOwnership::Initial the creator locks at once, still inside the gate, so no other
  // process can take the mutex first.
  if (rc == 0 && take_ownership) rc = pthread_mutex_lock(mutex);
  if (rc != 0) {
    SetLastError(static_cast<uint32_t>(rc), std::strerror(rc));
    return false;
  }
  __atomic_store_n(ReadyWord(base), 1u, __ATOMIC_RELEASE);
  return true;
}

bool CheckInitialised(void* base) {
  if (__atomic_load_n(ReadyWord(base), __ATOMIC_ACQUIRE) == 1) return true;
  SetLastError(kErrorInvalidHandle, "the named mutex was never initialised");
  return false;
}

}  // namespace

struct NamedMutex::Shared {
  std::unique_ptr<ipc_detail::SharedObject> object;
  pthread_mutex_t* mutex = nullptr;
  // Acquisitions minus releases by all threads of this process.
  std::atomic<int> holds{0};

  // A positive count means some thread of this process may still own the mutex, so the mapping is
  // left in place instead of being unmapped.
  ~Shared() {
    if (object && holds.load() > 0) object->KeepMappedAfterClose();
  }
};

namespace {

// Handles of this process share one Shared per name while any of them is open.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<NamedMutex::Shared>, std::less<>> by_name;  // guarded by lock
};

Registry& TheRegistry() {
  static auto* registry = new Registry;  // never destroyed: handles may outlive static destruction
  return *registry;
}

// A dead weak_ptr entry means every handle for that name has closed; erasing it keeps the map from
// growing and lets the caller acquire the object anew.
std::shared_ptr<NamedMutex::Shared> Find(Registry& registry, std::string_view name) {
  auto it = registry.by_name.find(name);
  if (it == registry.by_name.end()) return nullptr;
  auto shared = it->second.lock();
  if (!shared) registry.by_name.erase(it);
  return shared;
}

}  // namespace

NamedMutex NamedMutex::Create(std::string_view name, MutexOwnership ownership) {
  NamedMutex result;
  if (!ipc_detail::ValidateName(name)) return result;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Another handle of this process already has the name open, so its Shared is reused without
  // touching the object. Initial ownership is never taken here, so Initial has no effect in this
  // case.
  if (auto shared = Find(registry, name)) {
    result.m_shared = std::move(shared);
    result.m_already_existed = true;
    SetLastError(kErrorAlreadyExists, "the named mutex already existed");
    return result;
  }
  const bool own = ownership == MutexOwnership::Initial;
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Mutex;
  request.disposition = ipc_detail::Disposition::CreateOrOpen;
  request.size = kMutexObjectSize;
  request.initialise = [own](void* base) { return InitialiseMutex(base, own); };
  request.check_existing = CheckInitialised;
  auto object = ipc_detail::SharedObject::Acquire(request);
  if (!object) return result;
  auto shared = std::make_shared<Shared>();
  shared->mutex = static_cast<pthread_mutex_t*>(object->Base());
  result.m_already_existed = object->AlreadyExisted();
  // holds starts at 1 only when InitialiseMutex actually locked the mutex, that is, when this call
  // created the object; a creator that found it existing owns nothing.
  if (own && !result.m_already_existed) shared->holds = 1;
  shared->object = std::move(object);
  // The Shared is registered before returning, still under the registry lock, so a concurrent
  // Create of the same name finds it instead of acquiring a second mapping.
  registry.by_name[std::string(name)] = shared;
  result.m_shared = std::move(shared);
  if (result.m_already_existed)
    SetLastError(kErrorAlreadyExists, "the named mutex already existed");
  else
    SetLastError(0);
  return result;
}

NamedMutex NamedMutex::Open(std::string_view name) {
  NamedMutex result;
  if (!ipc_detail::ValidateName(name)) return result;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (auto shared = Find(registry, name)) {
    result.m_shared = std::move(shared);
    result.m_already_existed = true;
    return result;
  }
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Mutex;
  request.disposition = ipc_detail::Disposition::OpenExisting;
  request.size = kMutexObjectSize;
  request.check_existing = CheckInitialised;
  auto object = ipc_detail::SharedObject::Acquire(request);
  if (!object) return result;
  auto shared = std::make_shared<Shared>();
  shared->mutex = static_cast<pthread_mutex_t*>(object->Base());
  shared->object = std::move(object);
  registry.by_name[std::string(name)] = shared;
  result.m_shared = std::move(shared);
  result.m_already_existed = true;
  return result;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    Close();
    m_shared = std::move(other.m_shared);
    m_already_existed = std::exchange(other.m_already_existed, false);
  }
  return *this;
}

const std::string& NamedMutex::Name() const {
  static const std::string kNone;
  return m_shared ? m_shared->object->Name() : kNone;
}

WaitResult NamedMutex::Wait(uint32_t timeout_ms) {
  if (!m_shared) {
    SetLastError(kErrorInvalidHandle, "wait on a closed named mutex");
    return WaitResult::Failed;
  }
  pthread_mutex_t* mutex = m_shared->mutex;
  int rc;
  // For example, a timeout_ms of 2500 gives a CLOCK_MONOTONIC deadline 2.5 s ahead, so wall-clock
  // changes neither shorten nor lengthen the wait.
  if (timeout_ms == kInfinite) {
    rc = pthread_mutex_lock(mutex);
  } else if (timeout_ms == 0) {
    rc = pthread_mutex_trylock(mutex);
  } else {
    timespec deadline = ipc_detail::MonotonicDeadline(timeout_ms);
    rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0:
      ++m_shared->holds;
      return WaitResult::Signaled;
    // pthread returns EOWNERDEAD with the mutex locked by the caller. Marking it consistent before
    // any unlock keeps it usable for every process, and the call counts as a hold like a normal
    // acquisition.
    case EOWNERDEAD:
      // The original platform hands an abandoned mutex over in working order; so do we.
      pthread_mutex_consistent(mutex);
      ++m_shared->holds;
      return WaitResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
      return WaitResult::TimedOut;
    default:
      SetLastError(static_cast<uint32_t>(rc),
                   Format("cannot wait for the named mutex \"%s\": %s", Name().c_str(), std::strerror(rc)));
      return WaitResult::Failed;
  }
}

bool NamedMutex::Release() {
  if (!m_shared) {
    SetLastError(kErrorInvalidHandle, "release of a closed named mutex");
    return false;
  }
  // A robust recursive mutex refuses an unlock by a thread that does not own it with EPERM, so
  // holds never drops below the real count.
  int rc = pthread_mutex_unlock(m_shared->mutex);
  if (rc == 0) {
    --m_shared->holds;
    return true;
  }
  if (rc == EPERM)
    SetLastError(kErrorNotOwner,
                 Format("the named mutex \"%s\" is not owned by the calling thread", Name().c_str()));
  else
    SetLastError(static_cast<uint32_t>(rc),
                 Format("cannot release the named mutex \"%s\": %s", Name().c_str(), std::strerror(rc)));
  return false;
}

void NamedMutex::Close() {
  if (!m_shared) return;
  // The last handle's Shared runs the closing protocol; the registry lock keeps a concurrent
  // Create of the same name from picking it up half-closed.
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  m_shared.reset();
  m_already_existed = false;
}

}  // namespace platform
