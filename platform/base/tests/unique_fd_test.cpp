// The owners of descriptors and mappings: each closes or unmaps exactly once, on every path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/unique_fd.h"

using platform::SharedMapping;
using platform::UniqueFd;

namespace {

// F_GETFD fails with -1 once the number is no longer an open descriptor, so this reads only
// whether the descriptor table still holds it.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// memfd_create gives an anonymous in-memory file, so the tests need no path on disk; a negative
// result means the call failed.
int NewFd() { return memfd_create("unique-fd-test", MFD_CLOEXEC); }

}  // namespace

TEST(UniqueFd, ClosesOnceWhateverWayItIsLetGo) {
  int raw = NewFd();
  ASSERT_GE(raw, 0);
  {
    UniqueFd fd(raw);
    EXPECT_TRUE(fd.Valid());
    EXPECT_EQ(fd.Get(), raw);
  }
  EXPECT_FALSE(IsOpen(raw)) << "closed by the destructor";

  raw = NewFd();
  UniqueFd a(raw);
  UniqueFd b(std::move(a));
  // The moved-from owner holds -1, so its destructor closes nothing.
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(b.Get(), raw);
  UniqueFd c;
  c = std::move(b);
  EXPECT_TRUE(IsOpen(raw)) << "moving hands the descriptor over without closing it";
  const int other = NewFd();
  // Reset with a different number closes the old one first; passing the same number would keep it
  // open.
  c.Reset(other);
  EXPECT_FALSE(IsOpen(raw)) << "Reset closes the old descriptor";
  EXPECT_TRUE(IsOpen(other));
  const int released = c.Release();
  EXPECT_EQ(released, other);
  EXPECT_FALSE(c.Valid());
  EXPECT_TRUE(IsOpen(other)) << "Release gives it up open";
  // After Release the test owns the descriptor and closes it itself.
  close(other);
}

TEST(UniqueFd, ClosingKeepsTheErrorOfTheFailureBeingReported) {
  UniqueFd fd(NewFd());
  // errno is set before Reset to check that the close inside Reset puts the caller's pending error
  // back.
  errno = ENOENT;
  fd.Reset();
  EXPECT_EQ(errno, ENOENT);
}

TEST(SharedMapping, TwoMappingsOfOneObjectShareTheirBytesAndUnmapOnce) {
  UniqueFd fd(NewFd());
  ASSERT_TRUE(fd.Valid());
  // A fresh memfd has size 0, so it is grown to 4096 bytes to give the mappings real pages to
  // write and read.
  ASSERT_EQ(ftruncate(fd.Get(), 4096), 0);
  SharedMapping first = SharedMapping::Map(fd.Get(), 4096);
  SharedMapping second = SharedMapping::Map(fd.Get(), 4096);
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(second.Valid());
  // Two Map calls give two addresses over the same pages; with MAP_SHARED the bytes written
  // through one show through the other.
  EXPECT_NE(first.Data(), second.Data());
  std::memcpy(first.Data(), "shared", 7);
  EXPECT_STREQ(static_cast<const char*>(second.Data()), "shared");

  void* address = first.Data();
  SharedMapping moved = std::move(first);
  EXPECT_FALSE(first.Valid());
  EXPECT_EQ(moved.Data(), address);
  EXPECT_EQ(moved.Size(), 4096u);
  moved.Reset();
  EXPECT_FALSE(moved.Valid());
  // The address is no longer mapped: mincore refuses it.
  unsigned char resident = 0;
  // mincore fails with ENOMEM on a range that is not mapped, which shows that Reset unmapped it.
  EXPECT_EQ(mincore(address, 4096, &resident), -1);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(SharedMapping, FailsWithTheReasonAndHoldsNothing) {
  // A negative descriptor is turned away before mmap, with EINVAL.
  SharedMapping none = SharedMapping::Map(-1, 4096);
  EXPECT_FALSE(none.Valid());
  EXPECT_EQ(errno, EINVAL);
  UniqueFd fd(NewFd());
  SharedMapping empty = SharedMapping::Map(fd.Get(), 0);
  EXPECT_FALSE(empty.Valid());
  UniqueFd read_only(open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
  // mmap refuses a writable shared mapping of this read-only descriptor, and the result holds
  // neither an address nor a size.
  SharedMapping refused = SharedMapping::Map(read_only.Get(), 4096);
  EXPECT_FALSE(refused.Valid());
  EXPECT_EQ(refused.Size(), 0u);
}
