// The work tick with the real image core, QMZ library and mixer, driven tick by tick: what each
// step draws, in which order, and what the setters change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
using testing_support::ReadFileText;
using testing_support::RecordingWindow;
using testing_support::Solid;

constexpr Bgr kRed{30, 40, 200};
constexpr Bgr kBlue{210, 90, 20};
constexpr Bgr kGrey{100, 100, 100};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kWhite{255, 255, 255};

// A picture whose every pixel says where it is, so that a flip, shift or scaling shows.
Bgr Gradient(int x, int y) { return Bgr{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2), 60}; }

// The frames of the slide show advance by 66 ms of virtual time; with the shortest interval
// (3000 ms) the pull that switches pictures is the 47th.
constexpr int kTicksPerPicture = 46;

// Cross-fade of two solid pictures at a step, as the image core computes it (±1 for rounding).
Bgr Fade(Bgr from, Bgr to, int step) {
  const float t = static_cast<float>(step) / 30.0f;
  auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a * (1.0f - t) + b * t)); };
  return Bgr{mix(from.b, to.b), mix(from.g, to.g), mix(from.r, to.r)};
}

bool Near(Bgr a, Bgr b, int tolerance = 1) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

bool AllNear(const Picture& p, Bgr colour, int tolerance = 1) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!Near(p.At(x, y), colour, tolerance)) return false;
  return true;
}

std::string Describe(Bgr c) {
  return "(" + std::to_string(c.b) + "," + std::to_string(c.g) + "," + std::to_string(c.r) + ")";
}

class PipelineTickTest : public PipelineTest {
 protected:
  // A slide show of the given pictures as the main source, started.
  void StartSlideShow(const std::vector<std::string>& pictures) {
    for (const std::string& p : pictures) ASSERT_GT(m_core->ImageAddPicture(p.c_str()), 0) << p;
    ASSERT_EQ(m_core->ImageSetInterval(3000), 1);
    ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_PICTURE), 1);
    ASSERT_EQ(m_core->ImageStart(), 1);
  }
};

TEST_F(PipelineTickTest, SlideShowFramesAreThePictureAndEveryTickWritesTheChannelOnce) {
  StartSlideShow({WritePicture("gradient.bmp", Gradient)});
  const Picture expected = MakePicture(kWidth, kHeight, Gradient);
  uint64_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_EQ(MaxDifference(Output(), expected), 0) << "tick " << i;
    // The same frame as another process sees it.
    const std::string folder = TempPath("png" + std::to_string(i));
    fs::create_directories(folder);
    ChildProcess view(Vcamview(), {"--info", "--frames", "1", "--png", folder, "--timeout", "5000"},
                      TempPath("view.txt"));
    ASSERT_EQ(view.Wait(), 0) << ReadFileText(TempPath("view.txt"));
    std::smatch m;
    const std::string info = ReadFileText(TempPath("view.txt"));
    ASSERT_TRUE(std::regex_search(info, m, std::regex("frame sequence=(\\d+) width=(-?\\d+) height=(-?\\d+) length=(\\d+)")))
        << info;
    const uint64_t sequence = std::stoull(m[1]);
    if (i > 0) {
      EXPECT_EQ(sequence, previous + 1);
    }
    previous = sequence;
    EXPECT_EQ(m[2], std::to_string(kWidth));
    EXPECT_EQ(m[3], std::to_string(-kHeight));
    EXPECT_EQ(m[4], std::to_string(kWidth * kHeight * 3));
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(folder)) pngs.push_back(e.path());
    ASSERT_EQ(pngs.size(), 1u);
    EXPECT_EQ(MaxDifference(ReadPng(pngs[0].string()), expected), 0) << pngs[0];
  }
}

