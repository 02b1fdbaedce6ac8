// COutlineCache: lyric and caption lines drawn once as outlined text and reused on later frames.
//
// Outlined text is expensive to draw (every glyph outline is stroked with the pen, then filled),
// and a lyric line stays on screen, unchanged and in the same place, for many frames while only
// the wipe moves. Each line is therefore drawn once per colour set into a transparent image at its
// exact position, and each frame composites the image onto the canvas inside the clip. Drawing
// the pen and then the brush over transparency and laying the result over the frame gives the
// same picture as drawing both on the frame (compositing "over" is associative).
//
// Images are made only when a line first appears or moves, never on the other frames.
//
// Not thread-safe: the owning text processor serialises use under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <cairo.h>

#include "engine/interfaces/TextRecords.h"
#include "engine/imagecore/text/CairoWrappers.h"
#include "engine/imagecore/text/TextFont.h"

namespace pictoria::text {

// How a line is drawn: the outline pen (colour and width) and the fill.
struct OutlinePaint {
  TextColor pen{};
  TextColor brush{};
  float penWidth = 0;
};

// One outlined line, ready to be laid over the canvas with its top-left corner at (left, top).
struct OutlinedLine {
  cairo_surface_t* image = nullptr;  // owned by the cache; valid until the next Get or Clear
  int left = 0, top = 0, width = 0, height = 0;
};

class COutlineCache {
 public:
  // `styleId` names the font and the paints (it changes with every style change); `paintId` tells
  // the paints of one style apart. An empty result (no image) when the text draws nothing.
  OutlinedLine Get(CTextFont& font, uint64_t styleId, int paintId, const OutlinePaint& paint, std::string_view text,
                   float x, float y);
  void Clear();

  // How far a stroke may reach beyond the outline: half the pen width times cairo's miter limit,
  // plus a pixel of anti-aliasing.
  static double PenReach(float penWidth);
  // Strokes the current path with the pen and then fills it with the brush (alternate filling),
  // as every outlined text is drawn.
  static void StrokeThenFill(cairo_t* cr, const OutlinePaint& paint);

 private:
  struct Entry {
    uint64_t styleId = 0;
    int paintId = 0;
    float x = 0, y = 0;
    std::string text;
    CairoSurfacePtr image;
    int left = 0, top = 0, width = 0, height = 0;
    uint64_t lastUse = 0;  // 0 = empty
  };
  // The lines of one frame: both lyric lines in regular and in past colours, or the caption's three.
  static constexpr size_t kEntries = 8;

  bool Render(Entry& entry, CTextFont& font, const OutlinePaint& paint);

  std::array<Entry, kEntries> m_entries;
  uint64_t m_useClock = 0;
};

}  // namespace pictoria::text
