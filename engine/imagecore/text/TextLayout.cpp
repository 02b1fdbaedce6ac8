/*
 * Computes where lyric lines, their sung parts, the count-down dots and the song information sit
 * on a frame, taking text sizes only from an ITextMeasurer. LayoutLyrics places lines A and B in
 * the upper and lower slots according to their flags. It then adds past-colour copies under a clip
 * sized by the wipe progress, plus the dot row, and ClipRegion gathers the clip's rectangles.
 * AdvanceScroll moves a scrolling text one step per call, and LayoutSongInfo centres up to three
 * lines.
 */
#include "engine/imagecore/text/TextLayout.h"

#include <cstring>

namespace pictoria::text {
namespace {

std::string_view FieldText(const char (&field)[kLyricTextBytes]) {
  // strnlen stops at the field size, so a field without a terminator yields all kLyricTextBytes
  // bytes.
  return std::string_view(field, strnlen(field, kLyricTextBytes));
}

bool Has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// The count-down never needs more dots than fit across the canvas; a record from a damaged lyric
// may carry any count, and drawing stops at the right edge.
constexpr uint32_t kMaxDots = 1024;

}  // namespace

void ClipRegion::Set(const RectF& rect) {
  m_bounded = true;
  m_rects[0] = rect;
  m_count = 1;
}

void ClipRegion::Unite(const RectF& rect) {
  // As long as no Set has made the region bounded, Unite adds nothing.
  if (!m_bounded || m_count == kMaxRects) {
    // Unbounded stays unbounded. A full list cannot happen with the three rectangles a lyric
    // drawing adds; the newest is dropped rather than growing.
    return;
  }
  m_rects[m_count++] = rect;
}

float AdvanceScroll(ScrollState& state, int stepPx, float canvasWidth, float textWidth) {
  // A step of 0 pins the text at x = 0. Otherwise, the first step in a new direction starts the
  // text just off the side it enters from.
  if (stepPx == 0) {
    state.x = 0;
  } else if (stepPx > 0) {
    if (state.direction == 1) {
      state.x += static_cast<float>(stepPx);
      // With a step of 4, a canvas of 640 and a text of 200, successive calls return 636, 640 and
      // then -200, as 644 passes the edge.
      if (state.x > canvasWidth) state.x = -textWidth;
    } else {
      state.x = -textWidth;
      state.direction = 1;
    }
  } else {
    if (state.direction == -1) {
      state.x += static_cast<float>(stepPx);
      if (state.x < -textWidth) state.x = canvasWidth;
    } else {
      state.x = canvasWidth;
      state.direction = -1;
    }
  }
  return state.x;
}

LyricLayout LayoutLyrics(const LyricDisplayRecord& record, const LyricFrame& frame, ITextMeasurer& measurer) {
  LyricLayout out;
  const float W = frame.width, H = frame.height, S = frame.emPx;
  const float mx = frame.xMargin, my = frame.yMargin;
  const std::string_view textA = FieldText(record.textA);
  const std::string_view textB = FieldText(record.textB);

  const float upperX = W * mx;
  // With H 480, yMargin 0.05 and em 40, the upper line's top is 480 - 24 - 95.2 - 4 = 356.8, and
  // the lower line's top is 416.
  const float upperY = H - H * my - 2.38f * S - 4;
  const float lowerY = H - H * my - S;

  // Where each line sits; a line without a slot is not drawn.
  struct Slot {
    bool placed = false;
    float x = 0, y = 0;
  } slotA, slotB;

  if (Has(record.flagsA, LRC_LINE_UPPER)) {
    slotA = {true, upperX, upperY};
  } else if (Has(record.flagsB, LRC_LINE_UPPER)) {
    slotB = {true, upperX, upperY};
  }
  // In this else-if chain, a lower flag on A stops B from being checked for the lower slot, even
  // when A already took the upper one.
  if (Has(record.flagsA, LRC_LINE_LOWER)) {
    if (!slotA.placed) slotA = {true, W - (W * mx + measurer.Measure(textA).width), lowerY};
  } else if (Has(record.flagsB, LRC_LINE_LOWER)) {
    if (!slotB.placed) slotB = {true, W - (W * mx + measurer.Measure(textB).width), lowerY};
  } else if (Has(record.flagsA, LRC_LINE_CENTRED)) {
    if (!slotA.placed) slotA = {true, (W - measurer.Measure(textA).width) * 0.5f, lowerY};
  }
  if (slotA.placed) out.regular[out.regularCount++] = {textA, slotA.x, slotA.y};
  if (slotB.placed) out.regular[out.regularCount++] = {textB, slotB.x, slotB.y};

  if (Has(record.flagsA, LRC_LINE_SINGING) && slotA.placed) {
    const float w1 = measurer.Measure(FieldText(record.sungBefore)).width;
    const TextSize through = measurer.Measure(FieldText(record.sungThrough));
    // The wipe moves from the width already sung towards the width sung through by progress, plus
    // 4: widths 100 and 300 at progress 0.5 give 204.
    const float wipe = w1 + (through.width - w1) * record.progress + 4;
    out.past[out.pastCount++] = {textA, slotA.x, slotA.y};
    out.clip.Set({slotA.x, slotA.y - 5, wipe, through.height + 5});
  }
  if (Has(record.flagsB, LRC_LINE_SUNG) && slotB.placed) {
    // The band of the sung line is as tall as that line's own text.
    const float heightB = measurer.Measure(textB).height;
    out.past[out.pastCount++] = {textB, slotB.x, slotB.y};
    // The band of the sung line B spans the full canvas width.
    out.clip.Unite({slotB.x, slotB.y - 5, W, heightB + 5});
  }
  if (record.dots > 0) {
    const float d = S * 0.5f;
    out.dotSize = d;
    out.dotX0 = W * mx + 0.6f * d;
    out.dotPitch = 1.6f * d;
    out.dotY = H - H * my - 3.08f * S - 6.4f;
    uint32_t n = 0;
    while (n < record.dots && n < kMaxDots && out.dotX0 + static_cast<float>(n) * out.dotPitch < W) ++n;
    out.dotCount = n;
    out.clip.Unite({0, 0, W, upperY - 0.2f * S});
  }
  return out;
}

SongInfoLayout LayoutSongInfo(std::string_view title, std::string_view singerLine, std::string_view coverLine,
                              const LyricFrame& frame, ITextMeasurer& measurer) {
  SongInfoLayout out;
  if (title.empty()) return out;
  const float W = frame.width, S = frame.emPx;
  const float y0 = frame.height * 0.3f;
  auto centred = [&](std::string_view text, float y) {
    out.lines[out.count++] = {text, (W - measurer.Measure(text).width) * 0.5f, y};
  };
  centred(title, y0);
  // Each line keeps its fixed offset, so an empty singer line leaves a gap above the cover line.
  if (!singerLine.empty()) centred(singerLine, y0 + 1.58f * S + 4);
  if (!coverLine.empty()) centred(coverLine, y0 + 2.96f * S + 8);
  return out;
}

}  // namespace pictoria::text
