// Memory device contexts over cairo: DIB sections and their pixels, blits, alpha blending,
// brushes, clipping and regions, and the handle table's refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/error.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/tests/dib_canvas.h"

namespace {

using namespace platform;

using Canvas = gdi_test::DibCanvas;

TEST(DibSection, TopDownPremultipliedBgraStartsTransparentAndBottomUpIsRefused) {
  Canvas c(4, 3);
  ASSERT_NE(c.bits, nullptr);
  EXPECT_EQ(c.At(3, 2), 0u);
  BITMAP bm;
  ASSERT_EQ(GetObject(c.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 3);
  EXPECT_EQ(bm.bmWidthBytes, 16);
  EXPECT_EQ(bm.bmBits, c.bits);
  // Solid drawing gives opaque pixels with blue in the lowest byte.
  c.Fill(RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(c.At(0, 0), 0xFF102030u);
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0x10, 0x20, 0x30));

  BITMAPINFO bottom_up{};
  bottom_up.bmiHeader.biWidth = 4;
  bottom_up.bmiHeader.biHeight = 3;
  bottom_up.bmiHeader.biBitCount = 32;
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &bottom_up, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  bottom_up.bmiHeader.biHeight = -3;
  bottom_up.bmiHeader.biBitCount = 24;
  EXPECT_EQ(CreateDIBSection(nullptr, &bottom_up, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Blits, BitBltCopiesAllFourBytesAndStretchBltScales) {
  Canvas src(4, 4), dst(8, 8);
  // A half-transparent source pixel stays half-transparent through a plain copy.
  src.bits[0] = 0x80400000u;
  src.bits[1] = 0xFF00FF00u;
  EXPECT_TRUE(BitBlt(dst.dc, 2, 3, 2, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(2, 3), 0x80400000u);
  EXPECT_EQ(dst.At(3, 3), 0xFF00FF00u);
  EXPECT_EQ(dst.At(4, 3), 0u);  // nothing beyond the rectangle

  Canvas one(1, 1);
  one.Fill(RGB(255, 0, 0));
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 2, one.dc, 0, 0, 1, 1, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 0xFFFF0000u);
  EXPECT_EQ(dst.At(7, 1), 0xFFFF0000u);
  EXPECT_EQ(dst.At(7, 2), 0u);
  EXPECT_TRUE(BitBlt(dst.dc, 0, 7, 8, 1, nullptr, 0, 0, WHITENESS));
  EXPECT_EQ(dst.At(5, 7), 0xFFFFFFFFu);
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00EE0086));  // SRCPAINT: not supported
}

TEST(Blits, AlphaBlendUsesSourceAlphaAndConstantAlpha) {
  Canvas dst(2, 1), src(2, 1);
  dst.Fill(RGB(0, 0, 255));
  src.bits[0] = 0x80800000u;  // red at half alpha, premultiplied
  src.bits[1] = 0x00000000u;  // fully transparent
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, blend));
  const uint32_t mixed = dst.At(0, 0);
  EXPECT_NEAR((mixed >> 16) & 0xFF, 0x80, 2);
  EXPECT_NEAR(mixed & 0xFF, 0x7F, 2);
  EXPECT_EQ(dst.At(1, 0), 0xFF0000FFu);  // untouched by the transparent pixel

  // Without AC_SRC_ALPHA the source counts as opaque; constant alpha 0 changes nothing.
  Canvas d2(1, 1);
  d2.Fill(RGB(0, 0, 255));
  blend.AlphaFormat = 0;
  blend.SourceConstantAlpha = 0;
  AlphaBlend(d2.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, blend);
  EXPECT_EQ(d2.At(0, 0), 0xFF0000FFu);
  blend.SourceConstantAlpha = 255;
  AlphaBlend(d2.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, blend);
  EXPECT_EQ(d2.At(0, 0), 0xFF800000u);
}

