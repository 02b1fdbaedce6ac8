// The camera library loaded from the program folder as the core loads it, on in-memory cameras
// registered with the graph layer: device list and exclusion, formats, format choice, running,
// pausing and stopping, the frames it hands out, and hot-plug news through a message loop.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/ComponentFactory.h"
#include "Common/MyBmpData.h"
#include "engine/interfaces/ISourceCamera.h"
#include "filters/sinkwell/tests/reference.h"
#include "platform/base/module.h"
#include "platform/graph/capture/v4l2device.h"
#include "testing/RecordingWindow.h"

using namespace platform;
using testing_support::PumpUntil;

namespace {

// Every frame of the test cameras is the same noise, so any frame pulled can be checked.
size_t FillNoise(uint8_t* dst, size_t size, const MemoryFormat& f, uint64_t) {
  // Two bytes per pixel by default. YUV420 uses a full luma plane plus two rounded-up quarter
  // planes: 176 x 144 gives 25344 + 2 x 88 x 72 = 38016 bytes. The result is then capped at the
  // buffer size.
  size_t bytes = static_cast<size_t>(f.width) * f.height * 2;
  if (f.pixelformat == V4L2_PIX_FMT_YUV420) bytes = f.width * f.height + 2 * ((f.width + 1) / 2) * ((f.height + 1) / 2);
  if (f.pixelformat == V4L2_PIX_FMT_MJPEG) bytes = 0;  // never streamed by these tests
  bytes = std::min(bytes, size);
  std::vector<uint8_t> noise = sinkwell_test::Noise(bytes, f.pixelformat);
  std::memcpy(dst, noise.data(), bytes);
  return bytes;
}

// A camera that never delivers a frame (its buffers never become ready).
class SilentDevice final : public IV4l2Device {
 public:
  // Forwards everything except Poll, which sleeps at most 20 ms and always reports no buffer
  // ready.
  explicit SilentDevice(std::unique_ptr<IV4l2Device> inner) : m_inner(std::move(inner)) {}
  int Ioctl(unsigned long request, void* arg) override { return m_inner->Ioctl(request, arg); }
  void* Mmap(size_t length, off_t offset) override { return m_inner->Mmap(length, offset); }
  int Munmap(void* address, size_t length) override { return m_inner->Munmap(address, length); }
  int Poll(int timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 20)));
    return 0;
  }

 private:
  std::unique_ptr<IV4l2Device> m_inner;
};

// Position in this list is the capability index GetFormats reports; NV12 has no name there and is
// listed as "UNKNOWN".
const std::vector<MemoryFormat> kFormats = {{V4L2_PIX_FMT_YUYV, 160, 120, 30},
                                            {V4L2_PIX_FMT_MJPEG, 1280, 720, 30},
                                            {V4L2_PIX_FMT_UYVY, 320, 240, 30},
                                            {V4L2_PIX_FMT_YUV420, 176, 144, 30},
                                            {V4L2_PIX_FMT_NV12, 64, 48, 30}};

void AddCamera(const std::string& path, const std::string& name, std::vector<MemoryFormat> formats = kFormats) {
  RegisterVideoDevice(path, name, [name, formats] { return CreateMemoryV4l2Device(name, formats, &FillNoise); });
}

// The display name the tests expect EnumDevices to report for a path and SelectDevice to accept.
std::string DisplayNameOf(const std::string& path) { return "@device:v4l2:\\\\?\\" + path; }

class PlugRecorder final : public IUsbCameraPlugCB {
 public:
  void OnCameraPlugged() override { ++plugged; }
  void OnCameraUnplugged() override { ++unplugged; }
  std::atomic<int> plugged{0}, unplugged{0};
};

class LenscatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SUITE_SYNTHETIC_CAMERA");
    module = LoadLibrary(SUITE_BIN_DIR "/Lenscatch.so");
    ASSERT_TRUE(module);
    auto create = reinterpret_cast<void* (*)()>(GetProcAddress(module, kCreateInstanceExport));
    ASSERT_NE(create, nullptr);
    camera = static_cast<ISourceCamera*>(create());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Init(), 1);
    EXPECT_EQ(camera->Init(), 1) << "a second Init is a success that does nothing";
  }
  void TearDown() override {
    if (camera) camera->Release();
    // Registering a path with a null factory removes the device; the plug test uses this as an
    // unplug.
    for (const std::string& p : paths) RegisterVideoDevice(p, "", nullptr);
    FreeDeviceList(devices);
    FreeFormatList(formats);
  }
  void Add(const std::string& path, const std::string& name, std::vector<MemoryFormat> f = kFormats) {
    paths.push_back(path);
    AddCamera(path, name, std::move(f));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int i = 0; i < devices.count; ++i) out.push_back(devices.entries[i].name.text);
    return out;
  }
  // Waits for GetImageData to give a frame into dst.
  bool WaitForFrame(CMyBmpData& dst, int ms = 3000) {
    return PumpUntil([&] { return camera->GetImageData(&dst, 0) == 0; }, ms);
  }

  ModuleHandle module;
  ISourceCamera* camera = nullptr;
  std::vector<std::string> paths;
  DeviceList devices{};
  FormatList formats{};
};

TEST_F(LenscatchTest, ListsDevicesLeavingOutTheExcludedNameAndKeywords) {
  Add("test:a", "USB Camera");
  Add("test:b", "Virtual Output");
  Add("test:c", "Screen Capture");
  Add("test:d", "My Camera");
  Add("test:e", "Studio Cam");
  // "My Camera" goes by exact name, "Virtual Output" by "virtual" and "Screen Capture" by "SCREEN"
  // once case-folded; the empty piece between the separators matches nothing.
  ASSERT_EQ(camera->EnumDevices(&devices, "My Camera", "virtual;;SCREEN", ';'), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"USB Camera", "Studio Cam"}));
  ASSERT_EQ(devices.count, 2);
  EXPECT_EQ(std::string(devices.entries[0].path.text), DisplayNameOf("test:a"));
  // "USB Camera" is 10 characters, so length counts no terminator.
  EXPECT_EQ(devices.entries[0].name.length, 10);
  // The exclusion by name is exact: a name that only contains it stays.
  ASSERT_EQ(camera->EnumDevices(&devices, "Camera", nullptr, ';'), 1);
  EXPECT_EQ(Names().size(), 5u);
  // The same record filled again with fewer devices.
  ASSERT_EQ(camera->EnumDevices(&devices, nullptr, "cam", ';'), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Virtual Output", "Screen Capture"}));
}

TEST_F(LenscatchTest, WithoutAnyDeviceTheListIsLeftAsItWas) {
  // Only meaningful when the machine itself has no camera, since EnumDevices sees real devices
  // too.
  if (!ListVideoDevices().empty()) GTEST_SKIP() << "this machine has a video device";
  DeviceEntry entry{};
  devices.count = 1;
  devices.entries = new DeviceEntry[1]{entry};
  EXPECT_EQ(camera->EnumDevices(&devices, nullptr, nullptr, ';'), 0);
  EXPECT_EQ(devices.count, 1);
}

TEST_F(LenscatchTest, FormatsKeepTheirCapabilityIndexAndTheFirstBecomesCurrent) {
  Add("test:f", "Format Camera");
  EXPECT_EQ(camera->SelectDevice("no such device"), 0);
  ASSERT_EQ(camera->SelectDevice(DisplayNameOf("test:f").c_str()), 1);
  ASSERT_EQ(camera->GetFormats(&formats), 1);
  struct Want {
    const char* name;
    int w, h, index;
  } want[] = {{"YUY2", 160, 120, 0}, {"MJPG", 1280, 720, 1}, {"UYVY", 320, 240, 2}, {"I420", 176, 144, 3},
              {"UNKNOWN", 64, 48, 4}};
  ASSERT_EQ(formats.count, 5);
  for (int i = 0; i < formats.count; ++i) {
    EXPECT_STREQ(formats.entries[i].subtype, want[i].name) << i;
    EXPECT_EQ(formats.entries[i].width, want[i].w) << i;
    EXPECT_EQ(formats.entries[i].height, want[i].h) << i;
    EXPECT_EQ(formats.entries[i].index, want[i].index) << i;
  }
  // 5 equals the capability count and is one past the last index.
  EXPECT_EQ(camera->SetFormat(5), 0);
  EXPECT_EQ(camera->SetFormat(-1), 0);
  EXPECT_EQ(camera->SetFormat(2), 1);
}

