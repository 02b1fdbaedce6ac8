// The engine running in real time (its own work thread and timer) with the real image core, QMZ
// library and mixer, read by vcamview from another process; and the command-line front end run
// as a program of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/tests/PipelineTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/RecordingWindow.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::ReadFileText;
using testing_support::RecordingWindow;
using testing_support::Solid;

constexpr Bgr kRed{30, 40, 200};
constexpr Bgr kBlue{210, 90, 20};
constexpr Bgr kGreen{20, 220, 30};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kWhite{255, 255, 255};

struct FrameLine {
  uint64_t sequence;
  std::string header;  // "width height length"
};

std::vector<FrameLine> FrameLines(const std::string& text) {
  std::vector<FrameLine> out;
  std::regex line("frame sequence=(\\d+) width=(-?\\d+) height=(-?\\d+) length=(\\d+)");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.push_back({std::stoull((*it)[1]), std::string((*it)[2]) + " " + std::string((*it)[3]) + " " +
                                              std::string((*it)[4])});
  return out;
}

// The block's sequence now; 0 when there is no block (no engine and no reader keep one).
uint64_t CurrentSequence(const std::string& vcamview, const std::string& out) {
  ChildProcess dump(vcamview, {"--dump", "--timeout", "1000"}, out);
  const int code = dump.Wait();
  EXPECT_TRUE(code == 0 || code == 2) << code;
  std::smatch m;
  const std::string text = ReadFileText(out);
  return std::regex_search(text, m, std::regex("block sequence=(\\d+)")) ? std::stoull(m[1]) : 0;
}

bool Near(Bgr a, Bgr b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

// The overlay effect: a white band over the top 10 rows, black (not drawn) elsewhere.
Bgr TopBand(int, int y) { return y < 10 ? kWhite : kBlack; }

class PipelineLiveTest : public PipelineTest {};

TEST_F(PipelineLiveTest, TheRunningEngineFeedsAnotherProcessFrameByFrame) {
  for (const char* name : {"red.bmp", "blue.bmp"})
    ASSERT_GT(m_core->ImageAddPicture(WritePicture(name, Solid(name[0] == 'r' ? kRed : kBlue)).c_str()), 0);
  ASSERT_EQ(m_core->ImageSetInterval(3000), 1);
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_PICTURE), 1);
  ASSERT_EQ(m_core->ImageStart(), 1);
  TransitionParam fade{};
  fade.eEffect = TRANSITION_FADE;
  ASSERT_EQ(m_core->SetTransition(&fade), 1);
  ASSERT_EQ(m_core->ImageEffectAdd(WriteEfc("band.efc", TopBand, "0").c_str()), 1);
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kGreen)));
  const float box[4] = {0.7f, 0.7f, 0.95f, 0.95f};  // 112,84 .. 152,114
  ASSERT_EQ(m_core->SetPIPSource(CORE_SOURCE_CAMERA, box), 1);
  m_core->EnablePIP(1);
  const TextColor text{255, 255, 255, 0};
  const TextColor back{255, 0, 0, 128};
  ASSERT_EQ(m_core->TextSetSubtitleStyle("SimHei", 20, 0, &text, &back), 1);
  m_core->TextSetSubtitle("Live subtitle scrolling by", 0.5f, 7, 1);
  m_core->SetSubtitleEnabled(1);
  RecordingWindow window;
  m_core->AddNotifyWindow(window.Hwnd());

  const uint64_t before = CurrentSequence(Vcamview(), TempPath("dump.txt"));
  const std::string folder = TempPath("frames");
  fs::create_directories(folder);
  constexpr int kFrames = 140;  // two picture changes and both fades
  ChildProcess view(Vcamview(), {"--info", "--png", folder, "--frames", std::to_string(kFrames), "--poll", "1",
                                 "--timeout", "5000"},
                    TempPath("view.txt"), TempPath("view-err.txt"));
  ASSERT_TRUE(view.Started());
  ASSERT_EQ(m_core->Run(), 1);

  // Frame-ready messages arrive at the frame rate.
  const auto start = std::chrono::steady_clock::now();
  PumpFor(4000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = window.MessagesWithId(kCoreMsgFrameReady).size() / seconds;
  EXPECT_GT(rate, 12.0);
  EXPECT_LT(rate, 16.0);

  ASSERT_TRUE(PumpUntil([&] { return !view.Running(); }, 30000));
  ASSERT_EQ(view.Wait(), 0) << ReadFileText(TempPath("view-err.txt"));

  // Every frame written, in order, each with the header of its pixels.
  std::vector<FrameLine> lines = FrameLines(ReadFileText(TempPath("view.txt")));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFrames));
  std::size_t first = 0;
  while (first < lines.size() && lines[first].sequence <= before) ++first;  // the block's old frame
  ASSERT_LT(first, 2u);
  for (std::size_t i = first; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].header, "160 -120 57600") << i;
    if (i > first) {
      ASSERT_EQ(lines[i].sequence, lines[i - 1].sequence + 1) << "frame " << i << " missed";
    }
  }

  // What each frame shows: the picture (or the fade) where nothing is drawn over it, the effect
  // band, the picture-in-picture box with its frame lines, and a subtitle that moves.
  enum Kind { kPicture, kBlend };
  std::vector<int> kinds;
  Picture previous;
  int subtitle_moves = 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%08llu.png", static_cast<unsigned long long>(lines[i].sequence));
    const Picture frame = ReadPng(folder + name);
    ASSERT_FALSE(frame.Empty()) << name;
    EXPECT_EQ(frame.At(40, 3), kWhite) << name;
    EXPECT_EQ(frame.At(130, 100), kGreen) << name;
    EXPECT_EQ(frame.At(112, 100), kBlack) << name;
    EXPECT_EQ(frame.At(114, 100), kWhite) << name;
    const Bgr sample = frame.At(20, 100);
    kinds.push_back(Near(sample, kRed, 0) || Near(sample, kBlue, 0) ? kPicture : kBlend);
    if (!previous.Empty() && MaxDifference(previous, frame) > 0) ++subtitle_moves;
    previous = frame;
  }
  // Runs of blended frames between two pictures: exactly 29 (steps 1 .. 29), twice.
  std::vector<int> blend_runs;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i] != kBlend) continue;
    std::size_t j = i;
    while (j < kinds.size() && kinds[j] == kBlend) ++j;
    if (i > 0 && j < kinds.size()) blend_runs.push_back(static_cast<int>(j - i));
    i = j;
  }
  EXPECT_EQ(blend_runs, (std::vector<int>{29, 29}));
  EXPECT_GE(subtitle_moves, static_cast<int>(kinds.size()) - 2) << "the subtitle moves on every frame";
}

