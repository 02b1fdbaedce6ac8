// The text processor drawing on real canvases with the shipped fonts: colours inside and outside
// the karaoke wipe, the sung line, the dots, the caption, the subtitle band and its scrolling,
// outlines, row order, frame copies, style failures and damaged input. Rendered frames are kept
// as PNG files in the build folder (artifacts/text/).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/imagecore/text/GraphicsOnBmp.h"
#include "engine/imagecore/text/tests/TextTestSupport.h"

namespace {

using namespace text_test;
using pictoria::text::LyricLayout;
using pictoria::text::RectF;

// A negative height, as used with Init and Flat below, gives a top-down canvas.
constexpr int kW = 640, kH = 480;
constexpr Bgr kGrey{128, 128, 128};
constexpr Bgr kBlack{0, 0, 0};
// Every line that should be shown carries this flag; records whose line flags are 0 draw no text.
constexpr uint32_t P = LRC_LINE_PRESENT;

// Regular colours carry green and no red, past colours red and no green, so every pixel that
// text touched tells which pass drew it last.
const TextColor kRegularFill = Argb(255, 0, 200, 0);
const TextColor kRegularPen = Argb(255, 0, 90, 0);
const TextColor kPastFill = Argb(255, 230, 0, 0);
const TextColor kPastPen = Argb(255, 100, 0, 0);

// The 30 margin keeps grey and other mixed pixels out of both classes: grey 128 has equal red and
// green, while a red edge blended into grey, such as b=100, g=100, r=180, counts as past.
bool IsPast(Bgr p) { return p.r > p.g + 30; }
bool IsRegular(Bgr p) { return p.g > p.r + 30; }

struct Census {
  int past = 0, regular = 0, other = 0;
};
// Classifies the pixels of display rows [top, bottom) and columns [left, right) that differ from
// the background.
Census Count(const CMyBmpData& bmp, int left, int right, int top, int bottom, Bgr background = kGrey) {
  // Bounds are clamped to the canvas, so callers may pass rows such as top - 20 that fall outside
  // it.
  Census c;
  for (int y = std::max(0, top); y < std::min(bmp.AbsHeight(), bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(bmp.Width(), right); ++x) {
      const Bgr p = At(bmp, x, y);
      if (p == background) continue;
      if (IsPast(p)) {
        ++c.past;
      } else if (IsRegular(p)) {
        ++c.regular;
      } else {
        // Pixels near neither colour land here, for example dark pen pixels or mixtures of both
        // passes.
        ++c.other;
      }
    }
  }
  return c;
}

// A processor over a 640 x 480 top-down canvas, as the engine makes it.
class TextProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Init must return 1, and m_frame gets the same width and signed height so it can serve as
    // both the input and the output of each frame.
    m_tp = new CGraphicsOnBmp();
    ASSERT_EQ(1, m_tp->Init(kW, -kH));
    m_frame = Flat(kW, -kH, kGrey);
  }
  // Each processor is given back through Release.
  void TearDown() override { m_tp->Release(); }

  void UseLrcStyle(uint32_t size = 32, uint32_t pen = 2) {
    // The colour pairs are chosen so that every inked pixel shows which pass, regular or past,
    // drew it last.
    ASSERT_EQ(1, m_tp->SetLrcStyle("黑体", size, 1, &kRegularFill, &kPastFill, pen, &kRegularPen, &kPastPen));
  }
  // One frame through the processor as the engine does it: canvas in, drawing, canvas out.
  template <class Draw>
  void Frame(Draw&& draw) {
    // m_frame is both source and destination, so a frame draws over whatever m_frame already
    // holds; tests reset it with Flat when they want a clean canvas.
    ASSERT_EQ(1, m_tp->SetImage(m_frame.get()));
    draw();
    ASSERT_EQ(1, m_tp->GetImage(m_frame.get()));
  }

  CGraphicsOnBmp* m_tp = nullptr;
  Bmp m_frame;
};

// --- lyric lines ------------------------------------------------------------------------------

TEST_F(TextProcessor, WipePaintsPastColoursUpToItsEdgeAndRegularOnesBeyond) {
  UseLrcStyle();
  // A line being sung with progress 0.5 over the two given prefixes; the edge checks below require
  // the wipe to end inside the line.
  const LyricDisplayRecord r = Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "我爱你中国人民万岁", 0, "", "我爱",
                                      "我爱你", 0.5f);
  Frame([&] { m_tp->DrawLrc(&r); });
  SaveArtifact(*m_frame, "lyric_wipe");

  // LrcLayout returns the geometry the drawing used, so the wipe rectangle is read directly rather
  // than worked out from pixels.
  const LyricLayout layout = m_tp->LrcLayout(r);
  // A singing line bounds the clip, and Rect(0) is its wipe rectangle.
  ASSERT_FALSE(layout.clip.IsUnbounded());
  const RectF wipe = layout.clip.Rect(0);
  const int edge = static_cast<int>(std::lround(wipe.x + wipe.width));
  // The +1 takes in the last row that the wipe only partly covers.
  const int top = static_cast<int>(wipe.y), bottom = static_cast<int>(wipe.y + wipe.height) + 1;
  // The wipe stops inside the line: the third character is half sung.
  ASSERT_GT(edge, static_cast<int>(wipe.x) + 40);
  ASSERT_LT(edge, kW - 100);

  // One column is left out on each side of the edge because pixels there can mix both passes; the
  // outside window reaches 20 rows further so that no past ink may appear right of the edge at
  // all.
  const Census inside = Count(*m_frame, 0, edge - 1, top, bottom);
  const Census outside = Count(*m_frame, edge + 1, kW, top - 20, bottom + 20);
  EXPECT_GT(inside.past, 300);
  EXPECT_EQ(0, inside.regular);
  EXPECT_GT(outside.regular, 600);
  EXPECT_EQ(0, outside.past);
  // Nothing above or below the lyric rows changed.
  EXPECT_TRUE(RowsAre(*m_frame, 0, top - 30, kGrey));
}