TEST_F(PipelineTickTest, AFadeLastsThirtyTicksAfterEachPictureChange) {
  StartSlideShow({WritePicture("red.bmp", Solid(kRed)), WritePicture("blue.bmp", Solid(kBlue))});
  TransitionParam fade{};
  fade.eEffect = TRANSITION_FADE;
  ASSERT_EQ(m_core->SetTransition(&fade), 1);
  RecordingWindow window;
  m_core->AddNotifyWindow(window.Hwnd());

  // Tick by tick: whether the tick reported a new picture (4028), and what it showed.
  std::vector<bool> changed;
  std::vector<Picture> shown;
  std::size_t seen = 0;
  while (shown.size() < 3 * kTicksPerPicture) {
    Tick();
    testing_support::PumpUntil([] { return true; }, 0);
    const std::size_t now = window.MessagesWithId(kCoreMsgNewPicture).size();
    changed.push_back(now > seen);
    seen = now;
    shown.push_back(Output());
  }
  std::vector<std::size_t> changes;
  for (std::size_t i = 0; i < changed.size(); ++i)
    if (changed[i]) changes.push_back(i);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], static_cast<std::size_t>(kTicksPerPicture)) << "the 47th pull switches";

  // Before the first change the first picture; from each change tick on, steps 0 .. 29 of the
  // fade (step 0 is the old picture), then the new picture until the next change.
  Bgr from = kRed, to = kBlue;
  for (std::size_t tick = 0; tick < changes[0]; ++tick) ASSERT_TRUE(AllNear(shown[tick], kRed, 0)) << tick;
  for (std::size_t c = 0; c < changes.size(); ++c) {
    const std::size_t end = c + 1 < changes.size() ? changes[c + 1] : shown.size();
    for (std::size_t tick = changes[c]; tick < end; ++tick) {
      const int step = static_cast<int>(tick - changes[c]);
      const Bgr want = step == 0 ? from : step < 30 ? Fade(from, to, step) : to;
      ASSERT_TRUE(AllNear(shown[tick], want, step > 0 && step < 30 ? 1 : 0))
          << "tick " << tick << " step " << step << " got " << Describe(shown[tick].At(5, 5)) << " want "
          << Describe(want);
    }
    std::swap(from, to);
  }
  EXPECT_EQ(window.MessagesWithId(kCoreMsgFrameReady).size(), shown.size());
}

TEST_F(PipelineTickTest, ANewPictureDuringATransitionRestartsItFromTheFirstStep) {
  // The camera reports new pictures on demand; the picture source has not left any picture yet,
  // so the fade starts from black.
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kWhite)));
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_CAMERA), 1);
  TransitionParam fade{};
  fade.eEffect = TRANSITION_FADE;
  ASSERT_EQ(m_core->SetTransition(&fade), 1);
  Tick();
  EXPECT_TRUE(AllNear(Output(), kWhite, 0)) << "no transition before the first change";

  std::vector<int> steps;  // the fade step each tick showed, read back from the grey level
  for (int tick = 0; tick < 45; ++tick) {
    if (tick == 0 || tick == 10) SetCameraNextResult(OUTPUT_IMAGE_NEW_PICTURE);
    Tick();
    const int level = Output().At(7, 7).b;
    steps.push_back(static_cast<int>(std::lround(level * 30.0 / 255.0)));
  }
  std::vector<int> expected;
  for (int i = 0; i < 10; ++i) expected.push_back(i);
  for (int i = 0; i < 30; ++i) expected.push_back(i);
  for (int i = 0; i < 5; ++i) expected.push_back(30);
  EXPECT_EQ(steps, expected);
}

