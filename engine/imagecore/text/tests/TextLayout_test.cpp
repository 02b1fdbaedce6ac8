// Geometry of the text processor with a measurer whose sizes the test chooses: subtitle scrolling,
// lyric slots, karaoke wipe, clip union, count-down dots and the song caption.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "engine/imagecore/text/TextLayout.h"
#include "engine/imagecore/text/tests/TextTestSupport.h"

namespace {

using namespace pictoria::text;
using text_test::Record;

// Sizes by text; unknown texts measure 10 per byte and 30 high.
class TableMeasurer final : public ITextMeasurer {
 public:
  // Each entry answers only for exactly that text; Measure looks up a copy of the view as a
  // std::string.
  std::map<std::string, TextSize> sizes;
  // Every text the layout passes to Measure is appended in call order, repeats included.
  std::vector<std::string> asked;
  TextSize Measure(std::string_view text) override {
    asked.emplace_back(text);
    auto it = sizes.find(std::string(text));
    if (it != sizes.end()) return it->second;
    // Unlisted texts get 10 per byte: "current" measures 70 x 30, and a CJK character in UTF-8
    // counts 30 because it takes 3 bytes.
    return {10.0f * static_cast<float>(text.size()), 30};
  }
};

// --- subtitle scrolling -----------------------------------------------------------------------

std::vector<float> Scroll(int step, float canvas, float text, int frames, ScrollState state = {}) {
  // The ScrollState is taken by value, so the calls advance a copy and the caller's state is left
  // as it was.
  std::vector<float> xs;
  for (int i = 0; i < frames; ++i) xs.push_back(AdvanceScroll(state, step, canvas, text));
  return xs;
}

// Indices 0..212 cover one full pass plus two frames: -200 + 4 * 210 reaches 640 at index 210, and
// the next step wraps back to the start.
TEST(SubtitleScroll, RightwardStartsLeftOfCanvasAndWrapsAfterPassingTheRightEdge) {
  // 640 wide canvas, 200 wide text, 4 px per frame: -200, -196, ..., 640, then -200 again.
  const std::vector<float> xs = Scroll(4, 640, 200, 213);
  EXPECT_EQ(-200, xs[0]);
  EXPECT_EQ(-196, xs[1]);
  for (size_t i = 1; i <= 210; ++i) EXPECT_EQ(xs[i - 1] + 4, xs[i]) << i;
  EXPECT_EQ(640, xs[210]);  // exactly at the edge is not past it
  EXPECT_EQ(-200, xs[211]);
  EXPECT_EQ(-196, xs[212]);
}

// Leftward starts at the canvas width, and the wrap test is against minus the text width: 640 - 3
// * 246 = -98 still counts, -101 does not.
TEST(SubtitleScroll, LeftwardStartsAtTheRightEdgeAndWrapsAfterLeavingOnTheLeft) {
  const std::vector<float> xs = Scroll(-3, 640, 100, 250);
  EXPECT_EQ(640, xs[0]);
  EXPECT_EQ(637, xs[1]);
  // 640 - 3k < -100 first at k = 247.
  EXPECT_EQ(640 - 3 * 246, xs[246]);
  EXPECT_EQ(640, xs[247]);
  EXPECT_EQ(637, xs[248]);
}

TEST(SubtitleScroll, StepZeroStaysAtZeroAndKeepsTheDirection) {
  ScrollState state{1, 123};
  for (float x : Scroll(0, 640, 200, 5, state)) EXPECT_EQ(0, x);
  // This is the original state, not the copy Scroll used; step 0 still yields x 0 and keeps
  // direction 1, so the step-4 call below returns 0 + 4.
  AdvanceScroll(state, 0, 640, 200);
  EXPECT_EQ(1, state.direction);
  // Resuming the same direction continues from x = 0.
  EXPECT_EQ(4, AdvanceScroll(state, 4, 640, 200));
}

// Two rightward steps of 5 give -200 then -195; a reversed step does not continue from -195 but
// restarts at 640, and reversing again restarts at minus the text width.
TEST(SubtitleScroll, ReversingRestartsFromTheOtherSide) {
  ScrollState state;
  AdvanceScroll(state, 5, 640, 200);
  AdvanceScroll(state, 5, 640, 200);
  EXPECT_EQ(-195, state.x);
  EXPECT_EQ(640, AdvanceScroll(state, -5, 640, 200));
  EXPECT_EQ(-1, state.direction);
  EXPECT_EQ(-200, AdvanceScroll(state, 5, 640, 200));
  EXPECT_EQ(1, state.direction);
}

// --- clip -------------------------------------------------------------------------------------

TEST(ClipRegion, StartsUnboundedAndAUnionKeepsItSo) {
  // Unite on an unbounded region leaves it unbounded with no rectangles; only Set bounds it, after
  // which Unite appends in order.
  ClipRegion clip;
  EXPECT_TRUE(clip.IsUnbounded());
  clip.Unite({0, 0, 10, 10});
  EXPECT_TRUE(clip.IsUnbounded());
  EXPECT_EQ(0, clip.Count());
  clip.Set({1, 2, 3, 4});
  clip.Unite({5, 6, 7, 8});
  ASSERT_FALSE(clip.IsUnbounded());
  ASSERT_EQ(2, clip.Count());
  EXPECT_EQ(1, clip.Rect(0).x);
  EXPECT_EQ(5, clip.Rect(1).x);
}

// --- lyric lines ------------------------------------------------------------------------------

constexpr LyricFrame kFrame{640, 480, 20, 0.05f, 0.05f};
// Upper lines start at the left margin, 640 * 0.05 = 32.
constexpr float kUpperX = 640 * 0.05f;
// 480 - 24 - 47.6 - 4 = 404.4.
constexpr float kUpperY = 480 - 480 * 0.05f - 2.38f * 20 - 4;
// 480 - 24 - 20 = 436; lower lines end 32 from the right edge, so x = 640 - (32 + width).
constexpr float kLowerY = 480 - 480 * 0.05f - 20;

TEST(LyricLayout, WipeCoversSungBeforePlusProgressThroughTheCurrentWord) {
  TableMeasurer m;
  m.sizes["before"] = {100, 30};
  m.sizes["through"] = {160, 28};
  const LyricDisplayRecord r =
      Record(LRC_LINE_PRESENT | LRC_LINE_SINGING | LRC_LINE_UPPER, "line A", 0, "", "before", "through", 0.5f);
  const LyricLayout layout = LayoutLyrics(r, kFrame, m);
  // The singing line is listed twice: once as a regular text and once as a past text, and the past
  // copy is the one the wipe clip goes with.
  ASSERT_EQ(1, layout.regularCount);
  ASSERT_EQ(1, layout.pastCount);
  EXPECT_EQ("line A", layout.past[0].text);
  ASSERT_FALSE(layout.clip.IsUnbounded());
  ASSERT_EQ(1, layout.clip.Count());
  const RectF& wipe = layout.clip.Rect(0);
  EXPECT_FLOAT_EQ(134, wipe.width);  // 100 + (160 - 100) * 0.5 + 4
  EXPECT_FLOAT_EQ(kUpperX, wipe.x);
  // The wipe starts 5 above the upper row and takes its height from the sung-through text (28),
  // not from the line (30).
  EXPECT_FLOAT_EQ(kUpperY - 5, wipe.y);
  EXPECT_FLOAT_EQ(28 + 5, wipe.height);  // the sung-through text's height
}

// name becomes the test name suffix; flagsA and flagsB go to lines A and B.
struct SlotCase {
  const char* name;
  uint32_t flagsA, flagsB;
  // Expected regular texts with their positions, in drawing order.
  std::vector<std::tuple<std::string, float, float>> regular;
};

class LyricSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(LyricSlots, LinesGoWhereTheirFlagsSay) {
  TableMeasurer m;
  // Both texts have fixed widths, so each expected x can be written from the slot rules: upper x =
  // 32, lower x = 640 - (32 + width), centred x = (640 - width) / 2.
  m.sizes["AAAA"] = {200, 30};
  m.sizes["BBBBBB"] = {300, 30};
  const SlotCase& c = GetParam();
  const LyricDisplayRecord record = Record(c.flagsA, "AAAA", c.flagsB, "BBBBBB");
  const LyricLayout layout = LayoutLyrics(record, kFrame, m);
  ASSERT_EQ(static_cast<int>(c.regular.size()), layout.regularCount);
  for (int i = 0; i < layout.regularCount; ++i) {
    EXPECT_EQ(std::get<0>(c.regular[i]), layout.regular[i].text) << i;
    EXPECT_FLOAT_EQ(std::get<1>(c.regular[i]), layout.regular[i].x) << i;
    EXPECT_FLOAT_EQ(std::get<2>(c.regular[i]), layout.regular[i].y) << i;
  }
  // No case sets a singing or sung flag, so nothing is drawn in the past pass and the clip is
  // never bounded.
  EXPECT_EQ(0, layout.pastCount);
  EXPECT_TRUE(layout.clip.IsUnbounded());
}

// P is a short name that keeps the flag lists below readable.
constexpr uint32_t P = LRC_LINE_PRESENT;
INSTANTIATE_TEST_SUITE_P(
    Flags, LyricSlots,
    ::testing::Values(
        SlotCase{"AUpperBLower", P | LRC_LINE_UPPER | LRC_LINE_NEXT, P | LRC_LINE_LOWER | LRC_LINE_NEXT,
                 {{"AAAA", kUpperX, kUpperY}, {"BBBBBB", 640 - (32 + 300), kLowerY}}},
        SlotCase{"ALowerBUpper", P | LRC_LINE_LOWER, P | LRC_LINE_UPPER,
                 {{"AAAA", 640 - (32 + 200), kLowerY}, {"BBBBBB", kUpperX, kUpperY}}},
        SlotCase{"ACentred", 0x49, 0, {{"AAAA", (640 - 200) * 0.5f, kLowerY}}},
        // Both ask for the upper slot: line A has it, B has no slot and is not drawn.
        SlotCase{"BothUpper", P | LRC_LINE_UPPER, P | LRC_LINE_UPPER, {{"AAAA", kUpperX, kUpperY}}},
        // A lower line B wins the lower row over a centred line A.
        SlotCase{"LowerBOverCentredA", P | LRC_LINE_CENTRED, P | LRC_LINE_LOWER,
                 {{"BBBBBB", 640 - (32 + 300), kLowerY}}},
        SlotCase{"NoFlags", 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Line A's wipe is 50 + (80 - 50) * 0.25 + 4 = 61.5 wide and becomes Rect(0); line B's band is
// Rect(1).
TEST(LyricLayout, SungLineIsAllPastAndItsBandTakesItsOwnHeight) {
  TableMeasurer m;
  m.sizes["before"] = {50, 30};
  m.sizes["through"] = {80, 30};
  m.sizes["sung line"] = {250, 44};  // taller than the line being sung
  const LyricDisplayRecord r = Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "current", P | LRC_LINE_SUNG | LRC_LINE_LOWER,
                                      "sung line", "before", "through", 0.25f);
  const LyricLayout layout = LayoutLyrics(r, kFrame, m);
  ASSERT_EQ(2, layout.pastCount);
  EXPECT_EQ("sung line", layout.past[1].text);
  // 640 - (32 + 250) = 358.
  const float xB = 640 - (32 + 250);
  EXPECT_FLOAT_EQ(xB, layout.past[1].x);
  EXPECT_FLOAT_EQ(kLowerY, layout.past[1].y);
  ASSERT_EQ(2, layout.clip.Count());
  const RectF& band = layout.clip.Rect(1);
  EXPECT_FLOAT_EQ(xB, band.x);
  EXPECT_FLOAT_EQ(kLowerY - 5, band.y);
  // The band spans the canvas width, not the 250 of the sung text.
  EXPECT_FLOAT_EQ(640, band.width);
  // 44 is the sung line's own height; the singing line measures only 30.
  EXPECT_FLOAT_EQ(44 + 5, band.height);
}

// With no singing line there is no wipe, so the sung line's band is united into an unbounded clip
// and is lost, leaving the clip unbounded.
TEST(LyricLayout, SungLineWithoutAWipeStaysUnclipped) {
  TableMeasurer m;
  const LyricDisplayRecord r =
      Record(P | LRC_LINE_NEXT | LRC_LINE_LOWER, "coming", P | LRC_LINE_SUNG | LRC_LINE_UPPER, "sung");
  const LyricLayout layout = LayoutLyrics(r, kFrame, m);
  ASSERT_EQ(1, layout.pastCount);
  EXPECT_EQ("sung", layout.past[0].text);
  EXPECT_TRUE(layout.clip.IsUnbounded());
}

TEST(LyricLayout, DotsOnlyRecordDrawsJustTheDots) {
  TableMeasurer m;
  const LyricLayout layout = LayoutLyrics(Record(0, "", 0, "", "", "", 0, 3), kFrame, m);
  EXPECT_EQ(0, layout.regularCount);
  EXPECT_EQ(0, layout.pastCount);
  EXPECT_EQ(3u, layout.dotCount);
  // With text size 20: x0 = 32 + 6 = 38 and dotY = 480 - 24 - 61.6 - 6.4 = 388.
  EXPECT_FLOAT_EQ(10, layout.dotSize);
  EXPECT_FLOAT_EQ(32 + 6, layout.dotX0);
  EXPECT_FLOAT_EQ(16, layout.dotPitch);
  EXPECT_FLOAT_EQ(480 - 24 - 3.08f * 20 - 6.4f, layout.dotY);
  // Nothing else is in the past pass, so the unbounded clip stays unbounded.
  EXPECT_TRUE(layout.clip.IsUnbounded());
}

TEST(LyricLayout, DotsAddTheBandAboveTheUpperRowToABoundedClip) {
  TableMeasurer m;
  const LyricDisplayRecord r = Record(P | LRC_LINE_SINGING | LRC_LINE_UPPER, "current", 0, "", "", "cur", 0, 2);
  const LyricLayout layout = LayoutLyrics(r, kFrame, m);
  ASSERT_EQ(2, layout.clip.Count());
  EXPECT_FLOAT_EQ(0, layout.clip.Rect(1).x);
  EXPECT_FLOAT_EQ(0, layout.clip.Rect(1).y);
  EXPECT_FLOAT_EQ(640, layout.clip.Rect(1).width);
  EXPECT_FLOAT_EQ(kUpperY - 0.2f * 20, layout.clip.Rect(1).height);
}

// The count is limited by position, not by a fixed maximum: 38 + 16 * 37 = 630 lies inside, and 38
// + 16 * 38 = 646 does not.
TEST(LyricLayout, ADamagedDotCountStopsAtTheRightEdge) {
  TableMeasurer m;
  const LyricLayout layout = LayoutLyrics(Record(0, "", 0, "", "", "", 0, 0xFFFFFFFFu), kFrame, m);
  // x0 = 38, pitch 16: dots start inside the 640 wide canvas for i = 0 .. 37.
  EXPECT_EQ(38u, layout.dotCount);
}

TEST(LyricLayout, TextsWithoutTerminatorEndAtTheirField) {
  TableMeasurer m;
  LyricDisplayRecord r = Record(P | LRC_LINE_UPPER, "", P | LRC_LINE_LOWER, "");
  // The memsets overwrite the terminators that Record wrote, so each field is full of letters with
  // no zero byte.
  std::memset(r.textA, 'a', sizeof r.textA);
  std::memset(r.textB, 'b', sizeof r.textB);
  const LyricLayout layout = LayoutLyrics(r, kFrame, m);
  ASSERT_EQ(2, layout.regularCount);
  // Each text is cut at the end of its field, kLyricTextBytes bytes long.
  EXPECT_EQ(kLyricTextBytes, layout.regular[0].text.size());
  EXPECT_EQ(kLyricTextBytes, layout.regular[1].text.size());
}

// A singing flag with no upper, lower or centred slot leaves the line unplaced, so it is neither
// drawn nor given a wipe.
TEST(LyricLayout, UnplacedSingingLineGetsNoWipe) {
  TableMeasurer m;
  const LyricLayout layout = LayoutLyrics(Record(P | LRC_LINE_SINGING, "nowhere", 0, "", "", "no", 1), kFrame, m);
  EXPECT_EQ(0, layout.regularCount);
  EXPECT_EQ(0, layout.pastCount);
  EXPECT_TRUE(layout.clip.IsUnbounded());
}

// --- song caption -----------------------------------------------------------------------------

TEST(SongInfoLayout, EmptySingerLeavesItsLineOutAndTheCoverLineInItsPlace) {
  // Lines are centred: the title gives (640 - 300) / 2 = 170 and the cover line gives (640 - 200)
  // / 2 = 220.
  TableMeasurer m;
  m.sizes["Title"] = {300, 30};
  m.sizes["翻 唱: X"] = {200, 30};
  const SongInfoLayout layout = LayoutSongInfo("Title", "", "翻 唱: X", kFrame, m);
  ASSERT_EQ(2, layout.count);
  EXPECT_FLOAT_EQ(170, layout.lines[0].x);
  EXPECT_FLOAT_EQ(144, layout.lines[0].y);
  EXPECT_EQ("翻 唱: X", layout.lines[1].text);
  EXPECT_FLOAT_EQ(220, layout.lines[1].x);
  // The cover line moves up to index 1 but keeps its own row, 144 + 59.2 + 8 = 211.2, below the
  // 179.6 a singer line would use.
  EXPECT_FLOAT_EQ(144 + 2.96f * 20 + 8, layout.lines[1].y);
}

TEST(SongInfoLayout, AllThreeLinesAndNothingWithoutATitle) {
  TableMeasurer m;
  const SongInfoLayout layout = LayoutSongInfo("T", "原 唱: S", "翻 唱: C", kFrame, m);
  ASSERT_EQ(3, layout.count);
  EXPECT_FLOAT_EQ(144 + 1.58f * 20 + 4, layout.lines[1].y);
  // With no title nothing is laid out, even when there is a singer.
  EXPECT_EQ(0, LayoutSongInfo("", "原 唱: S", "", kFrame, m).count);
}

}  // namespace