TEST_F(TextProcessor, ProgressMovesTheWipeEdgeAcrossTheCurrentWord) {
  UseLrcStyle();
  int previousEdge = -1;
  for (float progress : {0.0f, 0.5f, 1.0f}) {
    // A fresh canvas for each step, since Frame draws over the previous result and old past pixels
    // would hide the new edge.
    m_frame = Flat(kW, -kH, kGrey);
    const LyricDisplayRecord r =
        Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "我爱你中国", 0, "", "我爱", "我爱你", progress);
    Frame([&] { m_tp->DrawLrc(&r); });
    // The rightmost past pixel follows the wipe.
    int rightmost = -1;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (IsPast(At(*m_frame, x, y))) rightmost = std::max(rightmost, x);
      }
    }
    // Strictly greater, even at the first step: with progress 0 some past ink must already show,
    // because previousEdge starts at -1.
    EXPECT_GT(rightmost, previousEdge) << progress;
    previousEdge = rightmost;
  }
}

TEST_F(TextProcessor, SungLineIsEntirelyPastWhileTheComingLineIsRegular) {
  UseLrcStyle();
  // The upper line is regular only, while the lower line is sung and so is drawn again entirely in
  // past colours.
  const LyricDisplayRecord r = Record(P | LRC_LINE_NEXT | LRC_LINE_UPPER, "下一句歌词", P | LRC_LINE_SUNG | LRC_LINE_LOWER,
                                      "刚唱完的一句 done");
  Frame([&] { m_tp->DrawLrc(&r); });
  SaveArtifact(*m_frame, "lyric_sung_line");

  const LyricLayout layout = m_tp->LrcLayout(r);
  // Both lines are in the regular pass; the lower one is then fully covered by the past pass,
  // which is why zero regular pixels are expected there.
  ASSERT_EQ(2, layout.regularCount);
  const int upperY = static_cast<int>(layout.regular[0].y), lowerY = static_cast<int>(layout.regular[1].y);
  // A gap of at least 40 rows keeps the two census windows apart.
  ASSERT_LT(upperY + 40, lowerY);
  const Census upper = Count(*m_frame, 0, kW, upperY - 8, upperY + 40);
  const Census lower = Count(*m_frame, 0, kW, lowerY - 8, kH);
  EXPECT_GT(upper.regular, 300);
  EXPECT_EQ(0, upper.past);
  EXPECT_GT(lower.past, 300);
  EXPECT_EQ(0, lower.regular);
  // Right-aligned inside the margin: the ink ends a little left of W - 0.05 W.
  int rightmost = -1;
  for (int y = lowerY; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (IsPast(At(*m_frame, x, y))) rightmost = std::max(rightmost, x);
    }
  }
  // 640 - 0.05 x 640 = 608 is the right margin; the ink must end there or up to 16 pixels to its
  // left, which leaves room for side bearing and pen.
  EXPECT_LE(rightmost, kW - 32);
  EXPECT_GE(rightmost, kW - 32 - 16);
}

TEST_F(TextProcessor, DotsOnlyRecordDrawsThreePastDotsAndNothingElse) {
  UseLrcStyle();
  // No lines are present, only three count-down dots.
  const LyricDisplayRecord r = Record(0, "", 0, "", "", "", 0, 3);
  Frame([&] { m_tp->DrawLrc(&r); });
  SaveArtifact(*m_frame, "lyric_dots");

  const LyricLayout layout = m_tp->LrcLayout(r);
  ASSERT_EQ(3u, layout.dotCount);
  // A row through the dots' centres: each transition into past pixels starts a new circle, so
  // three runs prove three separate dots.
  const int centreY = static_cast<int>(layout.dotY + layout.dotSize / 2);
  // Runs of past pixels along the dots' middle row.
  int runs = 0;
  bool inRun = false;
  for (int x = 0; x < kW; ++x) {
    const bool past = IsPast(At(*m_frame, x, centreY));
    if (past && !inRun) ++runs;
    inRun = past;
  }
  EXPECT_EQ(3, runs);
  // 8 rows above and below the dots' boxes allow for anti-aliasing.
  const int top = static_cast<int>(layout.dotY) - 8, bottom = static_cast<int>(layout.dotY + layout.dotSize) + 8;
  EXPECT_TRUE(RowsAre(*m_frame, 0, top, kGrey));
  EXPECT_TRUE(RowsAre(*m_frame, bottom, kH, kGrey));
  EXPECT_EQ(0, Count(*m_frame, 0, kW, top, bottom).regular);
}

