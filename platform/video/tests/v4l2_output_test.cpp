// Without a loopback device only the refusals can be seen: whatever is not a video device is
// refused with a reason, without hanging and without keeping a descriptor open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/video/v4l2_output.h"

using namespace platform;

namespace {

std::size_t OpenDescriptors() { return ListDirectory("/proc/self/fd").size(); }

}  // namespace

TEST(V4l2Output, RefusesWhatIsNotAVideoDevice) {
  const std::string dir = testing::TempDir() + "v4l2-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteFileAtomic(dir + "/plain", "not a device"));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir + "/missing", "No such file or directory"},
      {dir + "/plain", "not a video device (not a character device)"},
      {dir + "/fifo", "not a video device (not a character device)"},  // and no hang on open
      {dir, "Is a directory"},
      {"/dev/null", "not a video device (VIDIOC_QUERYCAP: Inappropriate ioctl for device)"},
  };
  const std::size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    V4l2Output out;
    SetLastError(0);
    EXPECT_FALSE(out.Open(c.path)) << c.path;
    EXPECT_FALSE(out.IsOpen()) << c.path;
    EXPECT_NE(GetLastError(), 0u) << c.path;
    EXPECT_EQ(GetLastErrorText(), c.reason) << c.path;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  std::filesystem::remove_all(dir);
}

TEST(V4l2Output, FormatAndFramesNeedAnOpenDevice) {
  V4l2Output out;
  EXPECT_FALSE(out.SetFormat(640, 480));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  const uint8_t pixel[3] = {1, 2, 3};
  EXPECT_FALSE(out.WriteFrame(pixel, sizeof pixel));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(out.FrameBytes(), 0u);
}

// The capture side leaves out a device while a live process of the suite writes to it. The
// marker is written here by hand for a character device that is not a video device.
TEST(V4l2Output, OwnOutputIsRecognisedOnlyWhileItsWriterLives) {
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  const std::string folder = RuntimeFolder() + "/suite-v4l2-outputs";
  std::filesystem::create_directories(folder);
  const std::string marker =
      folder + "/" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev));
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  { std::ofstream(marker) << getpid() << "\n"; }
  EXPECT_TRUE(IsSuiteLoopbackOutput("/dev/null"));
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/zero")) << "another device has no marker";
  { std::ofstream(marker) << 0x7ffffff0 << "\n"; }  // no such process
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  { std::ofstream(marker) << "garbage"; }
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  std::filesystem::remove(marker);
}
