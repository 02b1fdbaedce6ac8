/*
 * Checks that an instance lock admits one holder at a time, both within this process and against
 * helper children, that it is freed when its holder is killed, and that names which are not plain
 * file names are refused. The hold-instance child exits 3 when its TryAcquire is refused.
 */
#include "platform/ipc/instance_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/error.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::Child;
using ipc_test::UniqueName;

namespace {

// Polls up to 2000 times, 1 ms apart, for the child's name.instance file in the runtime folder,
// and returns false if it never shows up.
bool LockFileAppeared(const std::string& name) {
  const std::string path = JoinPath(RuntimeFolder(), name + ".instance");
  for (int i = 0; i < 2000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(InstanceLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  const std::string name = UniqueName("instance");
  InstanceLock first;
  ASSERT_TRUE(first.TryAcquire(name));
  // Exit 3 means the child was refused, so the lock excludes other processes and not only other
  // objects in this one.
  EXPECT_EQ(Child({"hold-instance", name, "0"}).Wait(), 3);
  InstanceLock second;
  EXPECT_FALSE(second.TryAcquire(name));
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  first.Release();
  EXPECT_TRUE(second.TryAcquire(name));
  // After the lock passes to the second holder, a child is still refused: the Release left no gap
  // that a child could take.
  EXPECT_EQ(Child({"hold-instance", name, "0"}).Wait(), 3);
}

// A holder that is killed never keeps the next one out.
TEST(InstanceLock, AKilledHolderReleasesIt) {
  const std::string name = UniqueName("instance");
  Child holder({"hold-instance", name, "60000"});
  ASSERT_TRUE(LockFileAppeared(name));
  InstanceLock lock;
  bool refused = false;
  // Until the child really holds the lock, our TryAcquire can win; each win is released at once so
  // the child is not kept out.
  for (int i = 0; i < 2000 && !refused; ++i) {
    refused = !lock.TryAcquire(name);
    if (!refused) {
      lock.Release();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(refused);
  // SIGKILL runs no exit handler, so the next acquire succeeds only because the holder's death
  // frees the lock.
  holder.Kill();
  EXPECT_TRUE(lock.TryAcquire(name));
}

TEST(InstanceLock, RefusesNamesThatAreNotPlainFileNames) {
  InstanceLock lock;
  for (const char* bad : {"", "a/b", ".", ".."}) {
    EXPECT_FALSE(lock.TryAcquire(bad)) << bad;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  }
}

}  // namespace
