/*
 * Draws outlined text lines into transparent ARGB images sized to their ink plus the pen's reach,
 * and keeps up to eight such images keyed by style, paint, position and text. Get returns a
 * matching entry, or else reuses the least recently used slot and calls Render. Render gets the
 * box from the font, makes the image and draws the glyph path with StrokeThenFill. Clear empties
 * the entries but keeps the use clock.
 */
#include "engine/imagecore/text/OutlineCache.h"

#include <algorithm>
#include <cmath>

namespace pictoria::text {
namespace {

constexpr double kMiterLimit = 10.0;  // cairo's default, as the pen uses it

void SetSource(cairo_t* cr, const TextColor& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

}  // namespace

double COutlineCache::PenReach(float penWidth) { return kMiterLimit * std::max(1.0f, penWidth) / 2 + 1; }

void COutlineCache::StrokeThenFill(cairo_t* cr, const OutlinePaint& paint) {
  // A pen of width 0 still draws the thinnest line.
  cairo_set_line_width(cr, paint.penWidth > 0 ? paint.penWidth : 1.0);
  cairo_set_miter_limit(cr, kMiterLimit);
  SetSource(cr, paint.pen);
  // The path is preserved so the fill covers the same glyphs, painting the brush over the inner
  // half of the stroke.
  cairo_stroke_preserve(cr);
  SetSource(cr, paint.brush);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
}

OutlinedLine COutlineCache::Get(CTextFont& font, uint64_t styleId, int paintId, const OutlinePaint& paint,
                                std::string_view text, float x, float y) {
  Entry* oldest = &m_entries[0];
  for (Entry& e : m_entries) {
    // A lastUse of 0 marks an empty slot, which never matches. Empty slots also hold the lowest
    // lastUse, so they are filled before any used slot is evicted.
    if (e.lastUse != 0 && e.styleId == styleId && e.paintId == paintId && e.x == x && e.y == y && e.text == text) {
      e.lastUse = ++m_useClock;
      return {e.image.get(), e.left, e.top, e.width, e.height};
    }
    if (e.lastUse < oldest->lastUse) oldest = &e;
  }
  Entry& e = *oldest;
  e.styleId = styleId;
  e.paintId = paintId;
  e.x = x;
  e.y = y;
  e.text.assign(text);
  e.lastUse = ++m_useClock;
  // On failure the entry keeps its key with no image and zero size, so later calls with that key
  // return the empty result again without drawing.
  if (!Render(e, font, paint)) {
    e.image.reset();
    e.width = e.height = 0;
    return {};
  }
  return {e.image.get(), e.left, e.top, e.width, e.height};
}

bool COutlineCache::Render(Entry& e, CTextFont& font, const OutlinePaint& paint) {
  CTextFont::Box box;
  if (!font.InkBox(e.text, e.x, e.y, &box)) return false;
  const double reach = PenReach(paint.penWidth);
  e.left = static_cast<int>(std::floor(box.left - reach));
  e.top = static_cast<int>(std::floor(box.top - reach));
  // The box is widened by the reach and rounded outward: a left of 10.3 with reach 6 gives left 4.
  e.width = static_cast<int>(std::ceil(box.right + reach)) - e.left;
  e.height = static_cast<int>(std::ceil(box.bottom + reach)) - e.top;
  // A line wider than any canvas cairo accepts is not drawn.
  if (e.width <= 0 || e.height <= 0 || e.width > 32767 || e.height > 32767) return false;

  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e.width, e.height));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return false;
  CairoPtr cr(cairo_create(image.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  // Maps canvas coordinates so that (left, top) lands on the image origin.
  cairo_translate(cr.get(), -e.left, -e.top);
  font.AppendPath(cr.get(), e.text, e.x, e.y);
  StrokeThenFill(cr.get(), paint);
  cairo_surface_flush(image.get());
  e.image = std::move(image);
  return true;
}

void COutlineCache::Clear() {
  for (Entry& e : m_entries) {
    e.image.reset();
    e.text.clear();
    e.lastUse = 0;
  }
}

}  // namespace pictoria::text