TEST_F(TextProcessor, CentredLineSitsInTheMiddleOfTheLowerRow) {
  UseLrcStyle();
  const LyricDisplayRecord r = Record(0x49, "居中的一行 LRC");
  Frame([&] { m_tp->DrawLrc(&r); });
  int left = kW, right = -1;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (!(At(*m_frame, x, y) == kGrey)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, left);
  // The midpoint of the bounding box of all changed pixels must lie within 4 pixels of 320, so ink
  // anywhere else on the canvas would also fail this.
  EXPECT_NEAR(kW / 2.0, (left + right) / 2.0, 4.0);
}

TEST_F(TextProcessor, OutlineIsStrokedBeforeTheFill) {
  const TextColor pen = Argb(255, 0, 0, 255), fill = Argb(255, 255, 255, 0);
  // Both fills and both pens use one colour each, so which pass drew last makes no difference;
  // size 96 and pen width 8 give wide, easy-to-read runs.
  ASSERT_EQ(1, m_tp->SetLrcStyle("黑体", 96, 1, &fill, &fill, 8, &pen, &pen));
  const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "口");
  Frame([&] { m_tp->DrawLrc(&r); });
  SaveArtifact(*m_frame, "lyric_outline");

  // Along rows through the glyph, the ink starts with the pen's colour and the fill covers the
  // inner half of the 8 pixel pen: about 4 pixels of pen show before the fill begins.
  int rowsChecked = 0;
  // Every third row is scanned: skip grey, count pen-blue pixels, and stop at the first yellow
  // fill pixel; mixed pixels are neither counted nor stop the scan.
  for (int y = 0; y < kH; y += 3) {
    int x = 0;
    while (x < kW && At(*m_frame, x, y) == kGrey) ++x;
    if (x == kW) continue;
    int penRun = 0;
    while (x < kW) {
      const Bgr p = At(*m_frame, x, y);
      if (p.b > 200 && p.r < 60 && p.g < 60) {
        ++penRun;
      } else if (p.r > 200 && p.g > 200 && p.b < 60) {
        break;  // the fill
      }
      ++x;
    }
    if (x == kW) continue;  // a row through a horizontal stroke's outline only
    ++rowsChecked;
    // Allows 2 to 6 around the expected 4 for anti-aliasing.
    EXPECT_GE(penRun, 2) << "row " << y;
    EXPECT_LE(penRun, 6) << "row " << y;
  }
  EXPECT_GT(rowsChecked, 5);
}

TEST_F(TextProcessor, LinesFollowStyleAndPlaceChangesBetweenFrames) {
  UseLrcStyle();
  const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "同一行歌词");
  Frame([&] { m_tp->DrawLrc(&r); });
  ASSERT_GT(Count(*m_frame, 0, kW, 0, kH).regular, 300);

  // Same text and place, other colours: nothing of the earlier drawing may come back.
  const TextColor blue = Argb(255, 0, 0, 255), darkBlue = Argb(255, 0, 0, 100);
  ASSERT_EQ(1, m_tp->SetLrcStyle("黑体", 32, 1, &blue, &kPastFill, 2, &darkBlue, &kPastPen));
  m_frame = Flat(kW, -kH, kGrey);
  Frame([&] { m_tp->DrawLrc(&r); });
  // With the regular fill now blue, any green pixel would be left over from drawing with the
  // earlier style.
  EXPECT_EQ(0, Count(*m_frame, 0, kW, 0, kH).regular);
  const int firstLeft = LeftmostInk(*m_frame, 0, kH, kGrey);

  // Same style, other margins: the line moves.
  m_tp->SetLrcPos(0.25f, 0.05f);
  m_frame = Flat(kW, -kH, kGrey);
  Frame([&] { m_tp->DrawLrc(&r); });
  EXPECT_NEAR(firstLeft + kW * 0.2, LeftmostInk(*m_frame, 0, kH, kGrey), 1.0);
}

// --- song caption -----------------------------------------------------------------------------

TEST_F(TextProcessor, SongInfoWithoutLyricStyleDrawsNothing) {
  // No lyric style has been set here, and the caption draws nothing without one.
  Frame([&] { m_tp->DrawSongInfo("歌名", "歌手", nullptr); });
  EXPECT_TRUE(RowsAre(*m_frame, 0, kH, kGrey));
}

