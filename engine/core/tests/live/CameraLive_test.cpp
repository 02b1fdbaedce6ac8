// The synthetic camera through the real camera library, frame sink and engine, run by vcamctl and
// read by vcamview from a third process: the frames are the camera's pattern converted exactly,
// the vertical stretch moves exactly the rows it should, and the whitening changes exactly the
// pixels it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <linux/videodev2.h>

#include "Common/MyBmpData.h"
#include "app/vcamctl/VcamctlCamera.h"
#include "engine/core/tests/PipelineTestSupport.h"
#include "platform/graph/capture/v4l2device.h"
#include "testing/RecordingWindow.h"
#include "filters/sinkwell/tests/reference.h"
#include "testing/ChildProcess.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFileText;

constexpr int kW = 640, kH = 480;

// The synthetic camera's YUY2 frame `index` (640 x 480), as the camera describes it: eight
// vertical bars moving one pixel per frame, and the frame number as 20 blocks (bit i in block i,
// 16 pixels wide) on rows 16..47.
std::vector<uint8_t> SyntheticYuy2(uint64_t index) {
  static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                      {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 2) {
      const uint8_t* c = kBars[((x + index) % kW) * 8 / kW];
      const bool band = y >= 16 && y < 48 && x < 320;
      const uint8_t luma = band ? (((index >> (x / 16)) & 1) ? 235 : 16) : c[0];
      uint8_t* p = &f[(static_cast<size_t>(y) * kW + x) * 2];
      p[0] = p[2] = luma;
      p[1] = band ? 128 : c[1];
      p[3] = band ? 128 : c[2];
    }
  return f;
}

// The frame number shown by the blocks of a picture (a block is set when it is bright).
uint64_t FrameNumber(const Picture& p, int row) {
  uint64_t n = 0;
  for (int bit = 0; bit < 20; ++bit)
    if (p.At(bit * 16 + 8, row).g > 128) n |= uint64_t{1} << bit;
  return n;
}

Picture Converted(uint64_t index) {
  Picture p;
  p.width = kW;
  p.height = kH;
  p.bgr = sinkwell_test::Expected(sinkwell::kKindYuy2, kW, kH, kW, kH, SyntheticYuy2(index));
  return p;
}

bool RowsEqual(const Picture& p, int a, int b, int x_end) {
  for (int x = 0; x < x_end; ++x) {
    const Bgr u = p.At(x, a), v = p.At(x, b);
    if (std::abs(u.b - v.b) > 12 || std::abs(u.g - v.g) > 12 || std::abs(u.r - v.r) > 12) return false;
  }
  return true;
}

// True when the row shows several different colours, as the camera's bars do.
bool HasBars(const Picture& p, int row) {
  std::vector<uint32_t> seen;
  for (int x = 0; x < p.width; x += 40) {
    const Bgr c = p.At(x, row);
    const uint32_t key = (uint32_t(c.b) << 16) | (uint32_t(c.g) << 8) | c.r;
    if (std::find(seen.begin(), seen.end(), key) == seen.end()) seen.push_back(key);
  }
  return seen.size() >= 4;
}

