// The measuring rules the layout depends on, checked against the glyphs Pango really draws: a
// sixth of an em of padding on each side, trailing white space not measured, leading white space
// measured, an empty text 0 x 0, and the drawn ink inside the measured box.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "engine/imagecore/text/CairoWrappers.h"
#include "engine/imagecore/text/FontSetup.h"
#include "engine/imagecore/text/TextFont.h"
#include "engine/imagecore/text/tests/TextTestSupport.h"

namespace {

using namespace pictoria::text;

// A context set up as the text processor sets up its own.
class TextFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FcConfigPtr config(AcquireFontConfiguration());
    m_map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m_map.get()), config.get());
    m_context.reset(pango_font_map_create_context(m_map.get()));
    CairoFontOptionsPtr options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(m_context.get(), options.get());
    pango_context_set_round_glyph_positions(m_context.get(), FALSE);
    ASSERT_TRUE(m_font.Create(m_context.get(), "黑体", kEm, false));
  }

  static constexpr float kEm = 36;
  GObjectPtr<PangoFontMap> m_map;
  GObjectPtr<PangoContext> m_context;
  CTextFont m_font;
};

TEST_F(TextFontTest, TrailingWhiteSpaceIsNotMeasuredButLeadingIs) {
  const TextSize plain = m_font.Measure("歌词 lyric");
  for (const char* text : {"歌词 lyric ", "歌词 lyric   ", "歌词 lyric\t", "歌词 lyric\xE3\x80\x80 "}) {
    const TextSize trailing = m_font.Measure(text);
    EXPECT_FLOAT_EQ(plain.width, trailing.width) << text;
    EXPECT_FLOAT_EQ(plain.height, trailing.height) << text;
  }
  EXPECT_GT(m_font.Measure("  歌词 lyric").width, plain.width + kEm / 8);
}

TEST_F(TextFontTest, PaddingOfASixthOfAnEmIsCountedOncePerText) {
  const TextSize one = m_font.Measure("我");
  const TextSize two = m_font.Measure("我爱");
  // A CJK character advances one em; the padding does not grow with the text.
  EXPECT_NEAR(kEm, two.width - one.width, 0.5);
  EXPECT_NEAR(kEm + kEm / 3, one.width, 1.0);
  EXPECT_GT(one.height, kEm * 0.9);
  EXPECT_LT(one.height, kEm * 1.6);
}

TEST_F(TextFontTest, EmptyAndBlankTexts) {
  const TextSize empty = m_font.Measure("");
  EXPECT_EQ(0, empty.width);
  EXPECT_EQ(0, empty.height);
  const TextSize blank = m_font.Measure("   ");
  EXPECT_FLOAT_EQ(kEm / 3, blank.width);
  EXPECT_FLOAT_EQ(m_font.Measure("我").height, blank.height);
  CTextFont::Box box;
  EXPECT_FALSE(m_font.InkBox("   ", 0, 0, &box));
}

TEST_F(TextFontTest, DrawnInkLiesInsideTheMeasuredBoxAfterTheLeadingPadding) {
  for (const char* text : {"月亮代表我的心", "Lyric", "歌 mixed 词"}) {
    const float x = 50.25f, y = 20.5f;
    const TextSize size = m_font.Measure(text);
    CTextFont::Box box;
    ASSERT_TRUE(m_font.InkBox(text, x, y, &box)) << text;
    EXPECT_GE(box.left, x + kEm / 6 - 2) << text;
    EXPECT_LE(box.right, x + size.width - kEm / 6 + 2) << text;
    EXPECT_GE(box.top, y - 1) << text;
  }
}

TEST_F(TextFontTest, UnusableSizesAreRefused) {
  CTextFont font;
  EXPECT_FALSE(font.Create(m_context.get(), "黑体", 0, false));
  EXPECT_FALSE(font.Create(m_context.get(), "黑体", -3, false));
  EXPECT_FALSE(font.Create(m_context.get(), "黑体", 3.0e9f, false));
  EXPECT_FALSE(font.Create(nullptr, "黑体", 20, false));
  EXPECT_FALSE(font.IsValid());
  EXPECT_EQ(0, font.Measure("字").width);
}

}  // namespace