TEST_F(TextProcessor, SongInfoSkipsAnEmptySingerAndKeepsTheCoverLineInPlace) {
  UseLrcStyle(24);
  // Size 24: a singer line would start at 144 + 1.58 x 24 + 4 = 185.92, which lies inside the rows
  // from 180 to 219 that must stay grey.
  Frame([&] { m_tp->DrawSongInfo("月亮代表我的心", "", "某某"); });
  SaveArtifact(*m_frame, "song_info");
  const int y0 = static_cast<int>(kH * 0.3f);           // 144
  const int coverY = static_cast<int>(y0 + 2.96f * 24 + 8);  // 223
  EXPECT_TRUE(RowsAre(*m_frame, 0, y0 - 10, kGrey));
  // The caption is drawn in past colours only, as the absence of regular pixels below confirms.
  EXPECT_GT(Count(*m_frame, 0, kW, y0 - 4, y0 + 32).past, 200);
  // Where the singer line would be (y0 + 1.58 S + 4) there is nothing.
  EXPECT_TRUE(RowsAre(*m_frame, y0 + 36, coverY - 4, kGrey));
  const Census cover = Count(*m_frame, 0, kW, coverY - 4, coverY + 32);
  EXPECT_GT(cover.past, 200);
  EXPECT_EQ(0, Count(*m_frame, 0, kW, 0, kH).regular);
  EXPECT_TRUE(RowsAre(*m_frame, coverY + 40, kH, kGrey));
}

TEST_F(TextProcessor, SongInfoWithoutTitleDrawsNothing) {
  UseLrcStyle(24);
  Frame([&] {
    // Both an empty title and a null title are accepted and draw nothing, even though singer and
    // cover lines are given.
    m_tp->DrawSongInfo("", "歌手", "翻唱");
    m_tp->DrawSongInfo(nullptr, "歌手", "翻唱");
  });
  EXPECT_TRUE(RowsAre(*m_frame, 0, kH, kGrey));
}

// --- subtitle ---------------------------------------------------------------------------------

TEST_F(TextProcessor, SubtitleBandAndTextStayInTheirRows) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(255, 0, 0, 255);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 24, 0, &text, &back));
  // Position 0.5 puts the text at row 240 of 480; with the last argument 1, as here, the band is
  // checked to reach the right edge.
  m_tp->SetText("字幕 subtitle", 0.5f, 0, 1);
  Frame([&] { m_tp->DrawText(); });
  SaveArtifact(*m_frame, "subtitle_band");

  EXPECT_TRUE(RowsAre(*m_frame, 0, 240, kGrey));
  EXPECT_TRUE(RowsAre(*m_frame, 240 + 24 + 4, kH, kGrey));
  // The band right of the text is the background colour.
  EXPECT_TRUE((At(*m_frame, kW - 1, 240) == Bgr{255, 0, 0}));
  EXPECT_TRUE((At(*m_frame, kW - 1, 263) == Bgr{255, 0, 0}));
  int white = 0;
  for (int y = 240; y < 264; ++y) {
    for (int x = 0; x < 200; ++x) white += At(*m_frame, x, y) == Bgr{255, 255, 255};
  }
  EXPECT_GT(white, 50);
}

TEST_F(TextProcessor, SemiTransparentBandBlendsWithTheFrame) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(160, 255, 255, 255);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 20, 0, &text, &back));
  m_tp->SetText("", 0.0f, 0, 1);
  Frame([&] { m_tp->DrawText(); });
  const Bgr p = At(*m_frame, 320, 10);
  // 160/255 of white over grey 128.
  EXPECT_NEAR(128 + (255 - 128) * 160 / 255.0, p.r, 2);
  EXPECT_EQ(p.r, p.g);
  EXPECT_EQ(p.r, p.b);
  // The band spans rows 0 to 20 for size 20 at the top; every row from 21 down must be untouched.
  EXPECT_TRUE(RowsAre(*m_frame, 21, kH, kGrey));
}

TEST_F(TextProcessor, DrawingsOfOneFrameBuildOnEachOtherAndANewFrameStartsClean) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(128, 0, 0, 0);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 20, 0, &text, &back));
  m_tp->SetText("", 0.5f, 0, 1);
  // Alpha 128 black over grey 128 leaves 128 x (1 - 128/255), about 63.75; a second band in the
  // same frame leaves about 31.8.
  const double once = 128 * (1 - 128 / 255.0);
  Frame([&] {
    m_tp->DrawText();
    m_tp->DrawText();
  });
  EXPECT_NEAR(once * (1 - 128 / 255.0), At(*m_frame, 400, 250).r, 2);
  m_frame = Flat(kW, -kH, kGrey);
  Frame([&] { m_tp->DrawText(); });
  // After a fresh canvas the value returns to about 63.75, so one band was drawn and none was
  // carried over from the earlier frame.
  EXPECT_NEAR(once, At(*m_frame, 400, 250).r, 2);
}

