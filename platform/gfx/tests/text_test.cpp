// Fonts and text through Pango: measuring, DrawText's formatting flags, prefixes and clipping.
#include <gtest/gtest.h>

#include "platform/gfx/gdi.h"
#include "platform/gfx/tests/dib_canvas.h"

namespace {

using namespace platform;

// A transparent background leaves the pixels around the glyphs untouched, and white text gives the
// glyph pixels nonzero alpha, which Inked looks for.
struct TextCanvas : gdi_test::DibCanvas {
  TextCanvas(int w, int h) : DibCanvas(w, h) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
  }
  // The box around every pixel that text touched.
  RECT Inked() const {
    // The box starts inverted, so a canvas with no ink keeps right == -1, which the measuring test
    // checks.
    RECT r{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (bits[y * width + x] >> 24) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          // Right and bottom are exclusive: ink only in column 5 gives left 5 and right 6.
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
};

TEST(Text, ExtentsGrowWithTheTextAndTheFont) {
  TextCanvas c(10, 10);
  SIZE one, two, cjk;
  // A length of -1 measures up to the terminating NUL.
  ASSERT_TRUE(GetTextExtentPoint32(c.dc, "Record", -1, &one));
  ASSERT_TRUE(GetTextExtentPoint32(c.dc, "Record Record", -1, &two));
  ASSERT_TRUE(GetTextExtentPoint32(c.dc, "录制视频", -1, &cjk));
  EXPECT_GT(one.cx, 20);
  EXPECT_GT(two.cx, 2 * one.cx);
  EXPECT_EQ(one.cy, two.cy);
  // Between 40 and 64 pixels for four glyphs, that is, 10 to 16 pixels each on average.
  EXPECT_GE(cjk.cx, 4 * 10);  // four ideographs of a 12-pixel font, none of them missing
  EXPECT_LT(cjk.cx, 4 * 16);
  LOGFONT big;
  // A negative height asks for a character height in pixels, here 24, which the check of tmHeight
  // relies on.
  big.lfHeight = -24;
  big.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirect(&big);
  HGDIOBJ old = SelectObject(c.dc, font);
  SIZE large;
  GetTextExtentPoint32(c.dc, "Record", -1, &large);
  EXPECT_GT(large.cx, one.cx * 3 / 2);
  EXPECT_GT(large.cy, one.cy * 3 / 2);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
  // Requires the line height to be exactly ascent plus descent, with no extra leading.
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 24);
  SelectObject(c.dc, old);
  DeleteObject(font);
}

TEST(Text, CalcRectMeasuresSingleLinesAndWrapsWithinTheWidth) {
  TextCanvas c(10, 10);
  // A 1 by 1 box at (10, 10): DT_CALCRECT must stretch it to the text's extent and return the line
  // height.
  RECT single{10, 10, 11, 11};
  const int h = DrawText(c.dc, "one line of text", -1, &single, DT_CALCRECT | DT_SINGLELINE);
  SIZE extent;
  GetTextExtentPoint32(c.dc, "one line of text", -1, &extent);
  EXPECT_EQ(single.right - single.left, extent.cx);
  EXPECT_EQ(single.bottom - single.top, h);
  RECT wrapped{0, 0, 80, 0};
  // With DT_WORDBREAK the 80-pixel width is kept and only the bottom grows from 0.
  const int wrapped_h = DrawText(c.dc, "several words that cannot fit on one line", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(wrapped.right, 80);  // the width stays
  // At least three lines, each as tall as the single line measured above.
  EXPECT_GE(wrapped_h, 3 * h);
  EXPECT_EQ(c.Inked().right, -1);  // measuring drew nothing
}

TEST(Text, AlignmentEllipsisAndClippingPlaceTheInk) {
  TextCanvas c(200, 40);
  RECT box{0, 0, 200, 40};
  DrawText(c.dc, "Hi", -1, &box, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
  RECT left = c.Inked();
  c.Clear();
  DrawText(c.dc, "Hi", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  RECT centre = c.Inked();
  c.Clear();
  DrawText(c.dc, "Hi", -1, &box, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  RECT right = c.Inked();
  EXPECT_LT(left.left, 4);
  // The midpoint of the ink must lie within 3 pixels of 100, the box's centre.
  EXPECT_NEAR((centre.left + centre.right) / 2, 100, 3);
  EXPECT_GT(right.right, 195);
  EXPECT_NEAR((left.top + left.bottom) / 2, 20, 3);  // centred vertically
  EXPECT_GT(right.bottom, 35);

  // A long text in a narrow box: with an ellipsis it stays inside; without one it is clipped.
  c.Clear();
  // The box is 60 pixels wide, from x = 10 to x = 70.
  RECT narrow{10, 0, 70, 40};
  DrawText(c.dc, "a long caption that does not fit", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
  RECT ink = c.Inked();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 70);
  c.Clear();
  // DT_NOCLIP lets the ink run past the box's right edge at 70.
  DrawText(c.dc, "a long caption that does not fit", -1, &narrow, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(c.Inked().right, 70);
}

TEST(Text, PrefixesUnderlineUnlessNoPrefixAndOpaqueBackgroundFills) {
  TextCanvas c(100, 30);
  RECT r{0, 0, 100, 30};
  // Copies, so that every measurement starts from the same rectangle.
  RECT calc_prefix = r, calc_plain = r;
  DrawText(c.dc, "&Save", -1, &calc_prefix, DT_CALCRECT | DT_SINGLELINE);
  DrawText(c.dc, "Save", -1, &calc_plain, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc_prefix.right, calc_plain.right);  // "&" is not shown
  RECT calc_literal = r;
  DrawText(c.dc, "&Save", -1, &calc_literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(calc_literal.right, calc_plain.right);

  // In OPAQUE mode the text's cell is filled with the background colour before the glyph is drawn.
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(0, 0, 255));
  DrawText(c.dc, "x", -1, &r, DT_SINGLELINE);
  // Index 1 * 100 + 1 is pixel (1, 1), near the cell's corner, where opaque blue (0xFF0000FF) is
  // expected instead of ink.
  EXPECT_EQ(c.bits[1 * 100 + 1], 0xFF0000FFu);  // the text's cell is filled with the background
}

}  // namespace
