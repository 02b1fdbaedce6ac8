/*
 * Unit tests for the pictoria image operations on CMyBmpData pictures made by the TestImages
 * helpers. The CopyImage tests draw from a ramp whose channels 0 and 1 hold the column and row
 * divided by a step and channel 2 holds 200, so each destination pixel reveals where it was
 * sampled. Each pixel is checked against the bilinear source coordinate for each mode and for both
 * orientations of source and destination. The remaining tests check DrawPIP, CropZoom, the
 * per-pixel operations, the gamma and contrast tables and SkinWhitening against hand-worked
 * values.
 */
#include "engine/imagecore/ImageEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "engine/imagecore/tests/TestImages.h"

namespace {

using namespace pictoria_test;

// ---------------------------------------------------------------------------------------------
// CopyImage: every destination pixel of a ramp picture tells which source position it came
// from; the expected positions are worked out by hand for each case.

struct Region {
  int x, y, w, h;
};

// Modes as used here: 0 letterboxes with black bars, 1 stretches, and 2 and 7 crop to fill.
struct CopyCase {
  const char* name;
  int sw, sh, dw, dh;  // absolute sizes
  int mode;
  Region dst;  // where the picture lands in the destination (the rest is black)
  Region src;  // which part of the source is scaled into it
};

// Worked sizes: 200 x 100 into 120 x 120 scales by 0.6 to 120 x 60 with 30-row bars, while fill
// crops a 100 x 100 square from x = 50. 1280 x 720 into 640 x 480 halves to 640 x 360 with 60-row
// bars, and fill keeps 960 x 720 from x = 160. 40 x 30 into 200 x 100 scales by 100 / 30 to 133
// columns starting at 33.
const CopyCase kCopyCases[] = {
    // 2:1 source into a square: letterbox bars above and below, fill crops the sides.
    {"wide_letterbox", 200, 100, 120, 120, 0, {0, 30, 120, 60}, {0, 0, 200, 100}},
    {"wide_stretch", 200, 100, 120, 120, 1, {0, 0, 120, 120}, {0, 0, 200, 100}},
    {"wide_fill", 200, 100, 120, 120, 2, {0, 0, 120, 120}, {50, 0, 100, 100}},
    {"wide_fill_mode7", 200, 100, 120, 120, 7, {0, 0, 120, 120}, {50, 0, 100, 100}},
    // 1:2 source into a square: bars left and right, fill crops top and bottom.
    {"tall_letterbox", 100, 200, 120, 120, 0, {30, 0, 60, 120}, {0, 0, 100, 200}},
    {"tall_stretch", 100, 200, 120, 120, 1, {0, 0, 120, 120}, {0, 0, 100, 200}},
    {"tall_fill", 100, 200, 120, 120, 2, {0, 0, 120, 120}, {0, 50, 100, 100}},
    // Same aspect ratio: every mode scales the whole picture.
    {"same_ratio_letterbox", 160, 120, 80, 60, 0, {0, 0, 80, 60}, {0, 0, 160, 120}},
    {"same_ratio_fill", 160, 120, 80, 60, 2, {0, 0, 80, 60}, {0, 0, 160, 120}},
    // A camera frame into the default output size.
    {"hd_letterbox", 1280, 720, 640, 480, 0, {0, 60, 640, 360}, {0, 0, 1280, 720}},
    {"hd_fill", 1280, 720, 640, 480, 2, {0, 0, 640, 480}, {160, 0, 960, 720}},
    {"hd_stretch", 1280, 720, 640, 480, 1, {0, 0, 640, 480}, {0, 0, 1280, 720}},
    // Upscaling.
    {"up_letterbox", 40, 30, 200, 100, 0, {33, 0, 133, 100}, {0, 0, 40, 30}},
};

// Lets gtest print a case by its name.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// The source coordinate that bilinear scaling maps destination coordinate `d` (inside a run of
// `dn` pixels starting at `d0`) to, for a source run of `sn` pixels starting at `s0`.
double SourceCoordinate(int d, int d0, int dn, int s0, int sn) {
  // Maps pixel centres and clamps to the run: with d0 = 0, dn = 120 and sn = 200, d = 0 maps to
  // 0.33 and d = 119 to 198.67.
  const double s = (d - d0 + 0.5) * sn / dn - 0.5;
  return s0 + std::clamp(s, 0.0, static_cast<double>(sn - 1));
}

// Parameters: the case, whether the source is top-down and whether the destination is top-down.
class CopyImageGeometry : public ::testing::TestWithParam<std::tuple<CopyCase, bool, bool>> {};

TEST_P(CopyImageGeometry, EveryPixelComesFromItsSourcePosition) {
  const auto& [c, src_top_down, dst_top_down] = GetParam();
  // Step chosen so that position / step fits in a byte: 1280 gives step 5 (1279 / 5 = 255), 720
  // gives 3, and 200 or less gives 1.
  const int step_x = (c.sw + 255) / 256, step_y = (c.sh + 255) / 256;
  Bmp src = Ramp(c.sw, src_top_down ? -c.sh : c.sh, step_x, step_y);
  // The (1, 2, 3) prefill matches neither black nor a ramp pixel (channel 2 is 200), so an
  // unwritten pixel is caught.
  Bmp dst = Solid(c.dw, dst_top_down ? -c.dh : c.dh, cv::Vec3b(1, 2, 3));
  pictoria::CopyImage(dst.get(), src.get(), c.mode);

  const bool flipped = src_top_down != dst_top_down;
  int mismatches = 0;
  for (int row = 0; row < c.dh; ++row) {
    // Opposite orientations: memory row `row` shows the picture row counted from the other end.
    const int y = flipped ? c.dh - 1 - row : row;
    for (int x = 0; x < c.dw; ++x) {
      const cv::Vec3b got = At(*dst, x, row);
      // Inside is tested in picture coordinates (y), not in memory rows.
      const bool inside = x >= c.dst.x && x < c.dst.x + c.dst.w && y >= c.dst.y && y < c.dst.y + c.dst.h;
      bool ok;
      if (!inside) {
        ok = got == cv::Vec3b(0, 0, 0);
      } else {
        const double sx = SourceCoordinate(x, c.dst.x, c.dst.w, c.src.x, c.src.w);
        const double sy = SourceCoordinate(y, c.dst.y, c.dst.h, c.src.y, c.src.h);
        // A ramp of one step per pixel scales to within one level; coarser ramps (large
        // pictures) lose up to a step to their own rounding.
        const double tol_x = step_x == 1 ? 1.0 : 2.0 * step_x, tol_y = step_y == 1 ? 1.0 : 2.0 * step_y;
        ok = got[2] == 200 && std::abs(got[0] * step_x - sx) <= tol_x && std::abs(got[1] * step_y - sy) <= tol_y;
      }
      // All mismatches are counted, but only the first three per case are reported.
      if (!ok && ++mismatches <= 3) {
        ADD_FAILURE() << c.name << " dst (" << x << ", " << y << ") memory row " << row << " got " << got;
      }
    }
  }
  EXPECT_EQ(0, mismatches);
}

// Names like wide_fill_srcTop_dstBottom.
std::string CopyCaseName(const ::testing::TestParamInfo<std::tuple<CopyCase, bool, bool>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_srcTop" : "_srcBottom") +
         (std::get<2>(info.param) ? "_dstTop" : "_dstBottom");
}

// 13 cases times two source and two destination orientations give 52 tests.
INSTANTIATE_TEST_SUITE_P(Modes, CopyImageGeometry,
                         ::testing::Combine(::testing::ValuesIn(kCopyCases), ::testing::Bool(), ::testing::Bool()),
                         CopyCaseName);

TEST(CopyImage, SameSizeCopiesExactlyAndTurnsRowsOverForOppositeOrientation) {
  // 643 * 3 = 1929 bytes of pixels per row, padded to 1932, so a copy that ignores the stride
  // would shift rows.
  Bmp src = Coded(643, -480);  // width not a multiple of 4: rows are padded
  Bmp same = Solid(643, -480, cv::Vec3b(9, 9, 9));
  Bmp opposite = Solid(643, 480, cv::Vec3b(9, 9, 9));
  pictoria::CopyImage(same.get(), src.get(), 0);
  pictoria::CopyImage(opposite.get(), src.get(), 0);
  EXPECT_TRUE(SamePixels(*same, *src));
  for (int r = 0; r < 480; ++r) {
    for (int c = 0; c < 643; ++c) {
      // The bottom-up destination's memory row r holds picture row 479 - r.
      ASSERT_EQ(CodedPixel(c, 479 - r), At(*opposite, c, r)) << c << "," << r;
    }
  }
}

TEST(CopyImage, ExtremeAspectRatiosKeepAtLeastOnePixel) {
  struct Case {
    int sw, sh, dw, dh, mode;
  };
  // Each would compute a bar or a crop of zero pixels.
  const Case cases[] = {{1000, 1, 100, 100, 0}, {1, 1000, 100, 100, 0}, {1, 1000, 100, 10, 2}, {1000, 1, 10, 100, 2}};
  for (const Case& c : cases) {
    Bmp src = Solid(c.sw, -c.sh, cv::Vec3b(10, 20, 30));
    Bmp dst = Solid(c.dw, -c.dh, cv::Vec3b(1, 1, 1));
    EXPECT_NO_THROW(pictoria::CopyImage(dst.get(), src.get(), c.mode));
    int picture = 0, black = 0;
    for (int r = 0; r < c.dh; ++r) {
      for (int x = 0; x < c.dw; ++x) {
        const cv::Vec3b p = At(*dst, x, r);
        picture += p == cv::Vec3b(10, 20, 30);
        black += p == cv::Vec3b(0, 0, 0);
      }
    }
    // Every pixel is either the solid picture colour or a black bar; none keeps the (1, 1, 1)
    // prefill or shows a mix.
    EXPECT_EQ(c.dw * c.dh, picture + black) << c.sw << "x" << c.sh << " mode " << c.mode;
    if (c.mode == 0) {
      // Letterbox keeps exactly one line: a row of dw pixels for wide sources, a column of dh for
      // tall ones.
      EXPECT_EQ(c.sw > c.sh ? c.dw : c.dh, picture) << "one line of picture between the bars";
    } else {
      EXPECT_EQ(c.dw * c.dh, picture);
    }
  }
}

// An empty CMyBmpData has null Bits. Each call must leave dst alone and must not allocate the
// empty picture.
TEST(CopyImage, MissingBuffersDoNothing) {
  Bmp src = Coded(8, -8);
  Bmp dst = Solid(8, -8, cv::Vec3b(5, 5, 5));
  CMyBmpData empty;
  pictoria::CopyImage(dst.get(), &empty, 0);
  pictoria::CopyImage(&empty, src.get(), 0);
  pictoria::CopyImage(nullptr, src.get(), 0);
  pictoria::CopyImage(dst.get(), nullptr, 0);
  EXPECT_EQ(cv::Vec3b(5, 5, 5), At(*dst, 0, 0));
  EXPECT_EQ(nullptr, empty.Bits());
}

TEST(FlipVertical, ReversesTheRows) {
  Bmp bmp = Coded(5, -7);
  pictoria::FlipVertical(bmp.get());
  // Column 4 of memory row r must hold the pixel that was in row 6 - r.
  for (int r = 0; r < 7; ++r) EXPECT_EQ(CodedPixel(4, 6 - r), At(*bmp, 4, r));
}

// ---------------------------------------------------------------------------------------------
// DrawPIP

TEST(DrawPIP, ScalesThePictureIntoTheBoxAndLeavesTheRestAlone) {
  // The box's right and bottom are exclusive: columns 10 .. 39 and rows 5 .. 24. A solid picture
  // scales to its own colour everywhere.
  Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
  Bmp pip = Solid(20, -10, cv::Vec3b(50, 60, 70));
  const platform::RECT box{10, 5, 40, 25};
  pictoria::DrawPIP(frame.get(), &box, pip.get(), 0);
  for (int r = 0; r < 48; ++r) {
    for (int c = 0; c < 64; ++c) {
      const bool inside = c >= 10 && c < 40 && r >= 5 && r < 25;
      ASSERT_EQ(inside ? cv::Vec3b(50, 60, 70) : cv::Vec3b(7, 7, 7), At(*frame, c, r)) << c << "," << r;
    }
  }
}

TEST(DrawPIP, BorderDrawsABlackOuterAndAWhiteInnerLine) {
  Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
  Bmp pip = Solid(20, -10, cv::Vec3b(50, 60, 70));
  const platform::RECT box{10, 5, 40, 35};
  pictoria::DrawPIP(frame.get(), &box, pip.get(), 1);
  const cv::Vec3b black(0, 0, 0), white(255, 255, 255), picture(50, 60, 70);
  // Outer line on the box's edges (columns 10 and 39, rows 5 and 34).
  EXPECT_EQ(black, At(*frame, 10, 20));
  EXPECT_EQ(black, At(*frame, 39, 20));
  EXPECT_EQ(black, At(*frame, 25, 5));
  EXPECT_EQ(black, At(*frame, 25, 34));
  // Inner white line two pixels in.
  EXPECT_EQ(white, At(*frame, 12, 20));
  EXPECT_EQ(white, At(*frame, 37, 20));
  EXPECT_EQ(white, At(*frame, 25, 7));
  EXPECT_EQ(white, At(*frame, 25, 32));
  // The middle still shows the picture and the outside is untouched.
  EXPECT_EQ(picture, At(*frame, 25, 20));
  // Columns 8 and 42 lie two pixels outside the box; the border stays within the box's edges.
  EXPECT_EQ(cv::Vec3b(7, 7, 7), At(*frame, 8, 20));
  EXPECT_EQ(cv::Vec3b(7, 7, 7), At(*frame, 42, 20));
}

// Each clipped box must match, pixel for pixel, cv::resize of the picture to the whole box size,
// cut at the visible offset.
TEST(DrawPIP, BoxesReachingOutsideTheFrameDrawTheirVisiblePart) {
  struct Case {
    platform::RECT box;
  };
  const Case cases[] = {
      {{-30, -20, 50, 40}},  // left and top outside
      {{40, 30, 100, 90}},   // right and bottom outside
      {{-10, 10, 70, 20}},   // wider than the frame
  };
  Bmp pip = Ramp(80, -60);
  for (const Case& c : cases) {
    Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
    ASSERT_NO_THROW(pictoria::DrawPIP(frame.get(), &c.box, pip.get(), 0));
    // Reference: the whole box scaled on its own.
    const int bw = c.box.right - c.box.left, bh = c.box.bottom - c.box.top;
    cv::Mat scaled;
    cv::resize(pictoria::View(pip.get()), scaled, cv::Size(bw, bh), 0, 0, cv::INTER_LINEAR);
    for (int r = 0; r < 48; ++r) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= c.box.left && x < c.box.right && r >= c.box.top && r < c.box.bottom;
        const cv::Vec3b expected =
            inside ? scaled.at<cv::Vec3b>(r - c.box.top, x - c.box.left) : cv::Vec3b(7, 7, 7);
        ASSERT_EQ(expected, At(*frame, x, r)) << "box left " << c.box.left << " at " << x << "," << r;
      }
    }
  }
}

