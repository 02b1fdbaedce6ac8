// vcamctl's whitening presets and the device names it matches hot-plug news with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/vcamctl/VcamctlCamera.h"

namespace {

// Three presets, looked up by 1-based position or by name: the first sets every attribute, "bare"
// sets only gamma, and "escape" names a mask file whose path climbs out of the mask folder with
// "..".
constexpr char kPresets[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<list>\n"
    "  <item name=\"自然\" gamma=\"1.08\" blur=\"2\" r=\"255\" g=\"236\" b=\"222\" mask=\"2\" orgr=\"0.94\" maskr=\"0.08\""
    " brightness=\"3\" contrast=\"0.03\" maskfile=\"whiten_soft.efc\"/>\n"
    "  <item name=\"bare\" gamma=\"1.5\"/>\n"
    "  <item name=\"escape\" mask=\"1\" maskfile=\"../../secret.efc\"/>\n"
    "</list>\n";

// Position "1" and the first item's name must give the same record, which shows the
// attribute-to-field mapping: blur to nSmoothing, mask to nMaskMode, orgr to fFrameWeight, maskr
// to fMaskWeight and brightness to fOffset. A bare maskfile name is joined onto the program folder
// plus "Effect/mask/".
TEST(VcamctlWhitening, APresetIsFoundByPositionOrNameAndFillsTheRecord) {
  for (const char* preset : {"1", "自然"}) {
    SkinWhiteningParam p{};
    std::string error;
    ASSERT_TRUE(ParseWhiteningPreset(kPresets, "/opt/suite/", preset, p, error)) << error;
    EXPECT_FLOAT_EQ(p.fGamma, 1.08f);
    EXPECT_EQ(p.nSmoothing, 2);
    EXPECT_EQ(p.byRed, 255);
    EXPECT_EQ(p.byGreen, 236);
    EXPECT_EQ(p.byBlue, 222);
    EXPECT_EQ(p.nMaskMode, 2);
    EXPECT_FLOAT_EQ(p.fFrameWeight, 0.94f);
    EXPECT_FLOAT_EQ(p.fMaskWeight, 0.08f);
    EXPECT_FLOAT_EQ(p.fOffset, 3.0f);
    EXPECT_FLOAT_EQ(p.fContrast, 0.03f);
    EXPECT_STREQ(p.szMaskFile, "/opt/suite/Effect/mask/whiten_soft.efc");
  }
  SkinWhiteningParam bare{};
  // The 9 is set beforehand, so the zero checked below shows that an absent attribute is written
  // as zero rather than left as it was.
  bare.nMaskMode = 9;
  std::string error;
  ASSERT_TRUE(ParseWhiteningPreset(kPresets, "/opt/suite/", "2", bare, error));
  EXPECT_FLOAT_EQ(bare.fGamma, 1.5f);
  EXPECT_EQ(bare.nMaskMode, 0) << "absent attributes are zero";
  EXPECT_STREQ(bare.szMaskFile, "");
}

// Out-of-range numbers clamp to the field type's limits. A colour of -7 becomes 0 and 999 becomes
// 255. 1e300 and inf become the float maximum, -1e39 becomes its negative, -5e20 becomes the int32
// minimum, and nan becomes 0 in any field.
TEST(VcamctlWhitening, NumbersBeyondTheRecordsFieldsAreClamped) {
  const std::string xml =
      "<list><item name=\"wild\" gamma=\"1e300\" blur=\"3e26\" r=\"-7\" g=\"nan\" b=\"999\" mask=\"-5e20\""
      " orgr=\"-1e39\" maskr=\"inf\" brightness=\"nan\" contrast=\"12\"/></list>";
  SkinWhiteningParam p{};
  std::string error;
  ASSERT_TRUE(ParseWhiteningPreset(xml, "/opt/suite/", "wild", p, error)) << error;
  EXPECT_EQ(p.fGamma, std::numeric_limits<float>::max());
  EXPECT_EQ(p.nSmoothing, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(p.byRed, 0);
  EXPECT_EQ(p.byGreen, 0);
  EXPECT_EQ(p.byBlue, 255);
  EXPECT_EQ(p.nMaskMode, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(p.fFrameWeight, -std::numeric_limits<float>::max());
  EXPECT_EQ(p.fMaskWeight, std::numeric_limits<float>::max());
  EXPECT_EQ(p.fOffset, 0.0f);
  EXPECT_FLOAT_EQ(p.fContrast, 12.0f);
}

// Positions start at 1, so "0" fails just as "4" does past the three items. Only unterminated XML
// gives "cannot be read"; empty text or a document without items is reported as a missing preset.
TEST(VcamctlWhitening, BadFilesAndPresetsAreRefusedWithAMessage) {
  struct Case {
    std::string xml, preset, error_start;
  } cases[] = {
      {kPresets, "4", "no whitening preset 4"},
      {kPresets, "0", "no whitening preset 0"},
      {kPresets, "strong", "no whitening preset strong"},
      {kPresets, "escape", "the whitening preset escape names a mask outside /opt/suite/Effect/mask"},
      {"<list><item name=\"x\"", "1", "the whitening presets cannot be read"},
      {"", "1", "no whitening preset 1"},
      {"<other/>", "1", "no whitening preset 1"},
  };
  for (const Case& c : cases) {
    SkinWhiteningParam p{};
    std::string error;
    EXPECT_FALSE(ParseWhiteningPreset(c.xml, "/opt/suite/", c.preset, p, error)) << c.preset;
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the expected text and lets it carry on after that.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
}

// DeviceKey keeps the text from the first backslash on, so a display name with the "@device:v4l2:"
// prefix matches the bare hot-plug name. A string without any backslash is returned whole.
TEST(VcamctlCamera, DisplayNamesAndHotPlugNamesShareTheTextAfterTheFirstBackslash) {
  EXPECT_EQ(DeviceKey("@device:v4l2:\\\\?\\/dev/v4l/by-id/usb-cam-video-index0"),
            DeviceKey("\\\\?\\/dev/v4l/by-id/usb-cam-video-index0"));
  EXPECT_NE(DeviceKey("@device:v4l2:\\\\?\\/dev/v4l/by-id/a"), DeviceKey("\\\\?\\/dev/v4l/by-id/b"));
  EXPECT_EQ(DeviceKey("plain"), "plain");
}

}  // namespace