TEST_F(TextProcessor, SubtitleScrollsFourPixelsPerFrameAndRestartsAfterLeaving) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(255, 0, 0, 0);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 24, 0, &text, &back));
  const int top = 100, bottom = 100 + 40;

  // The ink's offset inside the text box, from a frame at x = 0.
  m_tp->SetText("滚动字幕 scrolling", 100.0f / kH, 0, 0);
  m_frame = Flat(kW, -kH, kBlack);
  Frame([&] { m_tp->DrawText(); });
  // Measured with step 0 (x = 0), so that inkOffset is the gap between the text box's left edge
  // and its first ink column.
  const int inkOffset = LeftmostInk(*m_frame, top, bottom, kBlack);
  ASSERT_GT(inkOffset, 0);
  const float w = m_tp->SubtitleWidth();
  ASSERT_GT(w, 100);

  m_tp->SetText("滚动字幕 scrolling", 100.0f / kH, 4, 0);
  // Number of frames before the restart: with w = 300, floor(940 / 4) + 1 = 236, xs runs from -300
  // to 640, and frame 236 starts again at -300.
  const int period = static_cast<int>(std::floor((kW + w) / 4)) + 1;
  std::vector<float> xs;
  for (int frame = 0; frame < period + 3; ++frame) {
    m_frame = Flat(kW, -kH, kBlack);
    Frame([&] { m_tp->DrawText(); });
    const float x = m_tp->SubtitleX();
    xs.push_back(x);
    const int ink = LeftmostInk(*m_frame, top, bottom, kBlack);
    // No ink may show when the box lies wholly left of the canvas or its ink starts past the right
    // edge; otherwise the first ink column must follow x + inkOffset within a pixel, and frames
    // whose ink would start left of column 1 are not checked.
    if (x + w <= 0 || x + inkOffset >= kW) {
      EXPECT_EQ(-1, ink) << "frame " << frame << " x " << x;
    } else if (x + inkOffset >= 1) {
      EXPECT_NEAR(x + inkOffset, ink, 1.0) << "frame " << frame;
    }
    if (frame == 60) SaveArtifact(*m_frame, "subtitle_scroll_frame60");
  }
  EXPECT_FLOAT_EQ(-w, xs[0]);
  for (int i = 1; i < period; ++i) EXPECT_FLOAT_EQ(xs[i - 1] + 4, xs[i]) << i;
  EXPECT_GT(xs[period - 1] + 4, kW);
  EXPECT_FLOAT_EQ(-w, xs[period]);
  EXPECT_FLOAT_EQ(-w + 4, xs[period + 1]);
}

TEST_F(TextProcessor, StillSubtitleIsDrawnAtTheLeftEdgeOnEveryFrame) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(255, 0, 0, 0);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 24, 0, &text, &back));
  m_tp->SetText("静止", 0.1f, 0, 0);
  std::vector<int> inks;
  for (int i = 0; i < 3; ++i) {
    m_frame = Flat(kW, -kH, kBlack);
    Frame([&] { m_tp->DrawText(); });
    inks.push_back(LeftmostInk(*m_frame, 0, kH, kBlack));
    // With step 0, x stays 0 on every frame, so the ink begins in the same column each time.
    EXPECT_EQ(0, m_tp->SubtitleX());
  }
  EXPECT_GT(inks[0], 0);
  EXPECT_LT(inks[0], 12);  // the leading sixth of an em plus the glyph's side bearing
  EXPECT_EQ(inks[0], inks[1]);
  EXPECT_EQ(inks[0], inks[2]);
}

// The frame tick must not be the one that lays out a subtitle: shaping (and the first use of a
// font file) happens when the text, the style or the canvas is set.
TEST_F(TextProcessor, SubtitleIsShapedWhenItIsSetAndNeverWhileItIsDrawn) {
  const TextColor text = Argb(255, 255, 255, 255), back = Argb(160, 0, 0, 0);
  auto drawFrames = [&](int count) {
    for (int i = 0; i < count; ++i) Frame([&] { m_tp->DrawText(); });
  };
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 28, 1, &text, &back));
  m_tp->SetText("今晚的直播马上开始 · The show starts in a moment", 0.85f, 4, 1);
  // Setting the text must have shaped it at least once; the 40 frames that follow may add nothing.
  const uint64_t afterSet = m_tp->SubtitleShapeCount();
  EXPECT_GE(afterSet, 1u);
  drawFrames(40);
  EXPECT_EQ(afterSet, m_tp->SubtitleShapeCount());

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // Each change is applied and its count taken, and three drawn frames afterwards must leave that
  // count unchanged; blank-only text, a negative step and a new canvas are included.
  const Change changes[] = {
      {"new text", [&] { m_tp->SetText("欢迎大家 · welcome", 0.85f, 4, 1); }},
      {"text of blanks only", [&] { m_tp->SetText("   ", 0.5f, 0, 1); }},
      {"new style", [&] { ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 40, 0, &text, &back)); }},
      {"text after the style", [&] { m_tp->SetText("样式之后 after the style", 0.2f, -4, 0); }},
      {"still text on its band", [&] { m_tp->SetText("静止 still", 0.2f, 0, 1); }},
      {"new canvas", [&] { ASSERT_EQ(1, m_tp->Init(kW, -kH)); }},
  };
  for (const Change& change : changes) {
    change.apply();
    const uint64_t shaped = m_tp->SubtitleShapeCount();
    m_frame = Flat(kW, -kH, kGrey);
    drawFrames(3);
    EXPECT_EQ(shaped, m_tp->SubtitleShapeCount()) << change.what;
  }
  // What was prepared is what is drawn: the still text's band at row 96, nothing above it.
  EXPECT_FALSE(RowsAre(*m_frame, 96, 136, kGrey));
  EXPECT_TRUE(RowsAre(*m_frame, 0, 90, kGrey));
}

// --- styles -----------------------------------------------------------------------------------