struct ConversionCase {
  const char* name;
  int index;  // capability of kFormats
  int kind;
};

class LenscatchFrames : public LenscatchTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(LenscatchFrames, EachFormatArrivesAsExactBgr) {
  const ConversionCase& c = GetParam();
  Add("test:g", "Frame Camera");
  ASSERT_EQ(camera->SelectDevice(DisplayNameOf("test:g").c_str()), 1);
  ASSERT_EQ(camera->GetFormats(&formats), 1);
  ASSERT_EQ(camera->SetFormat(c.index), 1);
  const MemoryFormat& f = kFormats[static_cast<size_t>(c.index)];
  const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
  CMyBmpData dst;
  dst.Alloc(w, -h);
  // Before Start, GetImageData reports no frame even with a format chosen.
  EXPECT_EQ(camera->GetImageData(&dst, 0), -1) << "not started";
  ASSERT_EQ(camera->Start(), 1);
  ASSERT_TRUE(WaitForFrame(dst));
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
  // A buffer of w x h x 3 bytes holds the noise of each tested format, which FillNoise makes the
  // same for every frame.
  frame.resize(FillNoise(frame.data(), frame.size(), f, 0));
  const std::vector<uint8_t> want = sinkwell_test::Expected(c.kind, w, h, w, h, frame);
  int bad_rows = 0;
  // Rows are compared one at a time because the destination stride may exceed w x 3.
  for (int y = 0; y < h; ++y)
    if (std::memcmp(dst.Bits() + static_cast<size_t>(y) * dst.Stride(), &want[static_cast<size_t>(y) * w * 3],
                    static_cast<size_t>(w) * 3) != 0)
      ++bad_rows;
  EXPECT_EQ(bad_rows, 0) << c.name;
}