TEST(Clipping, ClipRegionBoundsDrawingAndRoundRegionsCutTheCorners) {
  Canvas c(20, 20);
  HRGN clip = CreateRectRgn(5, 5, 10, 10);
  EXPECT_EQ(SelectClipRgn(c.dc, clip), SIMPLEREGION);
  DeleteObject(clip);  // the DC keeps its own copy
  c.Fill(RGB(1, 2, 3));
  EXPECT_EQ(c.At(5, 5), 0xFF010203u);
  EXPECT_EQ(c.At(9, 9), 0xFF010203u);
  EXPECT_EQ(c.At(10, 9), 0u);
  EXPECT_EQ(c.At(4, 5), 0u);
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  ExcludeClipRect(c.dc, 5, 5, 10, 6);
  SelectClipRgn(c.dc, nullptr);
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box.right, 20);

  // Window-region form: CreateRoundRectRgn(0, 0, w + 1, h + 1, 10, 10) covers 0..w-1.
  HRGN round = CreateRoundRectRgn(0, 0, 101, 51, 20, 20);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_FALSE(PtInRegion(round, 99, 49));
  EXPECT_TRUE(PtInRegion(round, 50, 0));
  EXPECT_TRUE(PtInRegion(round, 0, 25));
  EXPECT_TRUE(PtInRegion(round, 99, 25));
  EXPECT_FALSE(PtInRegion(round, 100, 25));
  EXPECT_EQ(GetRgnBox(round, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(box.bottom, 50);
  HRGN square = CreateRectRgn(0, 0, 10, 10);
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(out, square, round, RGN_DIFF), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(out, 0, 0));  // the corner that the round region leaves out
  EXPECT_FALSE(PtInRegion(out, 9, 9));
  EXPECT_EQ(CombineRgn(out, out, out, RGN_XOR), NULLREGION);  // a source may be the target
  OffsetRgn(square, 5, 5);
  EXPECT_TRUE(PtInRegion(square, 14, 14));
  for (HRGN r : {round, square, out}) DeleteObject(r);
}

TEST(Handles, StaleAndSelectedObjectsAreRefused) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  RECT r{0, 0, 1, 1};
  Canvas c(2, 2);
  EXPECT_FALSE(FillRect(c.dc, &r, brush));
  EXPECT_EQ(SelectObject(c.dc, brush), nullptr);
  // A bitmap selected into a DC is not deleted, and cannot go into a second DC.
  EXPECT_FALSE(DeleteObject(c.bitmap));
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
  DeleteDC(other);
  EXPECT_FALSE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));  // stock objects stay
  EXPECT_NE(GetStockObject(DEFAULT_GUI_FONT), nullptr);
  LOGFONT lf;
  ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -kDefaultUiFontPixels);
}

TEST(Shapes, LinesCoverWholePixelsWithoutTheirEndPoint) {
  Canvas c(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(c.dc, pen);
  MoveToEx(c.dc, 1, 4, nullptr);
  LineTo(c.dc, 8, 4);
  EXPECT_EQ(c.At(1, 4), 0xFFFFFFFFu);
  EXPECT_EQ(c.At(7, 4), 0xFFFFFFFFu);
  EXPECT_EQ(c.At(8, 4), 0u);
  EXPECT_EQ(c.At(4, 3), 0u);
  EXPECT_EQ(c.At(4, 5), 0u);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  RECT frame{0, 0, 10, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FrameRect(c.dc, &frame, red);
  EXPECT_EQ(c.At(0, 9), 0xFFFF0000u);
  EXPECT_EQ(c.At(9, 0), 0xFFFF0000u);
  EXPECT_EQ(c.At(5, 5), 0u);
  DeleteObject(red);
}

TEST(StretchDibits, BottomUpAnd24BitPicturesLandTheRightWayUp) {
  // 2x2 picture, 24-bit bottom-up: stored rows are bottom first, each padded to 8 bytes.
  const uint8_t pixels[16] = {0, 0, 255, 0, 255, 0, 0, 0,    // bottom row: red, green
                              255, 0, 0, 255, 255, 255, 0, 0};  // top row: blue, white
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 24;
  Canvas c(2, 2);
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.At(0, 0), 0xFF0000FFu);  // blue top-left
  EXPECT_EQ(c.At(1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(c.At(0, 1), 0xFFFF0000u);  // red bottom-left
  EXPECT_EQ(c.At(1, 1), 0xFF00FF00u);
  info.bmiHeader.biBitCount = 16;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, pixels, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