TEST_F(TextProcessor, UninstalledFontFallsBackToHeitiWhichIsTheCjkFont) {
  const TextColor c = Argb(255, 1, 2, 3);
  // An unknown family is still accepted and is reported as the fallback family; a family that is
  // mapped keeps the name given.
  EXPECT_EQ(1, m_tp->SetTextStyle("No Such Family 7b1e", 20, 0, &c, &c));
  EXPECT_EQ("黑体", m_tp->TextStyleFamily());
  const std::string actual = m_tp->TextStyleActualFamily();
  EXPECT_TRUE(actual == "WenQuanYi Zen Hei" || actual.rfind("Noto Sans CJK", 0) == 0) << actual;

  EXPECT_EQ(1, m_tp->SetLrcStyle("微软雅黑", 20, 1, &c, &c, 2, &c, &c));
  EXPECT_EQ("微软雅黑", m_tp->LrcStyleFamily());  // mapped, so installed: no fallback
  const std::string lrcActual = m_tp->LrcStyleActualFamily();
  EXPECT_TRUE(lrcActual == "WenQuanYi Zen Hei" || lrcActual.rfind("Noto Sans CJK", 0) == 0) << lrcActual;
}

struct StyleFailure {
  const char* name;
  bool lyric;
  uint32_t size;
  // Colour indices follow the argument order: for lyrics regular fill, past fill, regular pen and
  // past pen; for the subtitle only the first two, text and back.
  int missingColour;  // index of the colour argument passed as null, -1 none
  const char* logLine;
};

class StyleFailures : public TextProcessor, public ::testing::WithParamInterface<StyleFailure> {};

TEST_P(StyleFailures, LeaveTheStyleUnusableLogAndDrawNothing) {
  const StyleFailure& f = GetParam();
  const TextColor c = Argb(255, 250, 10, 10);
  // A working style first: the failed call must also take it away.
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 24, 0, &c, &c));
  ASSERT_EQ(1, m_tp->SetLrcStyle("黑体", 24, 0, &c, &c, 2, &c, &c));
  const TextColor* colours[4] = {&c, &c, &c, &c};
  if (f.missingColour >= 0) colours[f.missingColour] = nullptr;

  LogCapture log;
  const int result = f.lyric ? m_tp->SetLrcStyle("黑体", f.size, 0, colours[0], colours[1], 2, colours[2], colours[3])
                             : m_tp->SetTextStyle("黑体", f.size, 0, colours[0], colours[1]);
  EXPECT_EQ(0, result);
  EXPECT_NE(std::string::npos, log.Text().find(f.logLine)) << log.Text();

  // After the failure, drawing with the affected style must leave every row grey.
  m_tp->SetText("文字", 0.2f, 0, 1);
  const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "歌词", 0, "", "", "", 0, 2);
  Frame([&] {
    if (f.lyric) {
      m_tp->DrawLrc(&r);
      m_tp->DrawSongInfo("标题", "歌手", nullptr);
    } else {
      m_tp->DrawText();
    }
  });
  EXPECT_TRUE(RowsAre(*m_frame, 0, kH, kGrey));
}

// The lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StyleFailures,
    ::testing::Values(
        StyleFailure{"SubtitleSizeZero", false, 0, -1, "tagTextStyle::SetStyle new Font()==NULL\n"},
        StyleFailure{"SubtitleNoTextColour", false, 24, 0, "tagTextStyle::SetStyle new SolidBrush(Text)==NULL\n"},
        StyleFailure{"SubtitleNoBackColour", false, 24, 1, "tagTextStyle::SetStyle new SolidBrush(BG)==NULL\n"},
        StyleFailure{"LyricSizeZero", true, 0, -1, "tagLrcStyle::SetStyle new Font()==NULL\n"},
        StyleFailure{"LyricHugeSize", true, 0x7FFFFFFF, -1, "tagLrcStyle::SetStyle new Font()==NULL\n"},
        StyleFailure{"LyricNoRegular", true, 24, 0, "tagLrcStyle::SetStyle new SolidBrush(Regular)==NULL\n"},
        StyleFailure{"LyricNoPast", true, 24, 1, "tagLrcStyle::SetStyle new SolidBrush(Past)==NULL\n"},
        StyleFailure{"LyricNoRegularPen", true, 24, 2, "tagLrcStyle::SetStyle new Pen(Regular)==NULL\n"},
        StyleFailure{"LyricNoPastPen", true, 24, 3, "tagLrcStyle::SetStyle new Pen(Past)==NULL\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- canvas and frames ------------------------------------------------------------------------

TEST(TextProcessorCanvas, BottomUpCanvasShowsTheSamePictureAsTopDown) {
  std::vector<Bmp> frames;
  for (int sign : {-1, 1}) {
    CGraphicsOnBmp* tp = new CGraphicsOnBmp();
    // 322 x 3 = 966 bytes of pixels per row, so when rows are rounded up to four bytes the last
    // two bytes of each row, checked below, are padding.
    ASSERT_EQ(1, tp->Init(322, sign * 200));  // a width whose rows are padded
    ASSERT_EQ(1, tp->SetLrcStyle("黑体", 28, 1, &kRegularFill, &kPastFill, 2, &kRegularPen, &kPastPen));
    const TextColor text = Argb(255, 255, 255, 255), back = Argb(200, 0, 0, 90);
    ASSERT_EQ(1, tp->SetTextStyle("黑体", 18, 0, &text, &back));
    tp->SetText("上方字幕", 0.05f, 0, 1);
    Bmp frame = Flat(322, sign * 200, kGrey);
    const LyricDisplayRecord r =
        Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "第一行", P | LRC_LINE_NEXT | LRC_LINE_LOWER, "第二行", "第",
               "第一", 0.3f, 2);
    ASSERT_EQ(1, tp->SetImage(frame.get()));
    tp->DrawText();
    tp->DrawLrc(&r);
    ASSERT_EQ(1, tp->GetImage(frame.get()));
    tp->Release();
    frames.push_back(std::move(frame));
  }
  SaveArtifact(*frames[1], "canvas_bottom_up");
  // The top-down frame must have ink, so the comparison below cannot pass on two blank canvases.
  EXPECT_FALSE(RowsAre(*frames[0], 0, 200, kGrey));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 322; ++x) {
      // At reads display coordinates whatever the row order, so equal pictures compare equal pixel
      // by pixel.
      ASSERT_TRUE(At(*frames[0], x, y) == At(*frames[1], x, y)) << x << "," << y;
    }
  }
  // The padding bytes at the end of each row are left alone (they were zero).
  const uint32_t stride = frames[1]->Stride();
  for (int row = 0; row < 200; ++row) {
    EXPECT_EQ(0, frames[1]->Bits()[row * stride + stride - 1]);
    EXPECT_EQ(0, frames[1]->Bits()[row * stride + stride - 2]);
  }
}

