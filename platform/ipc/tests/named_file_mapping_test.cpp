/*
 * Tests named shared-memory blocks across this process and helper children. A block lives as long
 * as any handle holds it, and a fresh one starts zeroed. A block whose creator was killed counts
 * as gone. The tests also cover size checks, moves, many processes creating and closing at once,
 * openers under another runtime folder, and the sole-writer claim. Children report through exit
 * codes: expect-mapping exits 0 on matching text, 1 on other text and 3 when it cannot open. A
 * ready/release event pair keeps a child holding a block for exactly as long as a test needs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/error.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/shared_object.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::Child;
using ipc_test::UniqueName;

namespace {

// Reads exactly length bytes from the start of the block, so length must stay within Size().
std::string Text(const NamedFileMapping& map, std::size_t length) {
  return std::string(static_cast<const char*>(map.Data()), length);
}

bool AllZero(const NamedFileMapping& map) {
  const auto* bytes = static_cast<const unsigned char*>(map.Data());
  return std::all_of(bytes, bytes + map.Size(), [](unsigned char b) { return b == 0; });
}

// Writes no terminator, so Text must be given the exact length.
void Put(NamedFileMapping& map, const std::string& text) { std::memcpy(map.Data(), text.data(), text.size()); }

}  // namespace

TEST(NamedFileMapping, ReaderKeepsItAliveAndItStartsZeroedOnceEveryoneLetGo) {
  const std::string name = UniqueName("map");
  NamedFileMapping map = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(map) << GetLastErrorText();
  EXPECT_FALSE(map.AlreadyExisted());
  ASSERT_EQ(map.Size(), 4096u);
  EXPECT_TRUE(AllZero(map));
  Put(map, "kept by the reader");

  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  NamedEvent release = NamedEvent::Create(UniqueName("release"));
  Child reader({"keep-mapping", name, ready.Name(), release.Name()});
  // Waiting for ready makes sure the reader has opened the block before the creator closes it.
  ASSERT_EQ(ready.Wait(10000), WaitResult::Signaled);
  map.Close();

  // The creator is gone; the reader alone holds the block, content and all.
  NamedFileMapping again = NamedFileMapping::Open(name);
  ASSERT_TRUE(again) << GetLastErrorText();
  EXPECT_TRUE(again.AlreadyExisted());
  EXPECT_EQ(again.Size(), 4096u);
  // 18 is the length of the text Put above; it reads back through a new handle while only the
  // child holds the block.
  EXPECT_EQ(Text(again, 18), "kept by the reader");
  again.Close();

  release.Set();
  EXPECT_EQ(reader.Wait(), 0);
  // Once the reader, the last holder, has exited, the /dev/shm entry is gone and Open fails with
  // kErrorFileNotFound.
  EXPECT_FALSE(ipc_test::ShmExists(name));
  EXPECT_FALSE(NamedFileMapping::Open(name));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  NamedFileMapping fresh = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh.AlreadyExisted());
  // A Create that found nothing leaves the last error at 0, while one that opened an existing
  // block reports kErrorAlreadyExists, as the next test checks.
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_TRUE(AllZero(fresh));
}

TEST(NamedFileMapping, DataWrittenByOneProcessIsReadByTheOther) {
  const std::string name = UniqueName("map");
  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  NamedEvent release = NamedEvent::Create(UniqueName("release"));
  Child writer({"write-mapping", name, "1036824", "written by the child", ready.Name(), release.Name()});
  ASSERT_EQ(ready.Wait(10000), WaitResult::Signaled);

  // Passes the same size as the child because an existing block of another size is refused.
  NamedFileMapping map = NamedFileMapping::Create(name, 1036824);
  ASSERT_TRUE(map) << GetLastErrorText();
  EXPECT_TRUE(map.AlreadyExisted());
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(Text(map, 20), "written by the child");

  Put(map, "and answered by the test");
  EXPECT_EQ(Child({"expect-mapping", name, "and answered by the test"}).Wait(), 0);
  // Other text makes the child exit 1, so the matching case above is a real comparison.
  EXPECT_EQ(Child({"expect-mapping", name, "something else"}).Wait(), 1);
  release.Set();
  EXPECT_EQ(writer.Wait(), 0);
}

TEST(NamedFileMapping, CreatorThatDiedLeavesNothingForTheNextCreator) {
  const std::string name = UniqueName("map");
  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  NamedEvent release = NamedEvent::Create(UniqueName("release"));
  Child writer({"write-mapping", name, "4096", "stale content", ready.Name(), release.Name()});
  ASSERT_EQ(ready.Wait(10000), WaitResult::Signaled);
  // Child::Wait reports a killed child as 128 plus the signal number.
  EXPECT_EQ(writer.Kill(), 128 + SIGKILL);
  ASSERT_TRUE(ipc_test::ShmExists(name)) << "a killed process cannot remove what it created";

  EXPECT_FALSE(NamedFileMapping::Open(name)) << "nobody holds it any more";
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // The block left by the killed creator is replaced: the new one did not exist before and holds
  // zeros, not "stale content".
  NamedFileMapping fresh = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh.AlreadyExisted());
  EXPECT_TRUE(AllZero(fresh));
  fresh.Close();
  // Closing the only handle removes the /dev/shm entry and leaves nothing named after the block in
  // the runtime folder.
  EXPECT_FALSE(ipc_test::ShmExists(name));
  EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
}

TEST(NamedFileMapping, ExistingBlockOfAnotherSizeIsRefused) {
  const std::string name = UniqueName("map");
  NamedFileMapping map = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(map);
  Put(map, "original");
  // Sizes both below and above the existing 4096 are refused, and the error text must name both
  // the existing and the asked size.
  for (std::size_t other : {std::size_t{4095}, std::size_t{8192}}) {
    NamedFileMapping wrong = NamedFileMapping::Create(name, other);
    EXPECT_FALSE(wrong) << other;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_NE(GetLastErrorText().find("4096"), std::string::npos) << GetLastErrorText();
    EXPECT_NE(GetLastErrorText().find(std::to_string(other)), std::string::npos) << GetLastErrorText();
  }
  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  // The child asks for 100 bytes, so its Create fails and write-mapping exits 3 before it touches
  // either event, which is why one event can serve as both.
  EXPECT_EQ(Child({"write-mapping", name, "100", "x", ready.Name(), ready.Name()}).Wait(), 3);
  EXPECT_EQ(Text(map, 8), "original");
  NamedFileMapping opened = NamedFileMapping::Open(name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.Size(), 4096u);
}

TEST(NamedFileMapping, SizesOutsideTheLimitsAreRefused) {
  // Zero, one past kMaxObjectSize and SIZE_MAX are all refused before any /dev/shm entry is made.
  for (std::size_t size : {std::size_t{0}, ipc_detail::kMaxObjectSize + 1, SIZE_MAX}) {
    const std::string name = UniqueName("map");
    NamedFileMapping map = NamedFileMapping::Create(name, size);
    EXPECT_FALSE(map) << size;
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter) << size;
    EXPECT_NE(GetLastErrorText().find("size"), std::string::npos) << GetLastErrorText();
    EXPECT_FALSE(ipc_test::ShmExists(name));
  }
}

TEST(NamedFileMapping, MovedHandleKeepsTheBlockAndTheMovedFromOneIsEmpty) {
  const std::string name = UniqueName("map");
  NamedFileMapping first = NamedFileMapping::Create(name, 64);
  ASSERT_TRUE(first);
  Put(first, "moved");
  NamedFileMapping second = std::move(first);
  // The moved-from handle is empty with a null Data, and the Close on it leaves the block that
  // second now holds untouched.
  EXPECT_FALSE(first);
  EXPECT_EQ(first.Data(), nullptr);
  first.Close();
  ASSERT_TRUE(second);
  EXPECT_EQ(Text(second, 5), "moved");
  EXPECT_EQ(Child({"expect-mapping", name, "moved"}).Wait(), 0);

  NamedFileMapping third = NamedFileMapping::Create(UniqueName("map"), 64);
  const std::string third_name = third.Name();
  // third was the only holder of its own block, so the move assignment removes that block's
  // /dev/shm entry.
  third = std::move(second);  // lets go of the block it held
  EXPECT_FALSE(ipc_test::ShmExists(third_name));
  EXPECT_EQ(Text(third, 5), "moved");
}

TEST(NamedFileMapping, SecondHandleInTheSameProcessKeepsItAlive) {
  const std::string name = UniqueName("map");
  NamedFileMapping first = NamedFileMapping::Create(name, 64);
  NamedFileMapping second = NamedFileMapping::Open(name);
  ASSERT_TRUE(first && second);
  Put(first, "still here");
  // first wrote the text, yet second keeps the block and its content alive after first closes.
  first.Close();
  EXPECT_TRUE(ipc_test::ShmExists(name));
  EXPECT_EQ(Child({"expect-mapping", name, "still here"}).Wait(), 0);
  second.Close();
  EXPECT_FALSE(ipc_test::ShmExists(name));
  EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
}

TEST(NamedFileMapping, ProcessesOpeningAndClosingAtOnceNeverSplitIt) {
  // Each round a child creates-or-opens the block and lets it go again, so it is removed and
  // made anew many times while others are opening it. Exit codes of the churn command: 5 a new
  // block was not zeroed, 6 two different blocks were alive under one name.
  constexpr int kChildren = 4;
  const std::string name = UniqueName("churn");
  // One counter word plus one slot per child: 8 × (1 + 4) = 40 bytes, which Churn reads back as 40
  // / 8 − 1 = 4 slots.
  NamedFileMapping census = NamedFileMapping::Create(UniqueName("census"), sizeof(uint64_t) * (1 + kChildren));
  ASSERT_TRUE(census);
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kChildren; ++i)
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{"churn", name, census.Name(), "1000", std::to_string(i)}));
  for (int i = 0; i < kChildren; ++i) EXPECT_EQ(children[i]->Wait(), 0) << "child " << i;
  // Word 0 counts fresh creations, so a value above 1 shows the block was removed and made again
  // at least once.
  const uint64_t generations = *static_cast<uint64_t*>(census.Data());
  EXPECT_GT(generations, 1u) << "the block was never removed and made anew";
  // After every child has exited, no holder is left and the churned block is gone.
  EXPECT_FALSE(ipc_test::ShmExists(name));
  EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
}

// Who holds a block is known from the block itself: an opener whose runtime folder differs (another
// login session, a program started from the desktop beside one from a terminal) finds the live
// block, and neither removes nor replaces it when it lets go.
TEST(NamedFileMapping, AnOpenerWithAnotherRuntimeFolderSharesTheLiveBlock) {
  const std::string name = UniqueName("map");
  NamedFileMapping map = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(map);
  Put(map, "first engine");
  const std::string other_folder = ipc_test::PrivateRuntimeFolder() + "-other";
  // mkdir returns 0 only when the folder did not exist yet, so the children get a runtime folder
  // of their own.
  ASSERT_EQ(mkdir(other_folder.c_str(), 0700), 0);
  {
    // Children spawned in this scope inherit the other XDG_RUNTIME_DIR through environ.
    ipc_test::ScopedRuntimeFolder other(other_folder);
    EXPECT_EQ(Child({"expect-mapping", name, "first engine"}).Wait(), 0);
    // create-and-expect exits 0 only when the block already existed and holds the text, so the
    // child joined the live block instead of making its own.
    EXPECT_EQ(Child({"create-and-expect", name, "4096", "first engine"}).Wait(), 0);
  }
  rmdir(other_folder.c_str());
  // The children under the other folder have closed, yet the block and its content remain because
  // this process still holds it.
  EXPECT_TRUE(ipc_test::ShmExists(name));
  EXPECT_EQ(Text(map, 12), "first engine");
  EXPECT_EQ(Child({"expect-mapping", name, "first engine"}).Wait(), 0);
}

// One writer at a time, whichever processes ask; the claim goes with its holder, however it ends.
TEST(NamedFileMapping, OneSoleWriterAtATimeAndAKilledWriterFreesTheClaim) {
  const std::string name = UniqueName("writer");
  NamedEvent ready = NamedEvent::Create(UniqueName("ready"));
  NamedEvent release = NamedEvent::Create(UniqueName("release"));
  Child writer({"claim-writer", name, ready.Name(), release.Name()});
  ASSERT_EQ(ready.Wait(10000), WaitResult::Signaled);

  // This Create opens the block the child made, since the child signalled ready after claiming.
  NamedFileMapping map = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(map);
  int holder = -1;
  EXPECT_FALSE(map.ClaimSoleWriter(&holder));
  EXPECT_EQ(GetLastError(), kErrorBusy);
  // A refused claim reports the current writer's process id both through the out parameter and in
  // the error text.
  EXPECT_EQ(holder, writer.Pid());
  EXPECT_NE(GetLastErrorText().find("process " + std::to_string(writer.Pid())), std::string::npos)
      << GetLastErrorText();
  // A second handle of this process is another writer too, and refused alike.
  NamedFileMapping again = NamedFileMapping::Open(name);
  EXPECT_FALSE(again.ClaimSoleWriter());

  EXPECT_EQ(writer.Kill(), 128 + SIGKILL);
  // After SIGKILL the claim succeeds, so it does not outlive the process that held it.
  ASSERT_TRUE(map.ClaimSoleWriter(&holder)) << GetLastErrorText();
  EXPECT_TRUE(map.ClaimSoleWriter()) << "claiming again through the holder's handle";
  // The other handle stays refused, and the reported holder is now this process.
  EXPECT_FALSE(again.ClaimSoleWriter(&holder));
  EXPECT_EQ(holder, static_cast<int>(getpid()));
  // Exit code 5: the claim was refused.
  EXPECT_EQ(Child({"claim-writer", name, ready.Name(), release.Name()}).Wait(), 5);
  map.Close();
  // Once map is closed, a fresh child's claim succeeds; it signals ready, then exits 0 after
  // release.
  Child next({"claim-writer", name, ready.Name(), release.Name()});
  EXPECT_EQ(ready.Wait(10000), WaitResult::Signaled);
  release.Set();
  EXPECT_EQ(next.Wait(), 0);
}