TEST_F(PipelineTickTest, EffectsChangeExactlyTheirPixelsInListOrder) {
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  // Additive: +60 blue, +200 red over the left half (red saturates); black elsewhere adds nothing.
  const std::string add = WriteEfc("add.efc", [](int x, int) { return x < kWidth / 2 ? Bgr{60, 0, 200} : kBlack; }, "1");
  // Overlay: a square of (1, 0, 0) (not black, so copied) and white elsewhere in a band; black rest.
  auto overlay_pixel = [](int x, int y) {
    if (x >= 70 && x < 90 && y >= 50 && y < 70) return Bgr{1, 0, 0};
    if (y < 10) return kWhite;
    return kBlack;
  };
  const std::string overlay = WriteEfc("overlay.efc", overlay_pixel, "0");
  ASSERT_EQ(m_core->ImageEffectAdd(add.c_str()), 1);
  ASSERT_EQ(m_core->ImageEffectAdd(add.c_str()), 1) << "the same path again is accepted";
  ASSERT_EQ(m_core->ImageEffectAdd(overlay.c_str()), 1);
  Tick();
  const Picture out = Output();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Bgr want = x < kWidth / 2 ? Bgr{160, 100, 255} : kGrey;  // added once, not twice
      if (overlay_pixel(x, y) != kBlack) want = overlay_pixel(x, y);
      ASSERT_EQ(out.At(x, y), want) << "x " << x << " y " << y << " got " << Describe(out.At(x, y));
    }

  EXPECT_EQ(m_core->ImageEffectRemove(add.c_str()), 1);
  EXPECT_EQ(m_core->ImageEffectRemove(add.c_str()), 0) << "listed once";
  Tick();
  const Picture only_overlay = Output();
  EXPECT_EQ(only_overlay.At(10, 100), kGrey);
  EXPECT_EQ(only_overlay.At(10, 5), kWhite);
  m_core->ImageEffectClear();
  Tick();
  EXPECT_TRUE(AllNear(Output(), kGrey, 0));
}

TEST_F(PipelineTickTest, EffectFilesAreRecognisedByTheirExtensionAndContainer) {
  const std::string good = WriteEfc("upper.EFC", Solid(Bgr{0, 0, 9}), "1");
  const std::string not_efc = WritePicture("plain.bmp", Solid(kGrey));
  const std::string bmp_named_efc = TempPath("plain.efc");
  fs::copy_file(not_efc, bmp_named_efc);
  // A container whose payload is not a picture.
  ASSERT_TRUE(testing_support::WriteEfc(SUITE_BIN_DIR, TempPath("text.efc"), std::vector<uint8_t>(300, 'x'), "1"));
  struct Case {
    std::string path;
    int result;
    const char* log;
  } cases[] = {
      {good, 1, nullptr},
      {not_efc, 0, "CCore::ImageEffectAdd(%s) Error, 格式不符\n"},
      {bmp_named_efc, 0, "CCore::ImageEffectAdd(%s) Error, m_CQMZFileDll.LoadFromFile Error\n"},
      {TempPath("missing.efc"), 0, "CCore::ImageEffectAdd(%s) Error, m_CQMZFileDll.LoadFromFile Error\n"},
      {TempPath("text.efc"), 0, nullptr},
      {TempPath("noextension"), 0, "CCore::ImageEffectAdd(%s) Error, 格式不符\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m_core->ImageEffectAdd(c.path.c_str()), c.result) << c.path;
    if (c.log) {
      char line[1024];
      std::snprintf(line, sizeof line, c.log, c.path.c_str());
      EXPECT_NE(LogText().find(line), std::string::npos) << line;
    }
  }
  // Without a main source no effect is drawn; with one, only the good file is.
  Tick();
  EXPECT_TRUE(AllNear(Output(), kBlack, 0));
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  Tick();
  EXPECT_TRUE(AllNear(Output(), Bgr{100, 100, 109}, 0));
}

TEST_F(PipelineTickTest, WithoutAFrameTheDefaultPictureIsShownAndABadOneLeavesItInPlace) {
  const std::string first = WriteEfc("default1.efc", Gradient, "");
  const std::string second = WriteEfc("default2.efc", Solid(kBlue), "");
  // Nothing set: the zeroed buffer goes out.
  Tick();
  EXPECT_TRUE(AllNear(Output(), kBlack, 0));
  ASSERT_EQ(m_core->SetDefaultImageFile(first.c_str()), 1);
  Tick();
  EXPECT_EQ(MaxDifference(Output(), MakePicture(kWidth, kHeight, Gradient)), 0);

  ASSERT_TRUE(testing_support::WriteEfc(SUITE_BIN_DIR, TempPath("text.efc"), std::vector<uint8_t>(300, 'x'), ""));
  const std::string plain = WritePicture("plain.bmp", Solid(kGrey));
  struct Case {
    std::string path;
    const char* log;
  } cases[] = {
      {TempPath("missing.efc"), "CCore::SetDefaultImageFile(%s) 失败，文件不存在\n"},
      {plain, "CCore::SetDefaultImageFile(%s) Error, 格式不符\n"},
      {TempPath("text.efc"), "CCore::SetDefaultImageFile(%s) 失败，无法加载文件\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m_core->SetDefaultImageFile(c.path.c_str()), 0) << c.path;
    char line[1024];
    std::snprintf(line, sizeof line, c.log, c.path.c_str());
    EXPECT_NE(LogText().find(line), std::string::npos) << line;
  }
  Tick();
  EXPECT_EQ(MaxDifference(Output(), MakePicture(kWidth, kHeight, Gradient)), 0) << "the first default stays";

  ASSERT_EQ(m_core->SetDefaultImageFile(second.c_str()), 1);
  // A main source without a frame (a camera with nothing to deliver) falls back to it too.
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_CAMERA), 1);
  Tick();
  EXPECT_TRUE(AllNear(Output(), kBlue, 0));
}

