// The two catalogue files the desktop program reads (whitening presets and the slideshow's
// transition table), their masks, and what they do to pictures through the real image core.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "content/tests/ContentTestSupport.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

using namespace content_test;

namespace {

// A parsed XML file; `root` is null when the file is missing, not well-formed or not a list.
struct XmlFile {
  // rapidxml parses in place, and the names and values of `doc`'s nodes point into this buffer, so
  // it must stay alive and unchanged for as long as `doc` or `root` is used.
  std::string text;
  rapidxml::xml_document<> doc;
  rapidxml::xml_node<>* root = nullptr;
  std::string error;

  explicit XmlFile(const std::string& path) {
    text = ReadAll(path);
    // A file that exists but is empty also ends here, with the same message as one that cannot be
    // read.
    if (text.empty()) {
      error = "cannot read " + path;
      return;
    }
    try {
      // With this flag, a closing tag whose name does not match its opening tag throws instead of
      // being accepted.
      doc.parse<rapidxml::parse_validate_closing_tags>(text.data());
    } catch (const rapidxml::parse_error& e) {
      error = e.what();
      return;
    }
    root = doc.first_node("list");
    // Any element beside the list, before or after it, records an error. The caller then reports
    // it when `root` is null.
    if (!root || doc.first_node()->next_sibling()) error = "the root is not one list element";
  }
};

std::map<std::string, std::string> Attributes(const rapidxml::xml_node<>* item) {
  std::map<std::string, std::string> a;
  // The map keeps one entry per attribute name, so a repeated attribute keeps its last value and
  // counts once.
  for (auto* at = item->first_attribute(); at; at = at->next_attribute()) a[at->name()] = at->value();
  return a;
}

bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The whole string must be consumed: "1.5" passes, while "1.5x" and "2 " fail, because strtod
  // stops at the first character it cannot use.
  return *end == '\0';
}

bool IsIntegerIn(const std::string& s, long lo, long hi) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  // This uses base 10 and must consume every character. For example, "256" with the range 0..255
  // parses fully but fails the range check, and "3a" fails because "a" is left over.
  return *end == '\0' && v >= lo && v <= hi;
}

std::string MaskPath(const std::string& value) {
  // Mask file names in both catalogues are relative to the "mask" folder of the effect directory.
  return platform::JoinPath(platform::JoinPath(EffectDir(), "mask"), value);
}

std::unique_ptr<CMyBmpData> Blank() {
  auto bmp = std::make_unique<CMyBmpData>();
  // The negative height follows the DIB convention for top-down rows. Luma, Roughness and the mask
  // checks index row y directly from the top.
  bmp->Alloc(640, -480);
  return bmp;
}

// The mask picture as the engine loads it (LoadSingleFrameEfc: drawn stretched into a frame).
std::unique_ptr<CMyBmpData> LoadMask(const std::string& path) {
  std::unique_ptr<CMyBmpData> mask = Blank();
  contentgen::EfcStream stream(path);
  // Null when the file cannot be opened or the core cannot draw it. Callers assert on null rather
  // than testing a half-drawn frame.
  if (!stream.get() || !Core()->DrawImageStream(mask.get(), stream.get(), 1)) return nullptr;
  return mask;
}

double Luma(const CMyBmpData& bmp, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = bmp.Bits() + y * bmp.Stride() + x * 3;
      // Pixels are 3 bytes in B, G, R order, so the Rec. 601 weights are applied in reverse.
      sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
    }
  // This is the mean over the half-open rectangle [x0,x1) × [y0,y1). For example, 270..370 ×
  // 230..270 averages 4000 pixels.
  return sum / ((x1 - x0) * (y1 - y0));
}

// Mean absolute difference between horizontal neighbours: how grainy and blotchy a patch is.
double Roughness(const CMyBmpData& bmp, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0 * 3; x < (x1 - 1) * 3; ++x) sum += std::abs(bmp.Bits()[y * bmp.Stride() + x + 3] - bmp.Bits()[y * bmp.Stride() + x]);
  // For 250..300 × 250..280 there are 49 neighbour pairs times 3 channels, giving 147 differences
  // per row and 4410 in all.
  return sum / ((x1 - x0 - 1) * 3.0 * (y1 - y0));
}

std::unique_ptr<CMyBmpData> FaceCrop(const CMyBmpData& picture) {
  auto crop = std::make_unique<CMyBmpData>();
  crop->Alloc(320, -240);
  // As left, top, right and bottom, this spans 320 × 240 in the middle of the 640 × 480 frame, the
  // same size as the crop.
  const platform::RECT face{160, 115, 480, 355};
  Core()->CropZoom(crop.get(), &picture, &face);
  return crop;
}

