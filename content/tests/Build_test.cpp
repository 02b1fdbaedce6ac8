// The content as a build product: made a second time it is the same to the byte, and the pictures
// shown when nothing else is (backgrounds, splash) are what they should be.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "content/tests/ContentTestSupport.h"
#include "engine/interfaces/MyImageFile.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "testing/ChildProcess.h"

using namespace content_test;
namespace fs = std::filesystem;

namespace {

// Relative path -> bytes of every file under `root`.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadAll(entry.path().string());
  return files;
}

TEST(ContentBuild, MakingItAgainGivesIdenticalFiles) {
  const fs::path scratch = fs::temp_directory_path() / ("content-again-" + std::to_string(platform::GetCurrentProcessId()));
  fs::remove_all(scratch);
  const std::string out = (scratch / "out").string();
  testing_support::ChildProcess generate(
      CONTENT_GENERATE, {BinDir(), CONTENTGEN, RSVG_CONVERT, (scratch / "work").string(), out},
      (scratch.string() + ".log"), (scratch.string() + ".err"));
  ASSERT_TRUE(generate.Started());
  ASSERT_EQ(generate.Wait(120000), 0) << testing_support::ReadFileText(scratch.string() + ".err");

  const std::map<std::string, std::string> again = Tree(fs::path(out) / "Effect");
  const std::map<std::string, std::string> built = Tree(EffectDir());
  EXPECT_GE(again.size(), 40u);
  ASSERT_EQ(again.size(), built.size());
  for (const auto& [name, bytes] : again) {
    auto it = built.find(name);
    ASSERT_NE(it, built.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
  EXPECT_TRUE(ReadAll(out + "/Resource/splash/default") == ReadAll(BinDir() + "/Resource/splash/default"));
  fs::remove_all(scratch);
  fs::remove(scratch.string() + ".log");
  fs::remove(scratch.string() + ".err");
}

struct Stats {
  double r = 0, g = 0, b = 0;
  double Luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

Stats Mean(const CMyBmpData& bmp, int x0, int y0, int x1, int y1) {
  Stats s;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int row = bmp.IsTopDown() ? y : bmp.AbsHeight() - 1 - y;
      const uint8_t* p = bmp.Bits() + row * bmp.Stride() + x * 3;
      s.b += p[0];
      s.g += p[1];
      s.r += p[2];
    }
  const double n = (x1 - x0) * double(y1 - y0);
  s.r /= n;
  s.g /= n;
  s.b /= n;
  return s;
}

double RelativeLuminance(double r, double g, double b) {
  auto lin = [](double c) {
    c /= 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// Backgrounds: calm, in the colours their names promise, with the light camera-off mark in the
// middle standing out from its surroundings.
TEST(Backgrounds, ShowTheirColourAndTheCameraOffMark) {
  struct Expect {
    const char* name;
    bool blue;
  } expects[] = {{"蓝色经典", true}, {"蓝色绚丽", true}, {"黑色炫动", false}};
  for (const Expect& x : expects) {
    SCOPED_TRACE(x.name);
    std::unique_ptr<CMyImageFile> picture = contentgen::LoadEffect(Core(), EffectPath("bg", x.name));
    ASSERT_NE(picture, nullptr);
    CMyBmpData* frame = picture->GetFrame(0);
    ASSERT_NE(frame, nullptr);
    const Stats whole = Mean(*frame, 0, 0, 640, 480);
    if (x.blue)
      EXPECT_GT(whole.b, whole.r + 60);
    else
      EXPECT_LT(whole.Luma(), 60.0);
    // The icon's strokes are the lightest thing around it.
    const Stats icon_row = Mean(*frame, 250, 186, 390, 190);
    const Stats left_edge = Mean(*frame, 0, 180, 40, 200);
    EXPECT_GT(icon_row.Luma(), left_edge.Luma() + 25);
    if (!x.blue) {
      // "炫动": its ribbons move, slowly, while the mark and the text stay where they are.
      EXPECT_GE(picture->GetDuration(), 3000u);
      std::unique_ptr<CMyBmpData> first = std::make_unique<CMyBmpData>();
      ASSERT_TRUE(first->Alloc(frame->Width(), frame->Height()) && first->CopyFrom(*frame));
      CMyBmpData* later = picture->GetFrame(picture->GetDuration() / 2);
      ASSERT_NE(later, nullptr);
      long moved = 0;
      for (int y = 380; y < 480; ++y)
        for (int x0 = 0; x0 < 640; ++x0)
          moved += std::abs(Mean(*later, x0, y, x0 + 1, y + 1).Luma() - Mean(*first, x0, y, x0 + 1, y + 1).Luma()) > 8;
      EXPECT_GT(moved, 640 * 100 / 20);
      EXPECT_NEAR(Mean(*later, 220, 90, 420, 290).Luma(), Mean(*first, 220, 90, 420, 290).Luma(), 1.0);
    }
  }
}

// The splash window writes white status text into the bottom 23 rows: they must be one calm
// colour on which white reads well.
TEST(Splash, HasABandForWhiteStatusText) {
  const std::string path = BinDir() + "/Resource/splash/default";
  std::unique_ptr<CMyImageFile> picture(Core()->LoadImageFromFile(path.c_str(), 0, 0, 0));
  ASSERT_NE(picture, nullptr);
  CMyBmpData* frame = picture->GetFrame(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Width(), 480);
  EXPECT_EQ(frame->AbsHeight(), 300);
  // The right part of the band, where the text goes, is a single colour.
  const Stats band = Mean(*frame, 200, 277, 480, 300);
  for (int y = 277; y < 300; ++y)
    for (int x = 200; x < 480; ++x) {
      const Stats px = Mean(*frame, x, y, x + 1, y + 1);
      ASSERT_NEAR(px.Luma(), band.Luma(), 1.0) << x << "," << y;
    }
  const double contrast = 1.05 / (RelativeLuminance(band.r, band.g, band.b) + 0.05);
  EXPECT_GE(contrast, 4.5);
}

}  // namespace