TEST(DrawPIP, HugeBoxesSampleOnlyTheVisiblePart) {
  // A box far larger than the frame: the frame shows the bottom-right part of the scaled
  // picture, sampled without scaling the whole box.
  Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
  Bmp pip = Ramp(200, -200);
  // The box is 1060 x 840 and reaches 60 x 40 into the frame. Pixel (0, 0) samples source column
  // (1000.5 * 200 / 1060) - 0.5 = 188.3 and row 190.1.
  const platform::RECT box{-1000, -800, 60, 40};
  ASSERT_NO_THROW(pictoria::DrawPIP(frame.get(), &box, pip.get(), 1));
  const double bw = 1060.0, bh = 840.0;
  for (int r = 0; r < 48; r += 7) {
    for (int x = 0; x < 60; x += 7) {
      // The outer line lies at column 59 and row 39, the inner line two pixels in, so samples stay
      // left of 56 and above 36.
      if (x >= 56 || r >= 36) continue;  // keep away from the border lines
      const cv::Vec3b got = At(*frame, x, r);
      EXPECT_NEAR((x + 1000 + 0.5) * 200 / bw - 0.5, got[0], 1.0);
      EXPECT_NEAR((r + 800 + 0.5) * 200 / bh - 0.5, got[1], 1.0);
    }
  }
  // This pixel lies beyond the box's exclusive right and bottom, so it keeps the frame colour.
  EXPECT_EQ(cv::Vec3b(7, 7, 7), At(*frame, 63, 47));
  EXPECT_EQ(cv::Vec3b(0, 0, 0), At(*frame, 59, 10));  // right edge line of the box
}