// These are twelve names. The test below requires each of them once and no others.
const char* const kWhiteningAttributes[] = {"name", "gamma",  "blur",       "r",        "g",       "b",
                                            "mask", "orgr",   "maskr",      "brightness", "contrast", "maskfile"};

TEST(WhiteningPresets, EveryItemCarriesEveryAttributeTheProgramReads) {
  const std::string dir = platform::JoinPath(EffectDir(), "skinwhitening");
  XmlFile xml(platform::JoinPath(dir, "skinwhitening.xml"));
  ASSERT_NE(xml.root, nullptr) << xml.error;
  int items = 0;
  std::set<std::string> names;
  for (auto* item = xml.root->first_node(); item; item = item->next_sibling()) {
    EXPECT_STREQ(item->name(), "item");
    std::map<std::string, std::string> a = Attributes(item);
    SCOPED_TRACE(a["name"]);
    ++items;
    for (const char* key : kWhiteningAttributes) EXPECT_EQ(a.count(key), 1u) << key;
    // Together with the per-key counts, an equal size means that no attribute outside the list is
    // present.
    EXPECT_EQ(a.size(), std::size(kWhiteningAttributes));
    for (const char* key : {"gamma", "orgr", "maskr", "brightness", "contrast"}) EXPECT_TRUE(IsNumber(a[key])) << key;
    for (const char* key : {"r", "g", "b"}) EXPECT_TRUE(IsIntegerIn(a[key], 0, 255)) << key;
    EXPECT_TRUE(IsIntegerIn(a["blur"], 0, 2));
    EXPECT_TRUE(IsIntegerIn(a["mask"], 0, 2));
    EXPECT_TRUE(platform::FileExists(MaskPath(a["maskfile"]))) << a["maskfile"];
    // Each preset needs a "<name>.png" preview beside the XML file.
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(dir, a["name"] + ".png")));
    EXPECT_TRUE(names.insert(a["name"]).second) << "name given twice";
  }
  // Exactly four presets. The ordering test below also expects four.
  EXPECT_EQ(items, 4);
}

// Subtle to strong, judged on a face: each preset brightens the skin more than the one before,
// smooths it at least as much, and brightens the face more than the room; the strongest still
// keeps the face from washing out.
TEST(WhiteningPresets, GoFromSubtleToStrongOnAFace) {
  std::vector<contentgen::WhiteningPreset> presets;
  ASSERT_TRUE(contentgen::ReadWhiteningPresets(
      platform::JoinPath(EffectDir(), "skinwhitening/skinwhitening.xml"), platform::JoinPath(EffectDir(), "mask"),
      presets));
  ASSERT_EQ(presets.size(), 4u);
  const std::unique_ptr<CMyBmpData> portrait = Portrait();
  // The skin patch and the room corner are measured once on the untouched portrait. Every preset
  // is compared against these baselines.
  const double skin_before = Luma(*portrait, 270, 230, 370, 270);
  const double corner_before = Luma(*portrait, 0, 380, 60, 480);
  const double rough_before = Roughness(*portrait, 250, 250, 300, 280);
  ContactSheet sheet(5, 320, 240);
  sheet.Add(*FaceCrop(*portrait), "原图");
  // Starting at 0 means the first preset must already brighten the skin by more than 2. Roughness
  // starts at the portrait's own value.
  double previous_gain = 0, previous_rough = rough_before;
  for (const contentgen::WhiteningPreset& preset : presets) {
    SCOPED_TRACE(preset.name);
    std::unique_ptr<CMyBmpData> picture = Portrait();
    // Each preset gets a fresh portrait, so effects never stack.
    ASSERT_TRUE(contentgen::ApplyWhitening(Core(), preset.param, *picture));
    const double gain = Luma(*picture, 270, 230, 370, 270) - skin_before;
    const double corner_gain = Luma(*picture, 0, 380, 60, 480) - corner_before;
    const double rough = Roughness(*picture, 250, 250, 300, 280);
    // Gains must rise by more than 2 each step. For example, 3, 5.5 and 8 pass, but 3 and 4.5
    // fail.
    EXPECT_GT(gain, previous_gain + 2.0);
    // A 0.05 allowance lets two presets smooth about equally without failing.
    EXPECT_LE(rough, previous_rough + 0.05);
    EXPECT_GT(gain, corner_gain);
    // Above about 236, the face would read as washed out.
    EXPECT_LT(Luma(*picture, 270, 230, 370, 270), 236.0);
    previous_gain = gain;
    previous_rough = rough;
    sheet.Add(*FaceCrop(*picture), preset.name);
  }
  // previous_rough now holds the last, strongest preset. It must be under 80 % of the original
  // graininess.
  EXPECT_LT(previous_rough, rough_before * 0.8);
  // The contact sheet is for a person to inspect. An empty result counts as a failed save.
  EXPECT_FALSE(sheet.Save("skinwhitening.png").empty());
}

