// Real device nodes: whatever is not a video device is refused with a reason, without hanging and
// without keeping a descriptor open. Format negotiation runs against a fake loopback device.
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
#include "testing/FakeV4l2Device.h"

using namespace platform;

namespace {

// Each open descriptor is one entry in /proc/self/fd, so a descriptor left open by Open shows up
// as one more entry.
std::size_t OpenDescriptors() { return ListDirectory("/proc/self/fd").size(); }

}  // namespace

TEST(V4l2Output, RefusesWhatIsNotAVideoDevice) {
  // A folder named after the process id keeps test processes that run at the same time apart.
  const std::string dir = testing::TempDir() + "v4l2-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteFileAtomic(dir + "/plain", "not a device"));
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

  // The cases cover each refusal in Open: open itself fails (missing path, a folder opened
  // read-write), fstat finds no character device (plain file, FIFO), and VIDIOC_QUERYCAP fails in
  // Attach (/dev/null).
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
  // The count is taken before any Open, so every refusal must close what it opened, including
  // /dev/null, which is opened before it is refused.
  const std::size_t descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    V4l2Output out;
    // Clearing the error first shows that the failed Open itself set the error checked below.
    SetLastError(0);
    EXPECT_FALSE(out.Open(c.path)) << c.path;
    EXPECT_FALSE(out.IsOpen()) << c.path;
    EXPECT_NE(GetLastError(), 0u) << c.path;
    EXPECT_EQ(GetLastErrorText(), c.reason) << c.path;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  std::filesystem::remove_all(dir);
}

// A default-constructed output has no device, so both calls fail with kErrorInvalidHandle before
// any size check.
TEST(V4l2Output, FormatAndFramesNeedAnOpenDevice) {
  V4l2Output out;
  EXPECT_FALSE(out.SetFormat(640, 480, V4l2PixelFormat::Yuyv, 15));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  const uint8_t pixel[3] = {1, 2, 3};
  EXPECT_FALSE(out.WriteFrame(pixel, sizeof pixel));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(out.FrameBytes(), 0u);
}

namespace {

// The fake state is shared with the device, so a test can change the fake's behaviour after
// attaching and can read back what the output sent (formats_set, rates_set, frames).
struct Attached {
  std::shared_ptr<testing_support::FakeV4l2State> state = std::make_shared<testing_support::FakeV4l2State>();
  V4l2Output out;
  Attached() { EXPECT_TRUE(out.Attach(std::make_unique<testing_support::FakeV4l2Device>(state))); }
};

}  // namespace

// The expected numbers at 640x480: YUYV 640*2 = 1280 per line, *480 = 614400; I420 a 640-byte Y
// line, 307200 + 2*320*240 = 460800; RGB24 640*3 = 1920, *480 = 921600.
TEST(V4l2Output, AnnouncesFormatColoursAndFrameRate) {
  struct Case {
    V4l2PixelFormat format;
    uint32_t fourcc, colorspace, quantization, line, frame;
  } cases[] = {
      {V4l2PixelFormat::Yuyv, V4L2_PIX_FMT_YUYV, V4L2_COLORSPACE_SMPTE170M, V4L2_QUANTIZATION_LIM_RANGE, 1280, 614400},
      {V4l2PixelFormat::I420, V4L2_PIX_FMT_YUV420, V4L2_COLORSPACE_SMPTE170M, V4L2_QUANTIZATION_LIM_RANGE, 640, 460800},
      {V4l2PixelFormat::Rgb24, V4L2_PIX_FMT_RGB24, V4L2_COLORSPACE_SRGB, V4L2_QUANTIZATION_FULL_RANGE, 1920, 921600},
  };
  // A fresh Attached for each case keeps exactly one entry in formats_set and rates_set.
  for (const Case& c : cases) {
    Attached a;
    ASSERT_TRUE(a.out.SetFormat(640, 480, c.format, 15)) << GetLastErrorText();
    ASSERT_EQ(a.state->formats_set.size(), 1u);
    const v4l2_pix_format& pix = a.state->formats_set[0].fmt.pix;
    EXPECT_EQ(a.state->formats_set[0].type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    EXPECT_EQ(pix.pixelformat, c.fourcc);
    EXPECT_EQ(pix.field, V4L2_FIELD_NONE);
    EXPECT_EQ(pix.colorspace, c.colorspace);
    EXPECT_EQ(pix.quantization, c.quantization);
    EXPECT_EQ(a.out.Layout().bytes_per_line, c.line);
    EXPECT_EQ(a.out.FrameBytes(), c.frame);
    ASSERT_EQ(a.state->rates_set.size(), 1u);
    EXPECT_EQ(a.state->rates_set[0].type, V4L2_BUF_TYPE_VIDEO_OUTPUT);
    // 15 frames per second is announced as a time per frame of 1/15.
    EXPECT_EQ(a.state->rates_set[0].parm.output.timeperframe.numerator, 1u);
    EXPECT_EQ(a.state->rates_set[0].parm.output.timeperframe.denominator, 15u);
    EXPECT_TRUE(a.out.FrameRateAnnounced());
  }
}

// With line_alignment 64 the fake answers 128 bytes per line for a 100-byte I420 line, and the
// frame is 128*20 + 2*64*10 = 3840 bytes.
TEST(V4l2Output, TakesTheDevicesPaddedLayout) {
  Attached a;
  a.state->line_alignment = 64;
  ASSERT_TRUE(a.out.SetFormat(100, 20, V4l2PixelFormat::I420, 15));
  EXPECT_EQ(a.out.Layout().bytes_per_line, 128u);
  EXPECT_EQ(a.out.FrameBytes(), 128u * 20 + 2 * 64 * 10);
  const std::string frame(a.out.FrameBytes(), 'f');
  EXPECT_TRUE(a.out.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()));
  // A frame one byte short is refused before it reaches the device, so frames holds only the first
  // one.
  EXPECT_FALSE(a.out.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size() - 1));
  ASSERT_EQ(a.state->frames.size(), 1u);
  EXPECT_EQ(a.state->frames[0], frame);
}

