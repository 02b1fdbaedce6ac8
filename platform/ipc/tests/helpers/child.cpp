// The second process of the named-object tests. Each command does one thing with the objects
// named on its command line and reports through its exit code:
//   0 success / signalled, 1 timed out or unexpected content, 2 failure, 3 could not open,
//   4 abandoned mutex acquired.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/ipc/instance_lock.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"

using namespace platform;

namespace {

int ExitFor(WaitResult r) {
  switch (r) {
    case WaitResult::Signaled: return 0;
    case WaitResult::TimedOut: return 1;
    case WaitResult::Abandoned: return 4;
    case WaitResult::Failed: return 2;
  }
  return 2;
}

uint32_t Number(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

bool SetEvent(const char* name) {
  NamedEvent e = NamedEvent::Open(name);
  return e && e.Set();
}

// Blocks until the test sets `name`; the test may instead kill this process.
void WaitForEvent(const char* name) {
  NamedEvent e = NamedEvent::Open(name);
  if (e) e.Wait(60000);
}

int HoldMutex(char** argv) {  // NAME READY RELEASE
  NamedMutex m = NamedMutex::Create(argv[0]);
  if (!m) return 3;
  if (m.Wait() != WaitResult::Signaled) return 2;
  if (!SetEvent(argv[1])) return 2;
  WaitForEvent(argv[2]);
  return m.Release() ? 0 : 2;
}

int TryMutex(char** argv) {  // NAME TIMEOUT_MS
  NamedMutex m = NamedMutex::Open(argv[0]);
  if (!m) return 3;
  WaitResult r = m.Wait(Number(argv[1]));
  if (r == WaitResult::Signaled || r == WaitResult::Abandoned) m.Release();
  return ExitFor(r);
}

int ReleaseMutex(char** argv) {  // NAME
  NamedMutex m = NamedMutex::Open(argv[0]);
  if (!m) return 3;
  if (m.Release()) return 1;
  return GetLastError() == kErrorNotOwner ? 0 : 2;
}

int Count(char** argv) {  // MUTEX MAPPING ROUNDS DONE_EVENT
  NamedMutex m = NamedMutex::Create(argv[0]);
  NamedFileMapping map = NamedFileMapping::Create(argv[1], 4096);
  if (!m || !map) return 3;
  auto* counter = static_cast<volatile uint64_t*>(map.Data());
  for (uint32_t i = Number(argv[2]); i > 0; --i) {
    if (m.Wait() != WaitResult::Signaled) return 2;
    uint64_t seen = *counter;
    sched_yield();  // invites a lost update should the mutex not exclude
    *counter = seen + 1;
    if (!m.Release()) return 2;
  }
  if (!SetEvent(argv[3])) return 2;
  pause();  // keeps the objects open until the test ends this process
  return 0;
}

int WriteMapping(char** argv) {  // NAME SIZE TEXT READY RELEASE
  NamedFileMapping map = NamedFileMapping::Create(argv[0], Number(argv[1]));
  if (!map) return 3;
  std::memcpy(map.Data(), argv[2], std::strlen(argv[2]));
  if (!SetEvent(argv[3])) return 2;
  WaitForEvent(argv[4]);
  return 0;
}

int KeepMapping(char** argv) {  // NAME READY RELEASE
  NamedFileMapping map = NamedFileMapping::Open(argv[0]);
  if (!map) return 3;
  if (!SetEvent(argv[1])) return 2;
  WaitForEvent(argv[2]);
  return 0;
}

// Exit 1 when the block did not exist yet or holds other content.
int CreateAndExpect(char** argv) {  // NAME SIZE TEXT
  NamedFileMapping map = NamedFileMapping::Create(argv[0], Number(argv[1]));
  if (!map) return 3;
  std::size_t n = std::strlen(argv[2]);
  return map.AlreadyExisted() && map.Size() >= n && std::memcmp(map.Data(), argv[2], n) == 0 ? 0 : 1;
}

// Exit 5 when another handle is the writer.
int ClaimWriter(char** argv) {  // NAME READY RELEASE
  NamedFileMapping map = NamedFileMapping::Create(argv[0], 4096);
  if (!map) return 3;
  if (!map.ClaimSoleWriter()) return GetLastError() == kErrorBusy ? 5 : 2;
  if (!SetEvent(argv[1])) return 2;
  WaitForEvent(argv[2]);
  return 0;
}

int ExpectMapping(char** argv) {  // NAME TEXT
  NamedFileMapping map = NamedFileMapping::Open(argv[0]);
  if (!map) return 3;
  std::size_t n = std::strlen(argv[1]);
  return map.Size() >= n && std::memcmp(map.Data(), argv[1], n) == 0 ? 0 : 1;
}

// Opens and closes MAPPING again and again while other children do the same. The census block
// (made by the test) holds a generation counter and one slot per child. A child that creates
// the object fresh stamps it with a new generation; every holder publishes the generation it
// holds in its slot while it holds it. Two different generations published at once mean two
// live objects under one name: exit 6. A fresh object that is not zeroed: exit 5.
int Churn(char** argv) {  // MAPPING CENSUS ROUNDS INDEX
  NamedFileMapping census = NamedFileMapping::Open(argv[1]);
  if (!census) return 3;
  auto* words = static_cast<uint64_t*>(census.Data());
  const std::size_t slots = census.Size() / sizeof(uint64_t) - 1;
  const uint32_t index = Number(argv[3]);
  if (index >= slots) return 2;
  uint64_t* mine = &words[1 + index];
  for (uint32_t round = Number(argv[2]); round > 0; --round) {
    NamedFileMapping object = NamedFileMapping::Create(argv[0], 64);
    if (!object) return 2;
    auto* stamp = static_cast<uint64_t*>(object.Data());
    if (!object.AlreadyExisted()) {
      if (__atomic_load_n(stamp, __ATOMIC_ACQUIRE) != 0) return 5;
      __atomic_store_n(stamp, __atomic_add_fetch(&words[0], 1, __ATOMIC_ACQ_REL), __ATOMIC_RELEASE);
    }
    uint64_t generation = 0;
    for (int spins = 0; (generation = __atomic_load_n(stamp, __ATOMIC_ACQUIRE)) == 0; ++spins) {
      if (spins > 5000000) return 7;
      sched_yield();
    }
    __atomic_store_n(mine, generation, __ATOMIC_SEQ_CST);
    for (std::size_t j = 0; j < slots; ++j) {
      uint64_t other = __atomic_load_n(&words[1 + j], __ATOMIC_SEQ_CST);
      if (other != 0 && other != generation) return 6;
    }
    __atomic_store_n(mine, 0, __ATOMIC_SEQ_CST);
  }
  return 0;
}

int SetEventAfter(char** argv) {  // NAME DELAY_MS
  NamedEvent e = NamedEvent::Open(argv[0]);
  if (!e) return 3;
  Sleep(Number(argv[1]));
  return e.Set() ? 0 : 2;
}

int WaitEvent(char** argv) {  // NAME TIMEOUT_MS
  NamedEvent e = NamedEvent::Open(argv[0]);
  if (!e) return 3;
  return ExitFor(e.Wait(Number(argv[1])));
}

int HoldInstance(char** argv) {  // NAME MS: 0 after holding it MS ms, 3 when another has it
  InstanceLock lock;
  if (!lock.TryAcquire(argv[0])) return 3;
  Sleep(Number(argv[1]));
  return 0;
}

struct Command {
  const char* name;
  int arguments;
  int (*run)(char** argv);
};

constexpr Command kCommands[] = {
    {"hold-mutex", 3, HoldMutex},     {"try-mutex", 2, TryMutex},         {"release-mutex", 1, ReleaseMutex},
    {"count", 4, Count},              {"write-mapping", 5, WriteMapping}, {"keep-mapping", 3, KeepMapping},
    {"expect-mapping", 2, ExpectMapping}, {"set-event", 2, SetEventAfter}, {"wait-event", 2, WaitEvent},
    {"churn", 4, Churn},              {"hold-instance", 2, HoldInstance}, {"create-and-expect", 3, CreateAndExpect},
    {"claim-writer", 3, ClaimWriter},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    for (const Command& c : kCommands)
      if (std::strcmp(argv[1], c.name) == 0 && argc == c.arguments + 2) return c.run(argv + 2);
  }
  return 64;
}