// A program folder of its own for vcamctl: a copy of the program (its folder is where it looks),
// the engine libraries, and the test-only camera and player unless left out.
class VcamctlLiveTest : public CoreTest {
 protected:
  std::string MakeProgramFolder(bool with_camera_and_player) {
    const std::string dir = TempPath("program") + "/";
    fs::create_directories(dir + "codecs/real");
    fs::copy_file(std::string(SUITE_BIN_DIR) + "/vcamctl", dir + "vcamctl");
    for (const char* file : {"Hubworks.so", "QMZFile.so", "libsuite-platform.so", "Resource"})
      fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + file, dir + file);
    for (const char* library : {"Pictoria.so", "Blendery.so"})
      fs::create_symlink(std::string(SUITE_BIN_DIR) + "/" + library, dir + "codecs/real/" + library);
    if (with_camera_and_player)
      for (const char* library : {"Lenscatch.so", "Reelcast.so"})
        fs::create_symlink(std::string(SUITE_FAKES_DIR) + "/" + library, dir + "codecs/real/" + library);
    return dir;
  }
};

TEST_F(VcamctlLiveTest, ReportsTheEngineStatusTextWhenALibraryIsMissing) {
  const std::string dir = MakeProgramFolder(false);
  const std::string said =
      "vcamctl: the engine did not start: 无法加载Lenscatch.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看\n";
  // One line for the user; the engine's trace lines only with --verbose.
  ChildProcess run(dir + "vcamctl", {"--seconds", "1"}, TempPath("out.txt"), TempPath("err.txt"));
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_EQ(ReadFileText(TempPath("err.txt")), said);
  EXPECT_EQ(ReadFileText(TempPath("out.txt")), "");
  ChildProcess verbose(dir + "vcamctl", {"--seconds", "1", "--verbose"}, TempPath("out2.txt"), TempPath("err2.txt"));
  EXPECT_EQ(verbose.Wait(), 2);
  const std::string traced = ReadFileText(TempPath("err2.txt"));
  EXPECT_NE(traced.find("[TID:0x"), std::string::npos) << traced;
  EXPECT_NE(traced.find("CCore::Init() Error, 无法加载Lenscatch.dll\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find(said), std::string::npos) << traced;
}

TEST_F(VcamctlLiveTest, RunsASlideShowWithAnEffectIntoTheChannel) {
  const std::string dir = MakeProgramFolder(true);
  const std::string pictures = TempPath("pictures");
  fs::create_directories(pictures);
  ASSERT_TRUE(testing_support::WriteBmp(pictures + "/1.bmp", 160, 120, Solid(kRed)));
  ASSERT_TRUE(testing_support::WriteBmp(pictures + "/2.bmp", 160, 120, Solid(kBlue)));
  const std::string effect = TempPath("band.efc");
  ASSERT_TRUE(testing_support::WriteEfc(SUITE_BIN_DIR, effect, testing_support::EncodeBmp(160, 120, TopBand), "0"));

  const uint64_t before = CurrentSequence(Vcamview(), TempPath("dump.txt"));
  ChildProcess run(dir + "vcamctl", {"--size", "160x120", "--slideshow", pictures, "--effect", effect, "--transition",
                                     "fade", "--seconds", "3"},
                   TempPath("out.txt"), TempPath("err.txt"));
  const std::string folder = TempPath("frames");
  fs::create_directories(folder);
  ChildProcess view(Vcamview(), {"--info", "--png", folder, "--frames", "6", "--timeout", "5000"},
                    TempPath("view.txt"));
  ASSERT_EQ(view.Wait(), 0) << ReadFileText(TempPath("err.txt"));
  ASSERT_EQ(run.Wait(), 0) << ReadFileText(TempPath("err.txt"));

  std::smatch m;
  const std::string out = ReadFileText(TempPath("out.txt"));
  ASSERT_TRUE(std::regex_search(out, m, std::regex("vcamctl: (\\d+) frames"))) << out;
  EXPECT_EQ(ReadFileText(TempPath("err.txt")), "") << "no trace lines without --verbose";
  EXPECT_GE(std::stoi(m[1]), 35);  // 3 s at 15 frames per second
  EXPECT_LE(std::stoi(m[1]), 47);

  int checked = 0;
  for (const FrameLine& line : FrameLines(ReadFileText(TempPath("view.txt")))) {
    if (line.sequence <= before) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%08llu.png", static_cast<unsigned long long>(line.sequence));
    const Picture frame = ReadPng(folder + name);
    const Picture expected = MakePicture(160, 120, [](int, int y) { return y < 10 ? kWhite : kRed; });
    EXPECT_EQ(MaxDifference(frame, expected), 0) << name;
    ++checked;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
}  // namespace core_test
