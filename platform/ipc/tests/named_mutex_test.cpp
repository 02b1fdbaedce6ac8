/*
 * Exercises NamedMutex across threads and processes: abandonment when an owner dies or its thread
 * ends, timed waits, owner-only and recursive release, shared ownership between handles of one
 * process, creation races, and the shared-memory layout an outside program sees. Other processes
 * are Child instances started with a command word and names, and their exit code is the result.
 * TryFromAnotherProcess reads 1 as held elsewhere and 0 as free. HeldElsewhere keeps a child
 * owning the mutex and uses two named events, one to learn that the child holds it and one to tell
 * it to let go.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

#include "platform/base/error.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/object_names.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::Child;
using ipc_test::UniqueName;

namespace {

// A child that owns the mutex until the test sets `release` (or kills it).
struct HeldElsewhere {
  std::string name;
  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  NamedEvent release = NamedEvent::Create(UniqueName("release"));
  // Members are built in declaration order, so `name` and both events already exist when `child`
  // is constructed with their names.
  Child child;

  explicit HeldElsewhere(const std::string& mutex_name)
      : name(mutex_name), child({"hold-mutex", name, ready.Name(), release.Name()}) {}

  // True only once the child has started and the ready event is set within 10 seconds; tests
  // assert it before relying on the child's ownership.
  bool Holding() { return child.Started() && ready.Wait(10000) == WaitResult::Signaled; }
};

// Runs a "try-mutex" child with a final "0" argument and returns its exit code, which the tests
// below read as 1 when the mutex is held elsewhere and 0 when it is free.
int TryFromAnotherProcess(const std::string& name) { return Child({"try-mutex", name, "0"}).Wait(); }

}  // namespace

TEST(NamedMutex, OwnerThatDiesLeavesItAbandonedToTheNextWaiter) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex) << GetLastErrorText();
  HeldElsewhere holder(mutex.Name());
  ASSERT_TRUE(holder.Holding());
  // Wait(0) only polls, so with the child holding the mutex the result is TimedOut at once.
  EXPECT_EQ(mutex.Wait(0), WaitResult::TimedOut);

  // A child killed by SIGKILL reports 128 plus the signal number, so the kill itself is checked
  // before the abandonment.
  EXPECT_EQ(holder.child.Kill(), 128 + SIGKILL);
  // The next waiter gets ownership with Abandoned instead of Signaled, which tells taking over
  // from a dead owner apart from an ordinary acquisition.
  EXPECT_EQ(mutex.Wait(5000), WaitResult::Abandoned);
  // The waiter now owns it: another process cannot take it, and it releases normally.
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 1);
  EXPECT_TRUE(mutex.Release());
  // One Wait is matched by one Release; a second Release fails because the mutex is no longer
  // owned.
  EXPECT_FALSE(mutex.Release());
  // Handed over in working order: the next acquisition is an ordinary one.
  EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 0);
}

TEST(NamedMutex, ThreadThatEndsHoldingItAbandonsIt) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex);
  // The temporary handle acquires the mutex and the thread ends without releasing it, so the test
  // thread's wait below sees it abandoned.
  std::thread([&] { EXPECT_EQ(NamedMutex::Open(mutex.Name()).Wait(0), WaitResult::Signaled); }).join();
  EXPECT_EQ(mutex.Wait(1000), WaitResult::Abandoned);
  EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutex, WaitOnMutexHeldByAnotherProcessTimesOutAfterTheGivenTime) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex);
  HeldElsewhere holder(mutex.Name());
  ASSERT_TRUE(holder.Holding());
  // Two timeouts check that the wait lasts at least the given time; the 2000 ms margin absorbs
  // scheduling delay on a loaded machine.
  for (uint32_t timeout_ms : {40u, 300u}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex.Wait(timeout_ms), WaitResult::TimedOut);
    double elapsed = ipc_test::MillisecondsSince(start);
    EXPECT_GE(elapsed, timeout_ms) << "returned early";
    EXPECT_LT(elapsed, timeout_ms + 2000.0);
  }
  // Once the holder lets go, a waiter gets it.
  holder.release.Set();
  // Setting `release` lets the child give the mutex up, so this waiter acquires it; the child's
  // exit code 0 is read only afterwards.
  EXPECT_EQ(mutex.Wait(10000), WaitResult::Signaled);
  EXPECT_EQ(holder.child.Wait(), 0);
  EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutex, OnlyTheOwningThreadMayRelease) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(mutex.Release()) << "nobody owns a new mutex";
  EXPECT_EQ(GetLastError(), kErrorNotOwner);

  ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
  // A second handle in another thread of the same process is still not the owner, because
  // ownership follows the thread that waited and not the handle; the error text names the mutex.
  std::thread([&] {
    NamedMutex other = NamedMutex::Open(mutex.Name());
    EXPECT_FALSE(other.Release());
    EXPECT_EQ(GetLastError(), kErrorNotOwner);
    EXPECT_NE(GetLastErrorText().find(mutex.Name()), std::string::npos);
  }).join();
  // Exit code 0 from the "release-mutex" child means its release was refused; the next line
  // confirms the mutex stayed owned.
  EXPECT_EQ(Child({"release-mutex", mutex.Name()}).Wait(), 0) << "another process released it";
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 1) << "the failed releases must leave it owned";
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 0);
}

TEST(NamedMutex, RecursiveForTheOwnerAndFreeAfterAsManyReleases) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex);
  // Three acquisitions by the owning thread all succeed at once; the mutex stays held until the
  // third Release, after which a fourth fails.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 1);
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 0);
  EXPECT_FALSE(mutex.Release());
}

TEST(NamedMutex, HandlesInOneProcessShareOwnership) {
  NamedMutex first = NamedMutex::Create(UniqueName("mutex"));
  // Creating the same name again in one process yields a second handle to the same object, flagged
  // AlreadyExisted, with the last error set to kErrorAlreadyExists.
  NamedMutex second = NamedMutex::Create(first.Name());
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first.AlreadyExisted());
  EXPECT_TRUE(second.AlreadyExisted());
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  ASSERT_EQ(first.Wait(0), WaitResult::Signaled);
  // Ownership taken through `first` is released through `second`, since both handles in this
  // thread refer to the one owned mutex.
  EXPECT_TRUE(second.Release());
  EXPECT_EQ(TryFromAnotherProcess(first.Name()), 0);
}

TEST(NamedMutex, InitialOwnershipOnlyForItsCreator) {
  // MutexOwnership::Initial makes the creating thread the owner, so another process finds the
  // mutex held.
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"), MutexOwnership::Initial);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(mutex.AlreadyExisted());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 1);
  std::thread([&] {
    // A second creation that asks for initial ownership finds the existing object and gets no
    // ownership, so its Release fails.
    NamedMutex again = NamedMutex::Create(mutex.Name(), MutexOwnership::Initial);
    EXPECT_TRUE(again.AlreadyExisted());
    EXPECT_FALSE(again.Release()) << "a caller that finds it existing does not own it";
  }).join();
  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(TryFromAnotherProcess(mutex.Name()), 0);
}

TEST(NamedMutex, ProcessesRacingToCreateItNeverLoseAnUpdate) {
  // Nobody creates the objects beforehand: the children race to create and initialise them,
  // then take turns on a counter with a read-yield-write that loses updates without exclusion.
  const std::string mutex_name = UniqueName("mutex");
  const std::string counter_name = UniqueName("counter");
  constexpr int kChildren = 4;
  constexpr int kRounds = 300;
  std::vector<NamedEvent> done;
  std::vector<std::unique_ptr<Child>> children;
  // Each child gets its own done event, so a timeout names the child that did not finish.
  for (int i = 0; i < kChildren; ++i) {
    done.push_back(NamedEvent::Create(UniqueName("done")));
    children.push_back(std::make_unique<Child>(std::vector<std::string>{
        "count", mutex_name, counter_name, std::to_string(kRounds), done.back().Name()}));
  }
  for (int i = 0; i < kChildren; ++i) ASSERT_EQ(done[i].Wait(30000), WaitResult::Signaled) << "child " << i;

  // The objects exist because the children made them and are still running; the children are
  // killed only at the end.
  NamedMutex mutex = NamedMutex::Open(mutex_name);
  NamedFileMapping counter = NamedFileMapping::Open(counter_name);
  ASSERT_TRUE(mutex && counter) << GetLastErrorText();
  // The counter is read under the mutex, and with exclusion every increment survives: 4 children
  // times 300 rounds gives 1200.
  ASSERT_EQ(mutex.Wait(5000), WaitResult::Signaled);
  EXPECT_EQ(*static_cast<uint64_t*>(counter.Data()), uint64_t{kChildren * kRounds});
  EXPECT_TRUE(mutex.Release());
  for (auto& child : children) child->Kill();
}

TEST(NamedMutex, OutsideProgramUsesItThroughTheDocumentedLayout) {
  NamedMutex mutex = NamedMutex::Create(UniqueName("mutex"));
  ASSERT_TRUE(mutex);
  // Opens the backing shared-memory object directly, as a program without this library would.
  int fd = shm_open(SharedMemoryNameOf(mutex.Name()).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  // The object is 44 bytes with owner-only permissions: the pthread mutex starts at offset 0, and
  // a 32-bit ready word at offset 40 holds 1 once the object is initialised.
  EXPECT_EQ(st.st_size, 44);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  void* base = mmap(nullptr, 44, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(base, MAP_FAILED);
  uint32_t ready = 0;
  std::memcpy(&ready, static_cast<char*>(base) + 40, 4);
  EXPECT_EQ(ready, 1u);
  auto* raw = static_cast<pthread_mutex_t*>(base);

  ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
  // A raw trylock from another thread fails with EBUSY while the test thread owns the mutex, so
  // both views share one lock.
  std::thread([&] { EXPECT_EQ(pthread_mutex_trylock(raw), EBUSY); }).join();
  EXPECT_TRUE(mutex.Release());
  // An outside thread holding it through its own mapping keeps the suite's users out.
  Event locked, done;
  std::thread outside([&] {
    EXPECT_EQ(pthread_mutex_lock(raw), 0);
    locked.Set();
    done.Wait(10000);
    EXPECT_EQ(pthread_mutex_unlock(raw), 0);
  });
  ASSERT_EQ(locked.Wait(10000), WaitResult::Signaled);
  // While the outside thread holds the raw lock Wait(0) times out; after it unlocks, the mutex is
  // acquired normally.
  EXPECT_EQ(mutex.Wait(0), WaitResult::TimedOut);
  done.Set();
  outside.join();
  EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(mutex.Release());
  // The mapping is removed before Close, so the checks below see only what Close leaves.
  munmap(base, 44);

  const std::string name = mutex.Name();
  mutex.Close();
  // Closing the only handle removes the shared-memory object and anything in the runtime folder
  // for this name.
  EXPECT_FALSE(ipc_test::ShmExists(name));
  EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
}
