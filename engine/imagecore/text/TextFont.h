// CTextFont: one font of the text processor, and the one place that knows how text is measured
// and where its glyphs sit.
//
// The layout of subtitles and lyrics depends on the measuring rules of the renderer the engine was
// designed with, so these are kept here and nowhere else:
//   - a measured width includes a padding of one sixth of the em size before and after the text;
//   - trailing white space (blank, tab, ideographic space) is not measured;
//   - the measured height is the font's line height; an empty text measures 0 x 0;
//   - text drawn "at (x, y)" has the top of its line at y and its first glyph origin at x plus the
//     leading padding, so a text drawn at x fills exactly the measured box starting at x.
// Glyphs are shaped by Pango and drawn by cairo with grey anti-aliasing, no hinting and unrounded
// glyph positions, so sizes and positions scale smoothly with the em size.
//
// Not thread-safe: the owning text processor serialises use under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <cairo.h>
#include <pango/pango.h>

#include "engine/imagecore/text/CairoWrappers.h"
#include "engine/imagecore/text/TextLayout.h"

namespace pictoria::text {

class CTextFont final : public ITextMeasurer {
 public:
  CTextFont() = default;
  CTextFont(const CTextFont&) = delete;
  CTextFont& operator=(const CTextFont&) = delete;

  // Prepares the font `family` at `emPx` pixels, bold or regular, for `context`. False when the
  // size is not usable (not positive, or too large to express) or no font can be loaded.
  bool Create(PangoContext* context, const char* family, float emPx, bool bold);
  void Reset();
  bool IsValid() const { return m_desc != nullptr; }
  float EmSize() const { return m_emPx; }
  // The context's settings changed (a new drawing target): shape every text again.
  void ContextChanged();
  // Family of the font that actually draws Latin and CJK text (diagnostics, tests).
  std::string ActualFamily();
  // How many times a text has been shaped since Create (diagnostics, tests): tells whether a
  // drawing found its text already laid out.
  uint64_t ShapeCount() const { return m_shapeCount; }

  TextSize Measure(std::string_view text) override;
  // Adds the outlines of `text` drawn at (x, y) to the current path of `cr`.
  void AppendPath(cairo_t* cr, std::string_view text, double x, double y);
  // Fills the glyphs of `text` drawn at (x, y) with the current source of `cr`.
  void Show(cairo_t* cr, std::string_view text, double x, double y);
  // The box the glyphs of `text` drawn at (x, y) may touch (their ink and their line); false and
  // nothing set when the text draws nothing.
  struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
  };
  bool InkBox(std::string_view text, double x, double y, Box* box);

  // The padding before (and after) a measured text: one sixth of the em size.
  static float Padding(float emPx) { return emPx / 6.0f; }
  // `text` without its trailing blanks, tabs and ideographic spaces.
  static std::string_view TrimTrailingSpace(std::string_view text);

 private:
  // A shaped text; a few are kept because each frame measures and draws the same handful of
  // texts (the two lines and the two sung parts of the current line).
  struct Slot {
    std::string text;  // the text as passed in (trimmed)
    GObjectPtr<PangoLayout> layout;
    TextSize size{};
    uint64_t lastUse = 0;
  };
  static constexpr size_t kSlots = 6;

  Slot* Shape(std::string_view trimmed);

  PangoContext* m_context = nullptr;  // not owned: the text processor's context outlives its fonts
  FontDescriptionPtr m_desc;
  float m_emPx = 0;
  std::array<Slot, kSlots> m_slots;
  uint64_t m_useClock = 0;
  uint64_t m_shapeCount = 0;
  std::string m_valid;  // scratch for texts that are not valid UTF-8
};

}  // namespace pictoria::text
