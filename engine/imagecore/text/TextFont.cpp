/*
 * Wraps a Pango font description and six Pango layouts that cache shaped texts, and applies the
 * padding and trailing-space rules to every measurement and drawing. Create checks the size and
 * that a font loads, then gives each slot a layout. Measure, AppendPath, Show and InkBox trim
 * their text and go through Shape. Shape reuses the slot that holds the same trimmed text, or
 * reshapes the least recently used one. ContextChanged and Reset empty the slots so the next call
 * shapes again.
 */
#include "engine/imagecore/text/TextFont.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <pango/pangocairo.h>

namespace pictoria::text {

bool CTextFont::Create(PangoContext* context, const char* family, float emPx, bool bold) {
  // Reset comes first, so any failure below leaves the font invalid.
  Reset();
  if (context == nullptr || family == nullptr || !(emPx > 0)) return false;
  // Pango keeps sizes in 1/1024 pixel units in an int.
  if (emPx * PANGO_SCALE >= static_cast<float>(INT_MAX / 2)) return false;

  FontDescriptionPtr desc(pango_font_description_new());
  if (!desc) return false;
  pango_font_description_set_family(desc.get(), family);
  pango_font_description_set_absolute_size(desc.get(), static_cast<double>(emPx) * PANGO_SCALE);
  pango_font_description_set_weight(desc.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(), PANGO_STYLE_NORMAL);

  // A description always exists; whether any font stands behind it is the real test.
  GObjectPtr<PangoFont> font(pango_context_load_font(context, desc.get()));
  if (!font) return false;

  for (Slot& slot : m_slots) {
    slot.layout.reset(pango_layout_new(context));
    if (!slot.layout) {
      Reset();
      return false;
    }
    pango_layout_set_font_description(slot.layout.get(), desc.get());
    slot.text.reserve(kLyricTextBytes);
    slot.text.clear();
    slot.lastUse = 0;
  }
  // The members that make IsValid true are set only once every slot has a layout.
  m_context = context;
  m_desc = std::move(desc);
  m_emPx = emPx;
  return true;
}

void CTextFont::Reset() {
  for (Slot& slot : m_slots) {
    slot.layout.reset();
    slot.text.clear();
    slot.size = {};
    slot.lastUse = 0;
  }
  m_desc.reset();
  m_context = nullptr;
  m_emPx = 0;
  m_shapeCount = 0;
}

void CTextFont::ContextChanged() {
  for (Slot& slot : m_slots) {
    // Emptying text and lastUse turns every slot into a miss, so the next use reshapes under the
    // new context settings.
    if (slot.layout) pango_layout_context_changed(slot.layout.get());
    slot.text.clear();
    slot.lastUse = 0;
  }
}

std::string CTextFont::ActualFamily() {
  if (!m_desc) return {};
  // Loads the font again from the context and reports the family the font map chose for the
  // description.
  GObjectPtr<PangoFont> font(pango_context_load_font(m_context, m_desc.get()));
  if (!font) return {};
  FontDescriptionPtr actual(pango_font_describe(font.get()));
  const char* family = actual ? pango_font_description_get_family(actual.get()) : nullptr;
  return family != nullptr ? family : "";
}

std::string_view CTextFont::TrimTrailingSpace(std::string_view text) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  // Loops because blanks, tabs and ideographic spaces may be mixed in any order at the end: "ab",
  // a tab, an ideographic space and a blank trim to "ab".
  for (;;) {
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
      text.remove_suffix(1);
    } else if (text.size() >= 3 && text.substr(text.size() - 3) == kIdeographicSpace) {
      text.remove_suffix(3);
    } else {
      return text;
    }
  }
}