class CameraLiveTest : public CoreTest {
 protected:
  // A program folder of its own for vcamctl with the real camera library and frame sink.
  std::string MakeProgramFolder(const std::string& name = "program") {
    const std::string dir = TempPath(name) + "/";
    fs::create_directories(dir + "codecs/real");
    fs::create_directories(dir + "Effect/skinwhitening");
    fs::copy_file(std::string(SUITE_BIN_DIR) + "/vcamctl", dir + "vcamctl");
    for (const char* file : {"Hubworks.so", "QMZFile.so", "libsuite-platform.so", "libsuite-graph.so", "Resource"})
      fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + file, dir + file);
    for (const char* library : {"Pictoria.so", "Blendery.so", "Lenscatch.so", "Sinkwell.so"})
      fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + library, dir + "codecs/real/" + library);
    fs::create_symlink(std::string(SUITE_FAKES_DIR) + "/Reelcast.so", dir + "codecs/real/Reelcast.so");
    // A preset whose effect can be computed by hand: 40 more red and 20 more green, saturating.
    std::ofstream(dir + "Effect/skinwhitening/skinwhitening.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list>\n  <item name=\"warm\" r=\"40\" g=\"20\" b=\"0\"/>\n</list>\n";
    return dir;
  }

  // Runs vcamctl on the synthetic camera with `extra` arguments and returns the frames vcamview
  // saw that came from the camera.
  std::vector<Picture> CameraFrames(const std::vector<std::string>& extra, const std::string& name) {
    const std::string dir = MakeProgramFolder(name + "-program");
    setenv("SUITE_SYNTHETIC_CAMERA", "1", 1);
    std::vector<std::string> args = {"--size", "640x480", "--camera", "Synthetic Camera", "--seconds", "4"};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess run(dir + "vcamctl", args, TempPath(name + "-out.txt"), TempPath(name + "-err.txt"));
    const std::string folder = TempPath(name + "-frames");
    fs::create_directories(folder);
    ChildProcess view(Vcamview(), {"--info", "--png", folder, "--frames", "12", "--timeout", "6000"},
                      TempPath(name + "-view.txt"));
    EXPECT_EQ(view.Wait(), 0) << ReadFileText(TempPath(name + "-err.txt"));
    EXPECT_EQ(run.Wait(), 0) << ReadFileText(TempPath(name + "-err.txt"));
    unsetenv("SUITE_SYNTHETIC_CAMERA");
    std::vector<Picture> frames;
    for (const auto& entry : fs::directory_iterator(folder)) frames.push_back(ReadPng(entry.path().string()));
    return frames;
  }
};

TEST_F(CameraLiveTest, ListsTheSyntheticCameraWithItsFormats) {
  const std::string dir = MakeProgramFolder();
  setenv("SUITE_SYNTHETIC_CAMERA", "1", 1);
  ChildProcess run(dir + "vcamctl", {"--list-cameras"}, TempPath("out.txt"), TempPath("err.txt"));
  EXPECT_EQ(run.Wait(), 0);
  unsetenv("SUITE_SYNTHETIC_CAMERA");
  const std::string out = ReadFileText(TempPath("out.txt"));
  EXPECT_TRUE(std::regex_search(out, std::regex("\\d+: Synthetic Camera\n   @device:v4l2:\\\\\\\\\\?\\\\synthetic:0\n"
                                                "   format 0: YUY2 640x480\n   format 1: YUY2 1280x720\n")))
      << out;
}

TEST_F(CameraLiveTest, WhiteningChangesExactlyTheExpectedPixelsOfTheExactCameraPicture) {
  const std::vector<Picture> frames = CameraFrames({"--whitening", "warm"}, "warm");
  int checked = 0;
  for (const Picture& frame : frames) {
    if (frame.width != kW || frame.height != kH) continue;
    const uint64_t n = FrameNumber(frame, 32);
    Picture want = Converted(n);
    for (size_t i = 0; i < want.bgr.size(); i += 3) {
      want.bgr[i + 1] = static_cast<uint8_t>(std::min(255, want.bgr[i + 1] + 20));
      want.bgr[i + 2] = static_cast<uint8_t>(std::min(255, want.bgr[i + 2] + 40));
    }
    // Frames shown before the camera's first one (the default picture) match no frame number.
    if (MaxDifference(frame, want) != 0) continue;
    ++checked;
  }
  EXPECT_GE(checked, 6) << "of " << frames.size() << " frames";
}

TEST_F(CameraLiveTest, StretchMovesTheNumberBandToExactlyTheExpectedRows) {
  struct Case {
    const char* stretch;
    int band_first, band_last;  // output rows showing the band (rows 16..47 of the camera)
  } cases[] = {
      {"0", 16, 47},
      // 10 %: 24 rows cut at the top and bottom, 432 rows scaled to 480: camera row 47 lands on
      // row (47 - 24 + 1) * 480 / 432 - 1 = 25.7, so rows 0..25 show it, row 26 is mixed.
      {"10", 0, 25},
      // 20 %: 48 rows cut at the top: the band is gone.
      {"20", -1, -1},
  };
  for (const Case& c : cases) {
    const std::vector<Picture> frames = CameraFrames({"--stretch", c.stretch}, std::string("stretch") + c.stretch);
    int checked = 0;
    for (const Picture& frame : frames) {
      if (frame.width != kW || frame.height != kH) continue;
      // The bars row far below the band is the reference every row without the band equals; a
      // frame without bars there is not the camera's (the engine's picture before it started).
      const int reference = 300;
      if (!HasBars(frame, reference)) continue;
      int first = -1, last = -1;
      for (int y = 0; y < kH; ++y)
        if (!RowsEqual(frame, y, reference, 320)) {
          if (first < 0) first = y;
          last = y;
        }
      // A frame of the default picture differs from its bar row almost everywhere.
      if (last - first > 60) continue;
      ++checked;
      if (c.band_first < 0) {
        EXPECT_EQ(first, -1) << "stretch " << c.stretch;
      } else {
        EXPECT_EQ(first, c.band_first) << "stretch " << c.stretch;
        // The row where band and bars are mixed by the scaling may count either way.
        EXPECT_GE(last, c.band_last) << "stretch " << c.stretch;
        EXPECT_LE(last, c.band_last + 1) << "stretch " << c.stretch;
      }
    }
    EXPECT_GE(checked, 6) << "stretch " << c.stretch << ": of " << frames.size() << " frames";
  }
}