TEST(V4l2Output, RefusesWhatTheDeviceWouldNotShowAsAsked) {
  struct Case {
    const char* label;
    void (*setup)(testing_support::FakeV4l2State&);
    int width, height;
    V4l2PixelFormat format;
    const char* reason;
  } cases[] = {
      {"format not taken", [](testing_support::FakeV4l2State& s) { s.pixel_formats = {V4L2_PIX_FMT_BGR24}; }, 640, 480,
       V4l2PixelFormat::Yuyv, "the device does not take YUYV"},
      {"size cut", [](testing_support::FakeV4l2State& s) { s.max_width = 320; }, 640, 480, V4l2PixelFormat::Rgb24,
       "the device changed the size 640x480 to 320x480"},
      {"busy", [](testing_support::FakeV4l2State& s) { s.fails_format = true; }, 640, 480, V4l2PixelFormat::Yuyv,
       "VIDIOC_S_FMT: Device or resource busy"},
      {"odd width for YUYV", [](testing_support::FakeV4l2State&) {}, 641, 480, V4l2PixelFormat::Yuyv,
       "invalid frame size 641x480 for YUYV"},
      {"odd height for I420", [](testing_support::FakeV4l2State&) {}, 640, 479, V4l2PixelFormat::I420,
       "invalid frame size 640x479 for I420"},
      {"no size", [](testing_support::FakeV4l2State&) {}, 0, 480, V4l2PixelFormat::Rgb24,
       "invalid frame size 0x480 for RGB24"},
  };
  // The first three cases fail on the device's answer to VIDIOC_S_FMT; the last three fail on
  // SetFormat's own size checks before any ioctl is made.
  for (const Case& c : cases) {
    Attached a;
    c.setup(*a.state);
    EXPECT_FALSE(a.out.SetFormat(c.width, c.height, c.format, 15)) << c.label;
    EXPECT_EQ(GetLastErrorText(), c.reason) << c.label;
    // SetFormat clears the layout before checking, so after any refusal FrameBytes is 0 and
    // WriteFrame refuses.
    EXPECT_EQ(a.out.FrameBytes(), 0u) << c.label;
    const uint8_t pixel[3] = {1, 2, 3};
    EXPECT_FALSE(a.out.WriteFrame(pixel, sizeof pixel)) << c.label;
  }
}

// When VIDIOC_S_PARM fails, SetFormat still succeeds with the full 640*2*480 = 614400 byte layout.
TEST(V4l2Output, ADeviceWithoutFrameRatesIsStillUsed) {
  Attached a;
  a.state->takes_frame_rate = false;
  EXPECT_TRUE(a.out.SetFormat(640, 480, V4l2PixelFormat::Yuyv, 15));
  EXPECT_FALSE(a.out.FrameRateAnnounced());
  EXPECT_EQ(a.out.FrameBytes(), 614400u);
}

// The capture side leaves out a device while a live process of the suite writes to it. The
// marker is written here by hand for a character device that is not a video device.
TEST(V4l2Output, OwnOutputIsRecognisedOnlyWhileItsWriterLives) {
  // The marker is named after /dev/null's major and minor numbers, the same name MarkerFor builds.
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  const std::string folder = RuntimeFolder() + "/suite-v4l2-outputs";
  std::filesystem::create_directories(folder);
  const std::string marker =
      folder + "/" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev));
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  { std::ofstream(marker) << getpid() << "\n"; }
  EXPECT_TRUE(IsSuiteLoopbackOutput("/dev/null"));
  // /dev/zero has a different device number, so it has a marker name of its own.
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/zero")) << "another device has no marker";
  { std::ofstream(marker) << 0x7ffffff0 << "\n"; }  // no such process
  // kill fails for a process id that no process has, and only EPERM counts as alive.
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  { std::ofstream(marker) << "garbage"; }
  // Text that does not parse as a number fails the stream read.
  EXPECT_FALSE(IsSuiteLoopbackOutput("/dev/null"));
  std::filesystem::remove(marker);
}