TEST(DrawPIP, EmptyBoxesAndMissingPointersDrawNothing) {
  // Zero width, zero height, right before left, bottom before top, wholly below-right and wholly
  // above-left of the frame; none may draw even the border.
  const platform::RECT boxes[] = {{10, 10, 10, 30}, {10, 10, 30, 10}, {40, 10, 20, 30}, {10, 40, 30, 20},
                                  {100, 100, 120, 120}, {-50, -50, -10, -10}};
  Bmp pip = Solid(8, -8, cv::Vec3b(50, 60, 70));
  for (const platform::RECT& box : boxes) {
    Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
    Bmp before = Solid(64, -48, cv::Vec3b(7, 7, 7));
    ASSERT_NO_THROW(pictoria::DrawPIP(frame.get(), &box, pip.get(), 1));
    EXPECT_TRUE(SamePixels(*frame, *before)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
  }
  Bmp frame = Solid(64, -48, cv::Vec3b(7, 7, 7));
  const platform::RECT box{0, 0, 10, 10};
  CMyBmpData empty;
  pictoria::DrawPIP(frame.get(), nullptr, pip.get(), 1);
  pictoria::DrawPIP(frame.get(), &box, &empty, 1);
  pictoria::DrawPIP(frame.get(), &box, nullptr, 1);
  EXPECT_EQ(cv::Vec3b(7, 7, 7), At(*frame, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// CropZoom

TEST(CropZoom, StretchesTheRectangleOverTheWholeDestination) {
  // The letterbox zoom of the pipeline: n = 20 cuts 10% at the top and at the bottom.
  Bmp src = Ramp(160, -200);
  // The rectangle's rows 20 .. 179 (160 rows) are stretched over 200 rows while columns map one to
  // one. Row 0 samples source row 20 after clamping, and row 198 samples about 178.3.
  Bmp dst = Solid(160, -200, cv::Vec3b(0, 0, 0));
  const platform::RECT rect{0, 20, 160, 180};
  pictoria::CropZoom(dst.get(), src.get(), &rect);
  for (int r = 0; r < 200; r += 11) {
    for (int x = 0; x < 160; x += 13) {
      const cv::Vec3b got = At(*dst, x, r);
      EXPECT_NEAR(x, got[0], 1.0);
      EXPECT_NEAR(SourceCoordinate(r, 0, 200, 20, 160), got[1], 1.0) << r;
    }
  }
}

TEST(CropZoom, ClipsTheRectangleToTheSourceAndIgnoresEmptyOnes) {
  Bmp src = Ramp(100, -100);
  Bmp dst = Solid(50, -50, cv::Vec3b(3, 3, 3));
  // Zero width, right before left, and wholly outside the 100 x 100 source.
  const platform::RECT empty_rects[] = {{10, 10, 10, 50}, {60, 0, 20, 50}, {200, 200, 300, 300}};
  for (const platform::RECT& r : empty_rects) {
    ASSERT_NO_THROW(pictoria::CropZoom(dst.get(), src.get(), &r));
    EXPECT_EQ(cv::Vec3b(3, 3, 3), At(*dst, 0, 0));
  }
  const platform::RECT partly_outside{50, 50, 500, 500};  // becomes 50 .. 99
  pictoria::CropZoom(dst.get(), src.get(), &partly_outside);
  // Clipped to 50 x 50, the same size as dst, so the copy is exact: (0, 0) shows source (50, 50).
  EXPECT_EQ(cv::Vec3b(50, 50, 200), At(*dst, 0, 0));
  EXPECT_EQ(cv::Vec3b(99, 99, 200), At(*dst, 49, 49));
}

// ---------------------------------------------------------------------------------------------
// Per-pixel operations

TEST(AddColor, AddsSignedAmountsSaturating) {
  struct Case {
    cv::Vec3b pixel;
    int16_t red, green, blue;
    cv::Vec3b expected;
  };
  // Arguments go red, green, blue into channels 2, 1, 0: (10, 20, 30) with red -40 gives channel 2
  // at 30 - 40, clamped to 0. Amounts beyond a byte clamp at 255 or 0.
  const Case cases[] = {
      {{10, 20, 30}, 5, 6, 7, {17, 26, 35}},
      {{10, 20, 30}, -40, -10, -5, {5, 10, 0}},
      {{250, 128, 0}, 300, 200, 10, {255, 255, 255}},
      {{250, 128, 0}, -300, -200, -300, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bmp bmp = Solid(5, -3, c.pixel);
    pictoria::AddColor(bmp.get(), c.red, c.green, c.blue);
    EXPECT_EQ(c.expected, At(*bmp, 4, 2)) << c.pixel;
  }
}

TEST(OverlayNonBlack, CopiesEveryPixelThatIsNotPureBlack) {
  const cv::Vec3b base(90, 90, 90);
  // A single non-zero channel is enough for the overlay pixel to be copied; only (0, 0, 0) leaves
  // the base showing.
  const cv::Vec3b overlays[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {255, 255, 255}, {0, 0, 0}};
  Bmp dst = Solid(6, -1, base);
  Bmp overlay = Solid(6, -1, cv::Vec3b(0, 0, 0));
  for (int i = 0; i < 6; ++i) Set(*overlay, i, 0, overlays[i]);
  pictoria::OverlayNonBlack(dst.get(), overlay.get());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(overlays[i] == cv::Vec3b(0, 0, 0) ? base : overlays[i], At(*dst, i, 0)) << i;
  }
}

TEST(AddImage, AddsBytesSaturating) {
  Bmp dst = Solid(3, -2, cv::Vec3b(10, 200, 255));
  Bmp src = Solid(3, -2, cv::Vec3b(20, 100, 0));
  pictoria::AddImage(dst.get(), src.get());
  // Per byte: 200 + 100 saturates at 255, and 255 + 0 stays 255.
  EXPECT_EQ(cv::Vec3b(30, 255, 255), At(*dst, 2, 1));
}

TEST(SecondPicture, OfAnotherSizeIsRefused) {
  // The second picture is read at the positions of the first; a smaller one would be read
  // beyond its end.
  const cv::Vec3b base(90, 90, 90);
  struct Case {
    int w, h;
  };
  // Each differs from 8 x 8 in height or width; each operation must leave both destinations
  // unchanged.
  const Case others[] = {{8, -4}, {4, -8}, {7, -8}};
  for (const Case& o : others) {
    Bmp dst = Solid(8, -8, base);
    Bmp second = Solid(o.w, o.h, cv::Vec3b(1, 2, 3));
    pictoria::OverlayNonBlack(dst.get(), second.get());
    pictoria::AddImage(dst.get(), second.get());
    pictoria::TintImage(dst.get(), second.get(), 255, 255, 255);
    Bmp whitened = Solid(8, -8, base);
    SkinWhiteningParam param{};
    pictoria::SkinWhitening(whitened.get(), second.get(), &param, nullptr, nullptr);
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        ASSERT_EQ(base, At(*dst, c, r));
        ASSERT_EQ(base, At(*whitened, c, r));
      }
    }
  }
}

TEST(TintImage, ScalesEachChannelTruncating) {
  struct Case {
    uint8_t value, amount, expected;
  };
  // Result is value * amount / 255 truncated: 254 * 254 / 255 = 253.004 gives 253, and 1 * 254 /
  // 255 gives 0. The arguments are red, green, blue, landing in channels 2, 1, 0.
  const Case cases[] = {{255, 128, 128}, {100, 128, 50}, {254, 254, 253}, {255, 255, 255}, {77, 0, 0}, {1, 254, 0}};
  for (const Case& c : cases) {
    Bmp src = Solid(4, -2, cv::Vec3b(c.value, c.value, c.value));
    Bmp dst = Solid(4, -2, cv::Vec3b(9, 9, 9));
    pictoria::TintImage(dst.get(), src.get(), c.amount, 255, 0);  // red, green, blue
    EXPECT_EQ(cv::Vec3b(0, c.value, c.expected), At(*dst, 3, 1)) << int(c.value) << " x " << int(c.amount);
  }
  // In place, as the core tints its whitening mask.
  Bmp mask = Solid(4, -2, cv::Vec3b(255, 255, 255));
  // Source and destination may be the same picture.
  pictoria::TintImage(mask.get(), mask.get(), 10, 20, 30);
  EXPECT_EQ(cv::Vec3b(30, 20, 10), At(*mask, 0, 0));
}

TEST(MakeGammaTable, MatchesHandComputedValues) {
  struct Case {
    float gamma;
    int index;
    int expected;
  };
  // (64/255)^(1/2) * 255 = 127.75; (128/255)^(1/2) * 255 = 180.67; (128/255)^(1/2.2) * 255 = 186.4;
  // (10/255)^(1/3) * 255 = 86.6.
  const Case cases[] = {{2.0f, 0, 0},   {2.0f, 64, 127}, {2.0f, 128, 180}, {2.0f, 255, 255},
                        {2.2f, 128, 186}, {3.0f, 10, 86}, {1.5f, 255, 255}};
  for (const Case& c : cases) {
    uint8_t table[256];
    pictoria::MakeGammaTable(table, c.gamma);
    EXPECT_EQ(c.expected, table[c.index]) << "gamma " << c.gamma << " index " << c.index;
  }
  uint8_t table[256];
  pictoria::MakeGammaTable(table, 1.8f);
  // With gamma 1.8 the table must be non-decreasing and never drop more than one level below the
  // identity.
  for (int i = 1; i < 256; ++i) {
    EXPECT_LE(table[i - 1], table[i]);
    EXPECT_GE(table[i], i - 1);  // a gamma above 1 brightens
  }
  // Meaningless gammas still give a defined table.
  pictoria::MakeGammaTable(table, -2.0f);
  pictoria::MakeGammaTable(table, 0.0f);
  EXPECT_EQ(0, table[0]);
  EXPECT_EQ(255, table[255]);
}

// The cases fit a factor of 1 + contrast around 128, clamped and truncated. For example, 1.0 turns
// 100 into (100 - 128) * 2 + 128 = 72, 0.5 turns 127 into 126.5 and keeps 126, and 0.25 turns 200
// into 218.
TEST(ContrastTable, ScalesAroundMidGreyClampingAndTruncating) {
  struct Case {
    float contrast;
    int value, expected;
  };
  const Case cases[] = {{1.0f, 200, 255}, {1.0f, 100, 72}, {1.0f, 10, 0},  {1.0f, 128, 128}, {0.5f, 129, 129},
                        {0.5f, 127, 126}, {0.5f, 50, 11},  {0.5f, 255, 255}, {0.5f, 0, 0},   {0.25f, 200, 218}};
  for (const Case& c : cases) {
    uint8_t table[256];
    pictoria::MakeContrastTable(table, c.contrast);
    EXPECT_EQ(c.expected, table[c.value]) << "contrast " << c.contrast << " value " << c.value;
  }
}

// ---------------------------------------------------------------------------------------------
// SkinWhitening

SkinWhiteningParam NoWhitening() {
  // Zeroed parameters with gamma 1, so every step is neutral until a test sets its field.
  SkinWhiteningParam p{};
  p.fGamma = 1.0f;
  return p;
}

TEST(SkinWhitening, NeutralParametersCopyTheSource) {
  Bmp src = Coded(64, -48);
  Bmp dst = Solid(64, -48, cv::Vec3b(0, 0, 0));
  const SkinWhiteningParam p = NoWhitening();
  pictoria::SkinWhitening(dst.get(), src.get(), &p, nullptr, nullptr);
  EXPECT_TRUE(SamePixels(*dst, *src));
}

TEST(SkinWhitening, GammaBrightensGreyAndChangesTheSource) {
  Bmp src = Solid(16, -8, cv::Vec3b(64, 64, 64));
  Bmp dst = Solid(16, -8, cv::Vec3b(0, 0, 0));
  SkinWhiteningParam p = NoWhitening();
  p.fGamma = 2.0f;
  uint8_t table[256];
  pictoria::MakeGammaTable(table, p.fGamma);
  pictoria::SkinWhitening(dst.get(), src.get(), &p, table, nullptr);
  EXPECT_EQ(cv::Vec3b(127, 127, 127), At(*dst, 5, 5));
  // The gamma step changes the source too, not only the destination.
  EXPECT_EQ(cv::Vec3b(127, 127, 127), At(*src, 5, 5));
  // Without a table the gamma step is skipped.
  Bmp src2 = Solid(16, -8, cv::Vec3b(64, 64, 64));
  pictoria::SkinWhitening(dst.get(), src2.get(), &p, nullptr, nullptr);
  EXPECT_EQ(cv::Vec3b(64, 64, 64), At(*dst, 5, 5));
}

TEST(SkinWhitening, SmoothingFilters) {
  // A single bright pixel: the median removes it, the 3 x 3 Gaussian (weights 1/4, 1/2, 1/4 per
  // direction) spreads it to 1/4, 1/8 and 1/16 of its value.
  Bmp src = Solid(9, -9, cv::Vec3b(0, 0, 0));
  Set(*src, 4, 4, cv::Vec3b(255, 255, 255));
  Bmp dst = Solid(9, -9, cv::Vec3b(1, 1, 1));
  SkinWhiteningParam p = NoWhitening();
  p.nSmoothing = SKIN_SMOOTH_MEDIAN;
  pictoria::SkinWhitening(dst.get(), src.get(), &p, nullptr, nullptr);
  EXPECT_EQ(cv::Vec3b(0, 0, 0), At(*dst, 4, 4));

  p.nSmoothing = SKIN_SMOOTH_GAUSSIAN;
  pictoria::SkinWhitening(dst.get(), src.get(), &p, nullptr, nullptr);
  // The centre gets 255 / 4 = 63.75, kept as 64. Its neighbours get 31.9 and 15.9, rounded to 32
  // and 16, and two pixels away nothing arrives.
  EXPECT_EQ(64, At(*dst, 4, 4)[0]);
  EXPECT_EQ(32, At(*dst, 3, 4)[1]);
  EXPECT_EQ(32, At(*dst, 4, 5)[2]);
  EXPECT_EQ(16, At(*dst, 5, 5)[0]);
  EXPECT_EQ(0, At(*dst, 6, 4)[0]);
}

TEST(SkinWhitening, MaskBlendBrightnessAndContrastInOrder) {
  struct Case {
    const char* name;
    int mask_mode;
    float frame_weight, mask_weight, offset, contrast;
    uint8_t red, green, blue;
    bool with_mask;
    cv::Vec3b expected;
  };
  // Frame pixel 100, mask pixel 200 in every channel.
  const Case cases[] = {
      {"blend", 1, 0.5f, 0.5f, 10.0f, 0.0f, 0, 0, 0, true, {160, 160, 160}},
      {"blend_saturates", 1, 0.9f, 0.9f, 0.0f, 0.0f, 0, 0, 0, true, {255, 255, 255}},
      {"mode0_ignores_mask", 0, 0.5f, 0.5f, 10.0f, 0.0f, 0, 0, 0, true, {100, 100, 100}},
      {"no_mask_given", 1, 0.5f, 0.5f, 10.0f, 0.0f, 0, 0, 0, false, {100, 100, 100}},
      {"brightness", 0, 0, 0, 0, 0.0f, 30, 20, 10, false, {110, 120, 130}},
      {"brightness_after_blend", 1, 0.5f, 0.5f, 0.0f, 0.0f, 30, 20, 10, true, {160, 170, 180}},
      {"tinted_mask_mode_skips_brightness", 2, 0.5f, 0.5f, 0.0f, 0.0f, 30, 20, 10, true, {150, 150, 150}},
      // Contrast comes last: (100 + 30 - 128) * 2 + 128 = 132.
      {"contrast_after_brightness", 0, 0, 0, 0, 1.0f, 30, 30, 30, false, {132, 132, 132}},
  };
  for (const Case& c : cases) {
    Bmp src = Solid(6, -4, cv::Vec3b(100, 100, 100));
    Bmp dst = Solid(6, -4, cv::Vec3b(0, 0, 0));
    Bmp mask = Solid(6, -4, cv::Vec3b(200, 200, 200));
    SkinWhiteningParam p = NoWhitening();
    p.nMaskMode = c.mask_mode;
    p.fFrameWeight = c.frame_weight;
    p.fMaskWeight = c.mask_weight;
    p.fOffset = c.offset;
    p.fContrast = c.contrast;
    p.byRed = c.red;
    p.byGreen = c.green;
    p.byBlue = c.blue;
    pictoria::SkinWhitening(dst.get(), src.get(), &p, nullptr, c.with_mask ? mask.get() : nullptr);
    EXPECT_EQ(c.expected, At(*dst, 5, 3)) << c.name;
  }
}

TEST(SkinWhitening, MaskOfAnotherSizeSkipsOnlyTheBlend) {
  Bmp src = Solid(6, -4, cv::Vec3b(100, 100, 100));
  Bmp dst = Solid(6, -4, cv::Vec3b(0, 0, 0));
  Bmp mask = Solid(3, -2, cv::Vec3b(200, 200, 200));
  SkinWhiteningParam p = NoWhitening();
  p.nMaskMode = SKIN_MASK_BLEND;
  p.fFrameWeight = 0.5f;
  p.fMaskWeight = 0.5f;
  p.byBlue = 5;
  pictoria::SkinWhitening(dst.get(), src.get(), &p, nullptr, mask.get());
  // The 3 x 2 mask skips the blend, so the frame keeps 100, but blue 5 is still added to channel
  // 0.
  EXPECT_EQ(cv::Vec3b(105, 100, 100), At(*dst, 5, 3));
}

}  // namespace
