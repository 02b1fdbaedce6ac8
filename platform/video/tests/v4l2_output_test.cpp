// Without a loopback device only the refusals can be seen: whatever is not a video device is
// refused with a reason, without hanging and without keeping a descriptor open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