TEST_F(TextProcessor, FramesPassThroughUnchangedWhereNothingIsDrawn) {
  Bmp original = Flat(kW, -kH, kGrey);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = m_frame->Bits() + y * m_frame->Stride() + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      // Blue = x, green = y, red = x ^ y, each modulo 256, so almost any changed byte shows in the
      // row comparison.
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  }
  std::memcpy(original->Bits(), m_frame->Bits(), m_frame->ImageSize());
  UseLrcStyle();
  const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "只有上面一行");
  Frame([&] { m_tp->DrawLrc(&r); });
  const int y = static_cast<int>(m_tp->LrcLayout(r).regular[0].y);
  // Rows away from the line keep every byte; rows through it changed.
  for (int row = 0; row < kH; ++row) {
    const bool same = std::memcmp(original->Bits() + row * m_frame->Stride(), m_frame->Bits() + row * m_frame->Stride(),
                                  m_frame->Stride()) == 0;
    // Only rows well away from the line, from 20 above to 60 below its top, must be
    // byte-identical.
    if (row < y - 20 || row > y + 60) {
      ASSERT_TRUE(same) << row;
    }
  }
  EXPECT_FALSE(SamePixels(*original, *m_frame));
  // A second frame without drawing comes back exactly as it went in.
  Frame([] {});
  Bmp again = Flat(kW, -kH, kGrey);
  std::memcpy(again->Bits(), original->Bits(), original->ImageSize());
  ASSERT_EQ(1, m_tp->SetImage(again.get()));
  ASSERT_EQ(1, m_tp->GetImage(m_frame.get()));
  EXPECT_TRUE(SamePixels(*original, *m_frame));
}

TEST_F(TextProcessor, FrameCopiesRefuseMissingOrTooSmallBuffers) {
  EXPECT_EQ(0, m_tp->SetImage(nullptr));
  EXPECT_EQ(0, m_tp->GetImage(nullptr));
  CMyBmpData empty;
  // A default-constructed image has no pixels and is refused like null.
  EXPECT_EQ(0, m_tp->SetImage(&empty));
  EXPECT_EQ(0, m_tp->GetImage(&empty));
  Bmp small = Flat(64, -48, kBlack);
  // An output smaller than the canvas and an input one row taller are both refused.
  EXPECT_EQ(0, m_tp->GetImage(small.get()));
  Bmp large = Flat(kW, -(kH + 1), kBlack);
  EXPECT_EQ(0, m_tp->SetImage(large.get()));
}

TEST(TextProcessorInit, FailuresAreLoggedAndLeaveNothingToDrawOn) {
  struct Case {
    int width, height;
    const char* logLine;
  };
  // A negative width fails when the pixels are allocated; a width or height of 40000 fails when
  // the drawing bitmap is created.
  for (const Case& c : {Case{-5, -10, "CGraphicsOnBmp::Init m_CMyBmpData.Alloc==NULL\n"},
                        Case{40000, -2, "CGraphicsOnBmp::Init new Bitmap==NULL\n"},
                        Case{16, -40000, "CGraphicsOnBmp::Init new Bitmap==NULL\n"}}) {
    CGraphicsOnBmp* tp = new CGraphicsOnBmp();
    // A working canvas first: a failed Init takes the drawing surface away.
    ASSERT_EQ(1, tp->Init(64, -48));
    LogCapture log;
    EXPECT_EQ(0, tp->Init(c.width, c.height)) << c.width << "x" << c.height;
    EXPECT_NE(std::string::npos, log.Text().find(c.logLine)) << log.Text();
    ASSERT_EQ(1, tp->SetLrcStyle("黑体", 20, 0, &kRegularFill, &kPastFill, 1, &kRegularPen, &kPastPen));
    const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "字");
    // After the failed Init these draw calls must simply return.
    tp->DrawLrc(&r);
    tp->DrawSongInfo("标题", nullptr, nullptr);
    tp->Release();
  }
}

