// Where the text processor puts things: the subtitle's scrolling, the two lyric lines with their
// karaoke wipe and count-down dots, and the song caption. Pure geometry on measured sizes, kept
// apart from the drawing so the formulas can be checked with any measurer.
//
// Coordinates are canvas pixels, x to the right and y downwards from the top-left corner,
// whatever the row order of the canvas in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/interfaces/TextRecords.h"

namespace pictoria::text {

struct TextSize {
  float width = 0;
  float height = 0;
};

// Measures text the way the layout expects (see CTextFont for the rules).
class ITextMeasurer {
 public:
  virtual TextSize Measure(std::string_view text) = 0;

 protected:
  ~ITextMeasurer() = default;
};

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
};

// A clip made of rectangles that starts unbounded: uniting an unbounded clip with anything keeps
// it unbounded, and only Set bounds it.
class ClipRegion {
 public:
  static constexpr int kMaxRects = 3;
  void Set(const RectF& rect);
  void Unite(const RectF& rect);
  bool IsUnbounded() const { return !m_bounded; }
  int Count() const { return m_count; }
  const RectF& Rect(int i) const { return m_rects[i]; }

 private:
  bool m_bounded = false;
  int m_count = 0;
  std::array<RectF, kMaxRects> m_rects{};
};

// Scroll state of the subtitle: direction 0 = not scrolling yet, 1 = moving right, -1 = moving
// left; x = the left edge of the text's measured box.
struct ScrollState {
  int direction = 0;
  float x = 0;
};

// Moves the subtitle on by one drawn frame and returns its x: step 0 keeps it at 0; a positive
// step starts it just left of the canvas (x = -textWidth) and moves it right until it has passed
// the right edge, then starts it again; a negative step runs the other way from x = canvasWidth.
float AdvanceScroll(ScrollState& state, int stepPx, float canvasWidth, float textWidth);

// A text at the top-left corner of its measured box.
struct PlacedText {
  std::string_view text;
  float x = 0, y = 0;
};

struct LyricLayout {
  // Drawn with the regular pen and brush: the upper and the lower slot.
  std::array<PlacedText, 2> regular{};
  int regularCount = 0;
  // Drawn again with the past pen and brush, inside `clip`: the line being sung (clipped to the
  // wipe) and the line already sung.
  std::array<PlacedText, 2> past{};
  int pastCount = 0;
  ClipRegion clip;
  // Count-down dots (past colours): circles of diameter dotSize, the i-th with its bounding box
  // at (dotX0 + i * dotPitch, dotY). Only dots that start inside the canvas are counted.
  uint32_t dotCount = 0;
  float dotSize = 0, dotX0 = 0, dotPitch = 0, dotY = 0;
};

// Canvas and style numbers of a lyric drawing.
struct LyricFrame {
  float width = 0;   // canvas width
  float height = 0;  // canvas height (absolute)
  float emPx = 0;    // lyric font size
  float xMargin = 0, yMargin = 0;  // fractions of width and height
};

// Lines are placed by their flags: the line with LRC_LINE_UPPER left-aligned in the upper slot,
// the one with LRC_LINE_LOWER right-aligned in the lower row, or line A centred in the lower row
// (LRC_LINE_CENTRED). A line being sung (A with LRC_LINE_SINGING) is drawn again in past colours
// up to its wipe point; a sung line (B with LRC_LINE_SUNG) entirely. A line gets past colours only
// where it was placed; a line that has no slot is not drawn at all. Texts are read up to their
// terminator or the end of their field; the placed texts point into `record`.
LyricLayout LayoutLyrics(const LyricDisplayRecord& record, const LyricFrame& frame, ITextMeasurer& measurer);

// The song caption: the title centred at 30 % of the height, the singer line (when not empty)
// 1.58 em + 4 below it, the cover singer line (when not empty) 2.96 em + 8 below it.
struct SongInfoLayout {
  std::array<PlacedText, 3> lines{};
  int count = 0;
};
SongInfoLayout LayoutSongInfo(std::string_view title, std::string_view singerLine, std::string_view coverLine,
                              const LyricFrame& frame, ITextMeasurer& measurer);

}  // namespace pictoria::text