CTextFont::Slot* CTextFont::Shape(std::string_view trimmed) {
  if (!m_desc) return nullptr;
  Slot* oldest = &m_slots[0];
  for (Slot& slot : m_slots) {
    // The key is the trimmed text as passed in, not the repaired one, so invalid input also finds
    // its cached slot.
    if (slot.lastUse != 0 && slot.text == trimmed) {
      slot.lastUse = ++m_useClock;
      return &slot;
    }
    if (slot.lastUse < oldest->lastUse) oldest = &slot;
  }

  // Lyric and subtitle texts come from files and settings: bytes that are not UTF-8 are drawn
  // as replacement characters instead of being handed to the shaper.
  std::string_view shaped = trimmed;
  if (!g_utf8_validate(trimmed.data(), static_cast<gssize>(trimmed.size()), nullptr)) {
    GCharPtr valid(g_utf8_make_valid(trimmed.data(), static_cast<gssize>(trimmed.size())));
    // m_valid is a member, so `shaped` still points at live bytes when the layout is given the
    // text below.
    m_valid.assign(valid ? valid.get() : "");
    shaped = m_valid;
  }
  ++m_shapeCount;
  oldest->text.assign(trimmed);
  pango_layout_set_text(oldest->layout.get(), shaped.data(), static_cast<int>(shaped.size()));
  PangoRectangle logical{};
  // Sizes come from the logical rectangle: a width of 102400 Pango units is 100 pixels at a
  // PANGO_SCALE of 1024.
  pango_layout_get_extents(oldest->layout.get(), nullptr, &logical);
  oldest->size.width = static_cast<float>(logical.width) / PANGO_SCALE;
  oldest->size.height = static_cast<float>(logical.height) / PANGO_SCALE;
  oldest->lastUse = ++m_useClock;
  return oldest;
}

TextSize CTextFont::Measure(std::string_view text) {
  if (text.empty() || !m_desc) return {};
  const std::string_view trimmed = TrimTrailingSpace(text);
  const float padding = Padding(m_emPx);
  if (trimmed.empty()) {
    // Only white space: the padding and one line, as an unmeasured run of blanks leaves it.
    Slot* line = Shape(" ");
    // With an em of 36 the padding is 6, so a run of blanks measures 12 wide, and a text shaped
    // 100 wide measures 112.
    return {2 * padding, line != nullptr ? line->size.height : 0};
  }
  Slot* slot = Shape(trimmed);
  if (slot == nullptr) return {};
  return {slot->size.width + 2 * padding, slot->size.height};
}

void CTextFont::AppendPath(cairo_t* cr, std::string_view text, double x, double y) {
  const std::string_view trimmed = TrimTrailingSpace(text);
  if (trimmed.empty()) return;
  Slot* slot = Shape(trimmed);
  if (slot == nullptr) return;
  // pango_cairo puts the layout's top-left corner at the current point, so y is the line's top and
  // the glyphs start after the padding.
  cairo_move_to(cr, x + Padding(m_emPx), y);
  pango_cairo_layout_path(cr, slot->layout.get());
}

void CTextFont::Show(cairo_t* cr, std::string_view text, double x, double y) {
  const std::string_view trimmed = TrimTrailingSpace(text);
  if (trimmed.empty()) return;
  Slot* slot = Shape(trimmed);
  if (slot == nullptr) return;
  cairo_move_to(cr, x + Padding(m_emPx), y);
  pango_cairo_show_layout(cr, slot->layout.get());
}

bool CTextFont::InkBox(std::string_view text, double x, double y, Box* box) {
  const std::string_view trimmed = TrimTrailingSpace(text);
  if (trimmed.empty()) return false;
  Slot* slot = Shape(trimmed);
  if (slot == nullptr) return false;
  PangoRectangle ink{}, logical{};
  pango_layout_get_extents(slot->layout.get(), &ink, &logical);
  const double scale = PANGO_SCALE;
  const double originX = x + Padding(m_emPx);
  // The union of the ink and logical rectangles covers glyphs that overhang the line as well as
  // the full line height.
  box->left = originX + std::min(ink.x, logical.x) / scale;
  box->right = originX + std::max(ink.x + ink.width, logical.x + logical.width) / scale;
  box->top = y + std::min(ink.y, logical.y) / scale;
  box->bottom = y + std::max(ink.y + ink.height, logical.y + logical.height) / scale;
  return true;
}

}  // namespace pictoria::text