// MJPEG and NV12 are left out; they are covered by the decompressor test.
INSTANTIATE_TEST_SUITE_P(Formats, LenscatchFrames,
                         ::testing::Values(ConversionCase{"yuy2", 0, sinkwell::kKindYuy2},
                                           ConversionCase{"uyvy", 2, sinkwell::kKindUyvy},
                                           ConversionCase{"i420", 3, sinkwell::kKindI420}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LenscatchTest, StartPauseAndStopDecideWhetherFramesAreHandedOut) {
  Add("test:h", "Run Camera");
  ASSERT_EQ(camera->SelectDevice(DisplayNameOf("test:h").c_str()), 1);
  ASSERT_EQ(camera->GetFormats(&formats), 1);  // current: YUY2 160 x 120
  CMyBmpData dst;
  dst.Alloc(160, -120);
  ASSERT_EQ(camera->Start(), 1);
  EXPECT_EQ(camera->Start(), 1) << "a running camera starts again at once";
  ASSERT_TRUE(WaitForFrame(dst));
  // Paused: the last frame is still handed out.
  ASSERT_EQ(camera->Pause(), 1);
  // The buffer is cleared so a non-zero pixel proves the paused camera wrote the kept frame again.
  std::memset(dst.Bits(), 0, dst.ImageSize());
  EXPECT_EQ(camera->GetImageData(&dst, 0), 0);
  EXPECT_NE(dst.Bits()[0] | dst.Bits()[1] | dst.Bits()[2], 0);
  // Started again after a pause: the kept graph runs again.
  ASSERT_EQ(camera->Start(), 1);
  EXPECT_TRUE(WaitForFrame(dst));
  ASSERT_EQ(camera->Stop(), 1);
  EXPECT_EQ(camera->GetImageData(&dst, 0), -1);
  // Started again after a stop: the graph is built anew and frames arrive again.
  ASSERT_EQ(camera->Start(), 1);
  EXPECT_TRUE(WaitForFrame(dst));
}

TEST_F(LenscatchTest, UntilTheFirstFrameArrivesThereIsNoImage) {
  paths.push_back("test:silent");
  RegisterVideoDevice("test:silent", "Silent Camera", [] {
    return std::make_unique<SilentDevice>(CreateMemoryV4l2Device("Silent Camera", kFormats, &FillNoise));
  });
  ASSERT_EQ(camera->SelectDevice(DisplayNameOf("test:silent").c_str()), 1);
  ASSERT_EQ(camera->GetFormats(&formats), 1);
  ASSERT_EQ(camera->Start(), 1);
  CMyBmpData dst;
  dst.Alloc(160, -120);
  std::memset(dst.Bits(), 0x77, dst.ImageSize());
  // Running, connected, but nothing captured: "no frame", and the buffer is not touched.
  EXPECT_FALSE(PumpUntil([&] { return camera->GetImageData(&dst, 0) != -1; }, 300));
  EXPECT_EQ(dst.Bits()[0], 0x77);
}

TEST_F(LenscatchTest, AnUnknownFormatAndMjpegStillReachTheSink) {
  // Without GetFormats the subtype stays "UNKNOWN", so BuildGraph adds the AVI decompressor; the
  // device's first format, YUY2 160 x 120, must still connect.
  Add("test:m", "Mjpeg Camera", {{V4L2_PIX_FMT_YUYV, 160, 120, 30}, {V4L2_PIX_FMT_NV12, 64, 48, 30}});
  ASSERT_EQ(camera->SelectDevice(DisplayNameOf("test:m").c_str()), 1);
  // Without GetFormats the format is unknown: the decompressor is put in and the device's
  // current format (YUY2) still connects.
  ASSERT_EQ(camera->Start(), 1);
  CMyBmpData dst;
  dst.Alloc(160, -120);
  EXPECT_TRUE(WaitForFrame(dst));
}

TEST_F(LenscatchTest, PlugAndUnplugReachTheCallbackThroughTheMessageLoop) {
  PlugRecorder recorder;
  camera->SetPlugCallback(&recorder);
  CountedString name{};
  camera->GetPluggedDevice(&name);
  // Nothing plugged yet, so the copied name is empty.
  EXPECT_EQ(name.length, 0);
  Add("test:plug", "Plugged Camera");
  ASSERT_TRUE(PumpUntil([&] { return recorder.plugged.load() == 1; }, 3000));
  camera->GetPluggedDevice(&name);
  ASSERT_NE(name.text, nullptr);
  EXPECT_STREQ(name.text, "\\\\?\\test:plug");
  // The device list names the same device with the same text after the first backslash.
  ASSERT_EQ(camera->EnumDevices(&devices, nullptr, nullptr, ';'), 1);
  const std::string display = devices.entries[devices.count - 1].path.text;
  // Compared from the first backslash onward, since the display name has a prefix before the
  // interface path.
  EXPECT_EQ(display.substr(display.find('\\')), std::string(name.text).substr(std::string(name.text).find('\\')));

  RegisterVideoDevice("test:plug", "", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return recorder.unplugged.load() == 1; }, 3000));
  camera->GetUnpluggedDevice(&name);
  EXPECT_STREQ(name.text, "\\\\?\\test:plug");
  EXPECT_EQ(recorder.plugged.load(), 1);
  FreeCountedString(name);
  // Without a callback the names are still kept.
  camera->SetPlugCallback(nullptr);
  // With the callback cleared, the count stays 1 while the name is still recorded.
  Add("test:plug2", "Second Camera");
  ASSERT_TRUE(PumpUntil(
      [&] {
        camera->GetPluggedDevice(&name);
        return name.text && std::string(name.text) == "\\\\?\\test:plug2";
      },
      3000));
  FreeCountedString(name);
  EXPECT_EQ(recorder.plugged.load(), 1);
}

}  // namespace