// The camera unplugged while the engine shows it, then plugged in again, in one process with the
// real engine, camera library and frame sink; the messages go through the program's window as
// vcamctl handles them.
class CameraReplugTest : public CoreTest {};

size_t FillReddish(uint8_t* dst, size_t size, const platform::MemoryFormat& f, uint64_t) {
  const size_t bytes = std::min(size, static_cast<size_t>(f.width) * f.height * 2);
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    dst[i] = dst[i + 2] = 81;  // Y
    dst[i + 1] = 90;           // Cb
    dst[i + 3] = 240;          // Cr
  }
  return bytes;
}

TEST_F(CameraReplugTest, AnUnpluggedCameraGivesWayToTheDefaultPictureAndComesBackWhenPluggedIn) {
  Layout layout;
  layout.real_imagecore = true;
  layout.real_camera = true;
  UseLayout(layout);
  auto plug = [] {
    platform::RegisterVideoDevice("test:replug", "Replug Camera", [] {
      return platform::CreateMemoryV4l2Device("Replug Camera", {{V4L2_PIX_FMT_YUYV, 160, 120, 30}}, &FillReddish);
    });
  };
  plug();
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(160, 120), 1) << core->GetLastErrorText();
  testing_support::RecordingWindow window;
  core->AddNotifyWindow(window.Hwnd());
  const Bgr blue{210, 90, 20};
  const std::string background = TempPath("blue.efc");
  ASSERT_TRUE(testing_support::WriteEfc(SUITE_BIN_DIR, background, testing_support::EncodeBmp(160, 120, testing_support::Solid(blue)), "0"));
  ASSERT_EQ(core->SetDefaultImageFile(background.c_str()), 1);
  CCameraFollower camera(core, "Replug Camera", -1);
  std::string error;
  ASSERT_TRUE(camera.Start(error)) << error;
  ASSERT_EQ(core->Run(), 1);

  const auto red = sinkwell_test::RefPixel(81, 90, 240);
  const Bgr camera_colour{red[0], red[1], red[2]};
  CMyBmpData out;
  out.Alloc(160, -120);
  auto shows = [&](Bgr c) {
    core->CopyOutputImage(&out);
    const uint8_t* p = out.Bits() + 60 * out.Stride() + 80 * 3;
    return std::abs(p[0] - c.b) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.r) <= 2;
  };
  ASSERT_TRUE(testing_support::PumpUntil([&] { return shows(camera_colour); }, 5000));

  platform::RegisterVideoDevice("test:replug", "", nullptr);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !window.MessagesWithId(kCoreMsgCameraUnplugged).empty(); }, 3000));
  camera.OnCameraUnplugged();
  EXPECT_FALSE(camera.Running());
  EXPECT_TRUE(testing_support::PumpUntil([&] { return shows(blue); }, 3000)) << "the default picture";

  plug();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !window.MessagesWithId(kCoreMsgCameraPlugged).empty(); }, 3000));
  camera.OnCameraPlugged();
  EXPECT_TRUE(camera.Running());
  EXPECT_TRUE(testing_support::PumpUntil([&] { return shows(camera_colour); }, 5000)) << "the camera again";

  core->RemoveNotifyWindow(window.Hwnd());
  ReleaseCore();
  platform::RegisterVideoDevice("test:replug", "", nullptr);
}

}  // namespace
}  // namespace core_test