TEST_F(PipelineTickTest, PictureInPictureBoxAndBorderSitWhereTheFractionsPutThem) {
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kRed)));
  const float rect[4] = {0.5f, 0.25f, 0.9f, 0.75f};  // box 80,30 .. 144,90
  ASSERT_EQ(m_core->SetPIPSource(CORE_SOURCE_CAMERA, rect), 1);
  m_core->EnablePIP(1);
  Tick();
  Picture out = Output();
  const int left = 80, top = 30, right = 144, bottom = 90;
  EXPECT_EQ(out.At(left - 1, 60), kGrey);
  EXPECT_EQ(out.At(right, 60), kGrey);
  EXPECT_EQ(out.At(110, top - 1), kGrey);
  EXPECT_EQ(out.At(110, bottom), kGrey);
  EXPECT_EQ(out.At(left, 60), kBlack) << "outer frame line";
  EXPECT_EQ(out.At(right - 1, 60), kBlack);
  EXPECT_EQ(out.At(110, top), kBlack);
  EXPECT_EQ(out.At(110, bottom - 1), kBlack);
  EXPECT_EQ(out.At(left + 2, 60), kWhite) << "inner frame line";
  EXPECT_EQ(out.At(110, top + 2), kWhite);
  for (int y = top + 5; y < bottom - 5; ++y)
    for (int x = left + 5; x < right - 5; ++x) ASSERT_EQ(out.At(x, y), kRed) << x << "," << y;
  EXPECT_NE(LogText().find("CCore::SetPIPSource:\nleft:80=0.500000*160\ntop:30=0.250000*120\nright:144=0.900000*160\n"
                           "bottom:90=0.750000*120\n"),
            std::string::npos);

  // Off: the frame is the main picture alone.
  m_core->EnablePIP(0);
  Tick();
  EXPECT_TRUE(AllNear(Output(), kGrey, 0));
}

TEST_F(PipelineTickTest, PictureInPictureBoxIsKeptInsideTheFrameAndAnEmptyBoxIsRefused) {
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kRed)));
  m_core->EnablePIP(1);
  // Beyond every edge: the box becomes the whole top half, and the log keeps the caller's numbers.
  const float outside[4] = {-0.1f, -0.5f, 1.5f, 0.5f};
  ASSERT_EQ(m_core->SetPIPSource(CORE_SOURCE_CAMERA, outside), 1);
  EXPECT_NE(LogText().find("left:0=-0.100000*160\ntop:0=-0.500000*120\nright:160=1.500000*160\nbottom:60=0.500000*120\n"),
            std::string::npos)
      << LogText();
  Tick();
  Picture out = Output();
  EXPECT_EQ(out.At(0, 10), kBlack) << "the frame line is on the frame's edge";
  EXPECT_EQ(out.At(80, 30), kRed) << "the whole camera picture is inside the frame";
  EXPECT_EQ(out.At(80, 60), kGrey);

  struct Case {
    float rect[4];
  } empty[] = {{{0.5f, 0.2f, 0.5f, 0.8f}}, {{0.2f, 0.9f, 0.8f, 0.3f}}, {{1.2f, 0.2f, 1.5f, 0.8f}},
               {{-0.8f, 0.2f, -0.1f, 0.8f}}};
  for (const Case& c : empty) EXPECT_EQ(m_core->SetPIPSource(CORE_SOURCE_CAMERA, c.rect), 0) << c.rect[0];
  Tick();
  EXPECT_EQ(MaxDifference(Output(), out), 0) << "refused boxes change nothing";

  EXPECT_EQ(m_core->SetPIPSource(CORE_SOURCE_CAMERA, nullptr), 0);
  EXPECT_EQ(m_core->SetPIPSource(9, nullptr), 1) << "another kind clears the source";
  // Without a source (and without a default picture) the box keeps the last picture it held.
  Tick();
  EXPECT_EQ(Output().At(80, 30), kRed);
}