TEST(TextProcessorInit, DrawingBeforeInitDoesNothing) {
  CGraphicsOnBmp* tp = new CGraphicsOnBmp();
  ASSERT_EQ(1, tp->SetLrcStyle("黑体", 20, 0, &kRegularFill, &kPastFill, 1, &kRegularPen, &kPastPen));
  const TextColor c = Argb(255, 1, 2, 3);
  ASSERT_EQ(1, tp->SetTextStyle("黑体", 20, 0, &c, &c));
  tp->SetText("字", 0, 3, 1);
  const LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "字");
  tp->DrawText();
  tp->DrawLrc(&r);
  // A null record is accepted.
  tp->DrawLrc(nullptr);
  tp->DrawSongInfo("标题", nullptr, nullptr);
  Bmp frame = Flat(8, -8, kGrey);
  // Without a canvas, GetImage returns 0.
  EXPECT_EQ(0, tp->GetImage(frame.get()));
  // Styles set before Init are kept.
  ASSERT_EQ(1, tp->Init(200, -100));
  ASSERT_EQ(1, tp->SetImage(Flat(200, -100, kGrey).get()));
  tp->DrawLrc(&r);
  Bmp out = Flat(200, -100, kGrey);
  ASSERT_EQ(1, tp->GetImage(out.get()));
  EXPECT_FALSE(RowsAre(*out, 0, 100, kGrey));
  tp->Release();
}

// --- damaged input and threads ----------------------------------------------------------------

TEST_F(TextProcessor, DamagedTextsAreDrawnWithoutHarm) {
  UseLrcStyle(20);
  const TextColor c = Argb(255, 255, 255, 255);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 20, 0, &c, &c));
  // Progress 7.5 lies far outside 0 to 1; the dot count 0xFFFFFFFF is bounded by the layout, which
  // counts only dots that start inside the canvas.
  LyricDisplayRecord r = Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "", P | LRC_LINE_SUNG | LRC_LINE_LOWER, "",
                                "", "", 7.5f, 0xFFFFFFFFu);
  // No terminators anywhere, bytes that are not UTF-8, and a progress far outside 0 .. 1.
  std::memset(r.textA, 0xC3, sizeof r.textA);
  std::memset(r.textB, 'x', sizeof r.textB);
  std::memset(r.sungBefore, 0xFF, sizeof r.sungBefore);
  std::memset(r.sungThrough, 0xE4, sizeof r.sungThrough);
  Frame([&] {
    m_tp->DrawLrc(&r);
    m_tp->SetText("\xFF\xFE bad \xC3", 0.9f, -7, 1);
    m_tp->DrawText();
    m_tp->DrawSongInfo("\xE4\xB8", "\xFF", "\x80\x80");
  });
  SaveArtifact(*m_frame, "damaged_input");
  // Despite the damage, something is still drawn.
  EXPECT_FALSE(RowsAre(*m_frame, 0, kH, kGrey));
}

TEST_F(TextProcessor, StyleChangesAndDrawingMayRunOnTwoThreads) {
  UseLrcStyle(24);
  const TextColor c = Argb(255, 255, 255, 255), back = Argb(128, 0, 0, 0);
  ASSERT_EQ(1, m_tp->SetTextStyle("黑体", 20, 0, &c, &back));
  std::atomic<bool> stop{false};
  // Text, step (from -2 to 2), subtitle style, lyric style and margins all change continually
  // while the main thread draws 150 frames.
  std::thread settings([&] {
    for (int i = 0; !stop; ++i) {
      m_tp->SetText(i % 2 ? "第一条字幕" : "another subtitle", 0.1f, (i % 5) - 2, i % 2);
      m_tp->SetTextStyle(i % 3 ? "黑体" : "宋体", 16 + i % 10, i % 2, &c, &back);
      m_tp->SetLrcStyle("黑体", 20 + i % 8, 1, &kRegularFill, &kPastFill, 1 + i % 3, &kRegularPen, &kPastPen);
      m_tp->SetLrcPos(0.05f + (i % 3) * 0.01f, 0.05f);
    }
  });
  const LyricDisplayRecord r = Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "并发的歌词", P | LRC_LINE_LOWER | LRC_LINE_NEXT,
                                      "下一句", "并", "并发", 0.5f, 1);
  for (int frame = 0; frame < 150; ++frame) {
    Frame([&] {
      m_tp->DrawText();
      m_tp->DrawLrc(&r);
      m_tp->DrawSongInfo("标题", "歌手", nullptr);
    });
  }
  stop = true;
  settings.join();
  EXPECT_FALSE(RowsAre(*m_frame, 0, kH, kGrey));
}

}  // namespace