TEST(TransitionTable, CoversEveryKindWithValidValues) {
  XmlFile xml(platform::JoinPath(EffectDir(), "imageswap/imageswap.xml"));
  ASSERT_NE(xml.root, nullptr) << xml.error;
  // Each kind maps to its distinct (eDir, eRotation, bNewIn, maskfile) combinations. Only their
  // count is checked.
  std::map<int, std::set<std::string>> variants;  // kind -> distinct (direction, rotation, newIn)
  std::set<std::string> names;
  for (auto* item = xml.root->first_node(); item; item = item->next_sibling()) {
    EXPECT_STREQ(item->name(), "item");
    std::map<std::string, std::string> a = Attributes(item);
    SCOPED_TRACE(a["name"]);
    EXPECT_FALSE(a["name"].empty());
    // Names are limited to 31 UTF-16 code units, not bytes.
    EXPECT_LE(platform::Utf16Length(a["name"]), 31u);
    EXPECT_TRUE(names.insert(a["name"]).second) << "name given twice";
    // ASSERT stops the test here, so the atoi below never sees a malformed kind.
    ASSERT_TRUE(IsIntegerIn(a["eEffect"], 1, 5)) << a["eEffect"];
    EXPECT_TRUE(a["bNewIn"] == "0" || a["bNewIn"] == "1");
    EXPECT_TRUE(IsIntegerIn(a["eDir"], 0, 7));
    EXPECT_TRUE(IsIntegerIn(a["eRotation"], 0, 2));
    const int kind = std::atoi(a["eEffect"].c_str());
    // Only kind 5, the mask transition, may name a mask file.
    EXPECT_EQ(a.count("maskfile"), kind == 5 ? 1u : 0u);
    if (kind == 5) {
      EXPECT_TRUE(platform::FileExists(MaskPath(a["maskfile"]))) << a["maskfile"];
    }
    variants[kind].insert(a["eDir"] + "/" + a["eRotation"] + "/" + a["bNewIn"] + "/" + a["maskfile"]);
  }
  // Every kind from 1 to 5 must appear at least once.
  for (int kind = 1; kind <= 5; ++kind) EXPECT_EQ(variants.count(kind), 1u) << "no transition of kind " << kind;
  EXPECT_GE(variants[2].size(), 4u);
  EXPECT_GE(variants[3].size(), 4u);
  EXPECT_GE(variants[4].size(), 3u);
  EXPECT_GE(variants[5].size(), 3u);
}