TEST_F(PipelineTickTest, TheSubtitleBandMovesFromFrameToFrameAndLeavesTheRestAlone) {
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  const TextColor text{255, 255, 255, 0};  // alpha, red, green, blue
  const TextColor back{255, 0, 0, 128};
  ASSERT_EQ(m_core->TextSetSubtitleStyle("SimHei", 20, 0, &text, &back), 1);
  m_core->TextSetSubtitle("Scrolling subtitle", 0.5f, 20, 1);
  m_core->SetSubtitleEnabled(1);
  std::vector<Picture> frames;
  for (int i = 0; i < 4; ++i) {
    Tick();
    frames.push_back(Output());
  }
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(MaxDifference(frames[i], frames[i - 1]), 0) << i;
  for (const Picture& f : frames) {
    EXPECT_EQ(f.At(5, 10), kGrey) << "above the band";
    EXPECT_EQ(f.At(5, 110), kGrey) << "below the band";
    EXPECT_EQ(f.At(kWidth - 3, 62), (Bgr{128, 0, 0})) << "the band's background";
  }
  m_core->SetSubtitleEnabled(0);
  m_core->SetLyricEnabled(0);
  Tick();
  EXPECT_TRUE(AllNear(Output(), kGrey, 0));
}

TEST_F(PipelineTickTest, VerticalStretchCutsTheTopAndBottomOfCameraFramesOnly) {
  auto rows = [](int, int y) { return Bgr{static_cast<uint8_t>(y * 2), 0, 0}; };
  SetCameraFrame(MakePicture(kWidth, kHeight, rows));
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_CAMERA), 1);
  ASSERT_EQ(m_core->SetVerticalStretch(100), 1);  // 20: 12 of 120 rows cut at each end
  Tick();
  Picture out = Output();
  EXPECT_NEAR(out.At(10, 0).b, 24, 2);
  EXPECT_NEAR(out.At(10, kHeight - 1).b, 214, 2);
  EXPECT_NEAR(out.At(10, 60).b, 120, 2);
  // The same stretch leaves a picture of the slide show as it is.
  StartSlideShow({WritePicture("rows.bmp", rows)});
  Tick();
  EXPECT_EQ(MaxDifference(Output(), MakePicture(kWidth, kHeight, rows)), 0);
}

