// The shipped font configuration: Windows family names resolve to an installed CJK font and count
// as installed; unknown names do not; a broken configuration file is refused and changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/imagecore/text/FontSetup.h"
#include "engine/imagecore/text/tests/TextTestSupport.h"

namespace {

using namespace pictoria::text;

// Returns true for the listed exact family names and for any family starting with one of the two
// prefixes; rfind(prefix, 0) == 0 is a starts-with test because the search may only begin at
// position 0.
bool IsCjkFamily(const std::string& family) {
  return family == "WenQuanYi Zen Hei" || family.rfind("Noto Sans CJK", 0) == 0 ||
         family.rfind("Noto Serif CJK", 0) == 0 || family == "WenQuanYi Micro Hei" ||
         family == "AR PL UMing CN" || family == "Droid Sans Fallback";
}

// Runs once for each name given in the instantiation below.
class WindowsFamily : public ::testing::TestWithParam<const char*> {};

// Both questions are asked: the name must be matched to a CJK family and must also count as
// installed, whereas an unknown name gets some font without counting as installed.
TEST_P(WindowsFamily, ResolvesToAnInstalledCjkFontAndCountsAsInstalled) {
  const std::string matched = MatchedFontFamily(GetParam());
  EXPECT_TRUE(IsCjkFamily(matched)) << GetParam() << " -> " << matched;
  EXPECT_TRUE(IsFontInstalled(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsFamily,
                         ::testing::Values("黑体", "微软雅黑", "宋体", "新宋体", "楷体", "仿宋", "SimHei",
                                           "Microsoft YaHei", "SimSun"));

// Both an unknown name and an empty name must be reported as not installed.
TEST(FontSetup, UnknownAndEmptyNamesAreNotInstalled) {
  EXPECT_FALSE(IsFontInstalled("No Such Family 7b1e"));
  EXPECT_FALSE(IsFontInstalled(""));
  // The unknown name still gets some font for drawing, just not one of its own.
  EXPECT_FALSE(MatchedFontFamily("No Such Family 7b1e").empty());
}

TEST(FontSetup, AFamilyInstalledUnderItsOwnNameCountsAsInstalled) {
  // The family that the generic "sans-serif" resolves to must count as installed under its own
  // name.
  const std::string real = MatchedFontFamily("sans-serif");
  ASSERT_FALSE(real.empty());
  EXPECT_TRUE(IsFontInstalled(real)) << real;
  EXPECT_TRUE(IsFontInstalled("WenQuanYi Zen Hei"));
}

class BrokenConfiguration : public ::testing::TestWithParam<const char*> {};

TEST_P(BrokenConfiguration, IsRefusedAndTheLoadedOneStays) {
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string path = std::string(SUITE_TEST_BIN_DIR) + "/broken-fonts-" + std::to_string(::getpid()) + ".conf";
  {
    // Binary mode writes bytes such as \x01 and \xff unchanged.
    std::ofstream out(path, std::ios::binary);
    out << GetParam();
  }
  text_test::LogCapture log;
  EXPECT_FALSE(LoadFontConfiguration(path));
  // The refusal must be logged with the words "font configuration".
  EXPECT_NE(std::string::npos, log.Text().find("font configuration")) << log.Text();
  std::remove(path.c_str());
  // The configuration loaded before the refused one must still map this name to a CJK family.
  EXPECT_TRUE(IsCjkFamily(MatchedFontFamily("黑体")));
}

// An empty file, an unclosed element and bytes that are not XML.
INSTANTIATE_TEST_SUITE_P(Files, BrokenConfiguration,
                         ::testing::Values("", "<fontconfig><alias><family>", "not xml at all \x01\xff"));

TEST(FontSetup, MissingFileIsRefused) {
  text_test::LogCapture log;
  EXPECT_FALSE(LoadFontConfiguration(std::string(SUITE_TEST_BIN_DIR) + "/no-such-folder/fonts.conf"));
  EXPECT_NE(std::string::npos, log.Text().find("not found"));
  // Refusing a missing file leaves earlier answers unchanged.
  EXPECT_TRUE(IsFontInstalled("黑体"));
}

}  // namespace