// The engine mixes the two pictures through the mask bit by bit: a mask must be pure black and
// white, and at the first and last steps the shape must hide the change (no jump).
TEST(TransitionMasks, AreBlackAndWhiteAndHideTheChangeAtBothEnds) {
  XmlFile xml(platform::JoinPath(EffectDir(), "imageswap/imageswap.xml"));
  ASSERT_NE(xml.root, nullptr) << xml.error;
  const std::unique_ptr<CMyBmpData> from = TestFrame();
  const std::unique_ptr<CMyBmpData> to = Portrait();
  ContactSheet sheet(4, 240, 180);
  // Only "item" elements are visited. Other children are skipped rather than failing the test.
  for (auto* item = xml.root->first_node("item"); item; item = item->next_sibling("item")) {
    std::map<std::string, std::string> a = Attributes(item);
    if (a["eEffect"] != "5") continue;
    SCOPED_TRACE(a["name"]);
    std::unique_ptr<CMyBmpData> mask = LoadMask(MaskPath(a["maskfile"]));
    ASSERT_NE(mask, nullptr);
    long white = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint8_t* p = mask->Bits() + y * mask->Stride() + x * 3;
        // Every pixel must be grey and exactly 0 or 255. One stray value stops the test for that
        // mask, with the pixel's position.
        ASSERT_TRUE((p[0] == 0 || p[0] == 255) && p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        white += p[0] == 255;
      }
    // More than 5 % of the frame, 15360 pixels, must be white, so the shape is not empty.
    EXPECT_GT(white, 640 * 480 / 20);
    const int new_in = std::atoi(a["bNewIn"].c_str());
    // This returns the fraction of the 640 × 480 pixels whose 3 bytes are identical in both
    // frames.
    auto same_as = [](const CMyBmpData& x, const CMyBmpData& y) {
      long same = 0;
      for (int r = 0; r < 480; ++r)
        for (int c = 0; c < 640; ++c) same += std::memcmp(x.Bits() + r * x.Stride() + c * 3, y.Bits() + r * y.Stride() + c * 3, 3) == 0;
      return same / (640.0 * 480.0);
    };
    std::unique_ptr<CMyBmpData> out = Blank();
    // Where the shape is largest it covers the whole frame, so the transition starts (bNewIn 1:
    // the old picture inside a shrinking shape) or ends (bNewIn 0: the new one inside a growing
    // shape) without a jump; at the other end the shape is small.
    const std::unique_ptr<CMyBmpData>& inside = new_in ? from : to;
    const std::unique_ptr<CMyBmpData>& outside = new_in ? to : from;
    // The test treats 1 and 29 as the first and last steps. The step where the shape is largest
    // depends on bNewIn.
    Core()->TransitionMask(out.get(), from.get(), to.get(), new_in ? 1 : 29, new_in, 0, mask.get());
    // Full coverage is required exactly, since any pixel of the other picture would show as a
    // jump.
    EXPECT_EQ(same_as(*out, *inside), 1.0) << "the shape does not cover the frame";
    Core()->TransitionMask(out.get(), from.get(), to.get(), new_in ? 29 : 1, new_in, 0, mask.get());
    // At the small end, up to 1 % of pixels may still come from the shape.
    EXPECT_GE(same_as(*out, *outside), 0.99) << "the shape is not small at the other end";
    // These three middle steps go only to the contact sheet. They are not checked.
    for (int step : {8, 15, 22}) {
      Core()->TransitionMask(out.get(), from.get(), to.get(), step, new_in, 0, mask.get());
      sheet.Add(*out, a["name"] + " " + std::to_string(step));
    }
    sheet.Add(*mask, a["maskfile"]);
  }
  EXPECT_FALSE(sheet.Save("imageswap-masks.png").empty());
}

// Every item of the table at the middle of its transition, for a person to look at.
TEST(TransitionTable, ContactSheetOfEveryItem) {
  XmlFile xml(platform::JoinPath(EffectDir(), "imageswap/imageswap.xml"));
  ASSERT_NE(xml.root, nullptr) << xml.error;
  const std::unique_ptr<CMyBmpData> from = TestFrame();
  const std::unique_ptr<CMyBmpData> to = Portrait();
  ContactSheet sheet(5, 192, 144);
  int drawn = 0;
  for (auto* item = xml.root->first_node("item"); item; item = item->next_sibling("item")) {
    std::map<std::string, std::string> a = Attributes(item);
    const int kind = std::atoi(a["eEffect"].c_str()), new_in = std::atoi(a["bNewIn"].c_str());
    const int dir = std::atoi(a["eDir"].c_str()), rotation = std::atoi(a["eRotation"].c_str());
    std::unique_ptr<CMyBmpData> out = Blank();
    // All items are drawn at the same step 12, so the sheet compares them at one moment.
    const int step = 12;
    // An eEffect outside 1..5 leaves `out` blank. That blank frame is still added and counted.
    switch (kind) {
      case 1: Core()->TransitionFade(out.get(), from.get(), to.get(), step); break;
      case 2: Core()->TransitionSlide(out.get(), from.get(), to.get(), step, new_in, dir); break;
      case 3: Core()->TransitionBlinds(out.get(), from.get(), to.get(), step, dir); break;
      case 4: Core()->TransitionQuadrants(out.get(), from.get(), to.get(), step, new_in, rotation); break;
      case 5: {
        std::unique_ptr<CMyBmpData> mask = LoadMask(MaskPath(a["maskfile"]));
        ASSERT_NE(mask, nullptr);
        // Unlike the mask test above, this call passes the item's eRotation.
        Core()->TransitionMask(out.get(), from.get(), to.get(), step, new_in, rotation, mask.get());
        break;
      }
    }
    sheet.Add(*out, a["name"]);
    ++drawn;
  }
  // At least five frames, one per kind if the table is complete.
  EXPECT_GE(drawn, 5);
  EXPECT_FALSE(sheet.Save("imageswap.png").empty());
}

}  // namespace