TEST_F(PipelineTickTest, AFailedWhiteningSettingLeavesTheOldOneWhole) {
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kGrey)));
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_CAMERA), 1);
  m_core->EnableSkinWhitening(1);
  // The mask replaces the frame entirely (weights 0 and 1): the output is the mask picture.
  SkinWhiteningParam masked{};
  masked.nMaskMode = SKIN_MASK_BLEND;
  masked.fFrameWeight = 0.0f;
  masked.fMaskWeight = 1.0f;
  const std::string mask = WriteEfc("mask.efc", Gradient, "");
  std::snprintf(masked.szMaskFile, sizeof masked.szMaskFile, "%s", mask.c_str());
  ASSERT_EQ(m_core->SetSkinWhiteningParam(&masked), 1);
  Tick();
  const Picture gradient = MakePicture(kWidth, kHeight, Gradient);
  EXPECT_EQ(MaxDifference(Output(), gradient), 0);

  struct Case {
    const char* name;
    std::string mask;
    const char* log;
  } failures[] = {
      {"missing mask", TempPath("missing.efc"), "CCore::LoadSingleFrameEfc(%s) Error, m_CQMZFileDll.LoadFromFile Error\n"},
      {"not an effect file", WritePicture("mask.bmp", Solid(kWhite)), "CCore::LoadSingleFrameEfc(%s) Error, 格式不符\n"},
  };
  for (const Case& c : failures) {
    SkinWhiteningParam other{};
    other.nMaskMode = SKIN_MASK_BLEND_TINTED;
    other.fMaskWeight = 1.0f;
    other.fGamma = 2.0f;
    std::snprintf(other.szMaskFile, sizeof other.szMaskFile, "%s", c.mask.c_str());
    EXPECT_EQ(m_core->SetSkinWhiteningParam(&other), 0) << c.name;
    char line[1024];
    std::snprintf(line, sizeof line, c.log, c.mask.c_str());
    EXPECT_NE(LogText().find(line), std::string::npos) << line;
    std::snprintf(line, sizeof line, "CCore::SetSkinWhiteningParam LoadSingleFrameEfc(%s) Error\n", c.mask.c_str());
    EXPECT_NE(LogText().find(line), std::string::npos) << line;
    Tick();
    EXPECT_EQ(MaxDifference(Output(), gradient), 0) << c.name << ": mask, weights and gamma of before";
  }

  // Brightness without a mask: amounts added to every pixel.
  SkinWhiteningParam bright{};
  bright.byBlue = 10;
  bright.byGreen = 20;
  bright.byRed = 200;
  ASSERT_EQ(m_core->SetSkinWhiteningParam(&bright), 1);
  Tick();
  EXPECT_TRUE(AllNear(Output(), Bgr{110, 120, 255}, 0));
  // Whitening belongs to the camera: the slide show's pictures pass untouched.
  StartSlideShow({WritePicture("grey.bmp", Solid(kGrey))});
  Tick();
  EXPECT_TRUE(AllNear(Output(), kGrey, 0));
}

TEST_F(PipelineTickTest, AMaskTransitionUsesTheMaskDecodedWhenItWasSet) {
  SetCameraFrame(MakePicture(kWidth, kHeight, Solid(kWhite)));
  ASSERT_EQ(m_core->SetMainSource(CORE_SOURCE_CAMERA), 1);
  TransitionParam mask{};
  mask.eEffect = TRANSITION_MASK;
  mask.bNewIn = 0;
  const std::string file = WriteEfc("shape.efc", [](int x, int y) {
    return std::abs(x - kWidth / 2) < 30 && std::abs(y - kHeight / 2) < 30 ? kWhite : kBlack;
  }, "");
  std::snprintf(mask.szMaskFile, sizeof mask.szMaskFile, "%s", file.c_str());
  ASSERT_EQ(m_core->SetTransition(&mask), 1);
  fs::remove(file);  // decoded already: the change below does not need the file
  SetCameraNextResult(OUTPUT_IMAGE_NEW_PICTURE);
  Tick();  // step 0: the old picture (black: nothing was left by the picture source)
  Tick();  // step 1: the new picture shows inside the (small) shape only
  Picture out = Output();
  EXPECT_EQ(out.At(kWidth / 2, kHeight / 2), kWhite);
  EXPECT_EQ(out.At(3, 3), kBlack);
  EXPECT_EQ(LogText().find("LoadSingleFrameEfc"), std::string::npos) << LogText();
}

TEST_F(PipelineTickTest, SourceKindsOutsideTheTableAreRefused) {
  EXPECT_EQ(m_core->SetMainSource(CORE_SOURCE_DESKTOP), 0) << "no desktop source before a region is set";
  EXPECT_EQ(m_core->SetMainSource(5), 0);
  EXPECT_EQ(m_core->SetMainSource(CORE_SOURCE_PLAYER), 1);
  EXPECT_EQ(m_core->SetMainSource(CORE_SOURCE_NONE), 1);
  const float rect[4] = {0.1f, 0.1f, 0.4f, 0.4f};
  EXPECT_EQ(m_core->SetPIPSource(CORE_SOURCE_PICTURE, rect), 1);
  EXPECT_EQ(m_core->SwapMainAndPIP(), 1);
}

}  // namespace
}  // namespace core_test
