/*
 * Implements the two text styles and the text processor built on them. A style resolves its family
 * through the font configuration, falling back to kFallbackFamily, and creates its CTextFont on
 * this object's Pango context. A style becomes usable, with a non-zero size, only when every part
 * succeeded. Init sets up the canvas, the mirroring surface and the cairo context. SetImage fills
 * the canvas; DrawText, DrawLrc and DrawSongInfo each load only the rows they touch into the
 * surface and draw there; GetImage writes the surface back before copying out. Every entry point
 * holds m_lock and turns exceptions into a failure result or a skipped drawing.
 */
#include "engine/imagecore/text/GraphicsOnBmp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include "Common/LogWriter.h"
#include "engine/imagecore/text/FontSetup.h"

using namespace pictoria::text;

namespace {

// Used whenever IsFontInstalled rejects the requested family, including a null or empty name.
constexpr const char* kFallbackFamily = "黑体";
// Surfaces larger than this are refused by cairo.
constexpr int64_t kMaxSide = 32767;
// Names every lyric style ever set, so drawn lines of an older style are never reused.
std::atomic<uint64_t> g_styleIds{0};

// A null C string reads as empty text.
std::string_view View(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

void SetSource(cairo_t* cr, const TextColor& c) {
  // Channels run from 0 to 255, while cairo takes 0 to 1. For example, a red of 128 becomes about
  // 0.502.
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// The part both style setters share: the family (the requested one when installed, else the
// fallback) and the font. Logs with the style's own prefix and returns false on failure.
bool CreateStyleFont(const char* prefix, PangoContext* context, const char* fontName, uint32_t sizePx, int bold,
                     std::string& family, CTextFont& font) {
  const std::string requested(View(fontName));
  const bool installed = IsFontInstalled(requested);
  family = installed ? requested : kFallbackFamily;

  // The family exists when some font can be loaded for it at all.
  CTextFont probe;
  // A 16 px regular font is tried first. The log can then tell a family that cannot be loaded at
  // all apart from a size or weight that fails.
  if (!probe.Create(context, family.c_str(), 16.0f, false)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "%s::SetStyle new FontFamily(%s)==NULL\n", prefix, family.c_str());
    family.clear();
    return false;
  }
  if (!font.Create(context, family.c_str(), static_cast<float>(sizePx), bold != 0)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "%s::SetStyle new Font()==NULL\n", prefix);
    family.clear();
    return false;
  }
  return true;
}

// A colour argument stands for a brush or pen the style creates; a missing one cannot be made.
bool TakeColor(const char* prefix, const char* what, const TextColor* color, TextColor& out) {
  if (color == nullptr) {
    LOG_WRITE(LOG_LEVEL_ERROR, "%s::SetStyle new %s==NULL\n", prefix, what);
    return false;
  }
  out = *color;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Styles

int tagTextStyle::SetStyle(PangoContext* context, const char* fontName, uint32_t sizePx, int bold,
                           const TextColor* textArg, const TextColor* backArg) {
  // Released first, so a failed call leaves the style unusable rather than half old and half new.
  // The text and the scroll state are not touched and survive.
  Release();
  const char* prefix = "tagTextStyle";
  if (!CreateStyleFont(prefix, context, fontName, sizePx, bold, family, font) ||
      !TakeColor(prefix, "SolidBrush(Text)", textArg, textColor) ||
      !TakeColor(prefix, "SolidBrush(BG)", backArg, backColor)) {
    Release();
    return 0;
  }
  // Set last, because a non-zero size is what marks the style usable.
  size = sizePx;
  return 1;
}

void tagTextStyle::Release() {
  font.Reset();
  family.clear();
  size = 0;
}

int tagLrcStyle::SetStyle(PangoContext* context, const char* fontName, uint32_t sizePx, int boldArg,
                          const TextColor* regular, const TextColor* past, uint32_t penWidthPx,
                          const TextColor* regularPen, const TextColor* pastPen) {
  Release();
  const char* prefix = "tagLrcStyle";
  if (!CreateStyleFont(prefix, context, fontName, sizePx, boldArg, family, font) ||
      !TakeColor(prefix, "SolidBrush(Regular)", regular, regularColor) ||
      !TakeColor(prefix, "SolidBrush(Past)", past, pastColor) ||
      !TakeColor(prefix, "Pen(Regular)", regularPen, regularPenColor) ||
      !TakeColor(prefix, "Pen(Past)", pastPen, pastPenColor)) {
    Release();
    return 0;
  }
  penWidth = static_cast<float>(penWidthPx);
  size = sizePx;
  bold = boldArg;
  // Taken from the process-wide counter, so each id is unique across all processors and is never
  // 0.
  id = ++g_styleIds;
  return 1;
}

// The colours, pen width, bold flag and id stay as they were; only the size tells whether the
// style is usable.
void tagLrcStyle::Release() {
  font.Reset();
  family.clear();
  size = 0;
}

// ---------------------------------------------------------------------------------------------
// CGraphicsOnBmp

CGraphicsOnBmp::CGraphicsOnBmp() = default;

CGraphicsOnBmp::~CGraphicsOnBmp() = default;

// Built once per object and kept across Init calls. On failure nothing is stored, so the next call
// tries again. The configuration reference taken here is given back when config ends.
PangoContext* CGraphicsOnBmp::TextContextLocked() {
  if (m_pango) return m_pango.get();
  FcConfigPtr config(AcquireFontConfiguration());
  GObjectPtr<PangoFontMap> fontMap(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
  if (!fontMap || !config) return nullptr;
  // The map takes its own reference to the configuration.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap.get()), config.get());
  GObjectPtr<PangoContext> context(pango_font_map_create_context(fontMap.get()));
  if (!context) return nullptr;

  // Grey anti-aliasing without hinting, and glyphs at their exact fractional positions, so the
  // measured widths hold at every size.
  CairoFontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context.get(), options.get());
  pango_context_set_round_glyph_positions(context.get(), FALSE);

  // Stored only after every step succeeded, so m_pango is either null or fully set up.
  m_fontMap = std::move(fontMap);
  m_pango = std::move(context);
  return m_pango.get();
}

int CGraphicsOnBmp::Init(int width, int height) {
  platform::LockGuard guard(m_lock);
  try {
    // The old target is dropped first. From here until success m_cr is null, so every drawing call
    // returns early if Init fails.
    m_cr.reset();
    m_surface.Reset();
    if (m_canvas.Alloc(width, height) == nullptr) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CGraphicsOnBmp::Init m_CMyBmpData.Alloc==NULL\n");
      return 0;
    }
    // Written once here (a new buffer is zero already) so that its memory is mapped now rather
    // than in the first frame copied in.
    std::memset(m_canvas.Bits(), 0, m_canvas.Capacity());
    // Only the magnitude of height sizes the surface, while the sign is kept in m_height. For
    // example, Init(1920, -1080) makes a 1920 x 1080 surface.
    const int64_t rows = std::llabs(static_cast<int64_t>(height));
    if (width > kMaxSide || rows > kMaxSide || !m_surface.Create(width, static_cast<int>(rows))) {
      m_surface.Reset();
      LOG_WRITE(LOG_LEVEL_ERROR, "CGraphicsOnBmp::Init new Bitmap==NULL\n");
      return 0;
    }
    CairoPtr cr(cairo_create(m_surface.Surface()));
    PangoContext* context = TextContextLocked();
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS || context == nullptr) {
      m_surface.Reset();
      LOG_WRITE(LOG_LEVEL_ERROR, "CGraphicsOnBmp::Init new Graphics==NULL\n");
      return 0;
    }
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    // Brings the Pango context in line with the new cairo target; both fonts are then told that
    // their context changed.
    pango_cairo_update_context(cr.get(), context);
    m_cr = std::move(cr);
    // Outlined lyric lines drawn for the old target are dropped.
    m_outlines.Clear();
    m_textStyle.font.ContextChanged();
    m_lrcStyle.font.ContextChanged();
    m_width = width;
    m_height = height;
    // Warms the subtitle again for the new target. This returns early while no text style is set.
    PrepareSubtitleLocked();
    return 1;
  } catch (const std::exception&) {
    m_cr.reset();
    m_surface.Reset();
    return 0;
  }
}

// The destructor is private, so the object is destroyed only here. It must not be used afterwards.
void CGraphicsOnBmp::Release() { delete this; }

int CGraphicsOnBmp::SetImage(CMyBmpData* frame) {
  platform::LockGuard guard(m_lock);
  if (frame == nullptr || !m_canvas.CopyFrom(*frame)) return 0;
  // Marks the surface as no longer matching the canvas, so the next drawing loads its rows anew.
  m_surface.Invalidate();
  return 1;
}

int CGraphicsOnBmp::GetImage(CMyBmpData* frame) {
  platform::LockGuard guard(m_lock);
  if (frame == nullptr) return 0;
  // The drawn rows reach the canvas first, and then the canvas goes to the frame.
  m_surface.WriteBack(m_canvas);
  return frame->CopyFrom(m_canvas) ? 1 : 0;
}

int CGraphicsOnBmp::SetTextStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                                 const TextColor* backColor) {
  platform::LockGuard guard(m_lock);
  try {
    const int set = m_textStyle.SetStyle(TextContextLocked(), fontName, sizePx, bold, textColor, backColor);
    // Warmed only after a successful change. A failed change leaves the style unusable, so
    // DrawText does nothing.
    if (set != 0) PrepareSubtitleLocked();
    return set;
  } catch (const std::exception&) {
    m_textStyle.Release();
    return 0;
  }
}

void CGraphicsOnBmp::SetText(const char* text, float y, int scrollStep, int showBackground) {
  platform::LockGuard guard(m_lock);
  try {
    // If copying fails the text is emptied, but the position, step and background flag are still
    // taken.
    m_textStyle.text.assign(View(text));
  } catch (const std::exception&) {
    m_textStyle.text.clear();
  }
  m_subtitleY = y;
  m_scrollStep = scrollStep;
  m_showBackground = showBackground;
  try {
    // Errors while warming are dropped, because this slot has no result to report.
    PrepareSubtitleLocked();
  } catch (const std::exception&) {
  }
}

void CGraphicsOnBmp::PrepareSubtitleLocked() {
  // Without a drawing target or a usable style there is nothing to warm. Init and SetTextStyle
  // call this again later.
  if (!CanDrawLocked() || m_textStyle.size == 0) return;
  CTextFont& font = m_textStyle.font;
  const std::string& text = m_textStyle.text;
  font.Measure(text);  // also shapes the blank line of a text of white space only
  CTextFont::Box ink;
  if (!font.InkBox(text, 0, 0, &ink)) return;
  // cairo leaves out glyphs that fall outside the surface, so a long text is drawn in pieces
  // through a window of at most kWindow columns. Each piece walks the whole text: past kPieces
  // (a text far wider than any frame) the rest is left to be drawn when it scrolls in.
  constexpr double kWindow = 1024;
  constexpr int kPieces = 64;
  // The window adds one pixel of margin on each side and is capped at kWindow. For example, ink
  // 3000 px wide gives a 1024 px window, and three pieces start at ink.left, ink.left + 1024 and
  // ink.left + 2048.
  const double width = std::min(kWindow, std::ceil(ink.right - ink.left) + 2);
  const double height = std::min(static_cast<double>(kMaxSide), std::ceil(ink.bottom - ink.top) + 2);
  // Guards against a box whose size comes out below one pixel.
  if (!(width >= 1 && height >= 1)) return;
  // The canvas's own surface type, so that the glyphs are cached for the font the canvas uses.
  CairoSurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
  CairoPtr cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  SetSource(cr.get(), m_textStyle.textColor);
  double left = ink.left;
  // Each piece shifts the text so that ink column left lands at x = 1 of the window. The scratch
  // surface is thrown away afterwards.
  for (int piece = 0; piece < kPieces && left < ink.right; ++piece, left += width)
    font.Show(cr.get(), text, 1 - left, 1 - ink.top);
}

bool CGraphicsOnBmp::BeginRowsLocked(double top, double bottom) {
  // An empty band means there is nothing to draw, and the caller returns.
  const CShadowSurface::RowBand band = m_surface.Prepare(m_canvas, top, bottom);
  if (band.Empty()) return false;
  // The clip spans the full width of the band and intersects any clip already set. Callers hold a
  // CairoStateGuard, so the clip ends with their scope.
  cairo_new_path(m_cr.get());
  cairo_rectangle(m_cr.get(), 0, band.top, m_width, band.bottom - band.top);
  cairo_clip(m_cr.get());
  return true;
}

LyricFrame CGraphicsOnBmp::LyricFrameLocked() const {
  return LyricFrame{static_cast<float>(m_width), static_cast<float>(std::abs(m_height)),
                    static_cast<float>(m_lrcStyle.size), m_lrcXMargin, m_lrcYMargin};
}

void CGraphicsOnBmp::DrawOutlinedLocked(const PlacedText& placed, Paint paint, const ClipRegion* clip) {
  // The cache keys a line by style id, paint slot (0 for regular, 1 for past), text and position,
  // so the two paints of one line are kept apart.
  const bool past = paint == Paint::Past;
  const OutlinedLine line =
      m_outlines.Get(m_lrcStyle.font, m_lrcStyle.id, past ? 1 : 0,
                     past ? m_lrcStyle.PastPaint() : m_lrcStyle.RegularPaint(), placed.text, placed.x, placed.y);
  // With no image there is nothing to lay over the canvas.
  if (line.image == nullptr) return;
  cairo_t* cr = m_cr.get();
  CairoStateGuard state(cr);
  if (!BeginRowsLocked(line.top, line.top + line.height)) return;
  // An unbounded clip, or no clip, adds nothing. Rectangles without area are left out; if all of
  // them are, the clip is empty and nothing is painted.
  if (clip != nullptr && !clip->IsUnbounded()) {
    cairo_new_path(cr);
    for (int i = 0; i < clip->Count(); ++i) {
      const RectF& r = clip->Rect(i);
      if (r.width > 0 && r.height > 0) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    // The rectangles all run the same way round: winding fill is their union.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  // The cached image carries its own position, so its top-left corner goes to line.left, line.top.
  cairo_set_source_surface(cr, line.image, line.left, line.top);
  cairo_paint(cr);
}

void CGraphicsOnBmp::DrawText() {
  platform::LockGuard guard(m_lock);
  if (!CanDrawLocked() || m_textStyle.size == 0) return;
  try {
    cairo_t* cr = m_cr.get();
    tagTextStyle& style = m_textStyle;
    // W and H are the canvas size in pixels, and S is the style size. The background band is S
    // rows tall.
    const float W = static_cast<float>(m_width);
    const float H = static_cast<float>(std::abs(m_height));
    const float S = static_cast<float>(style.size);

    const float w = style.font.Measure(style.text).width;
    // The vertical position is a fraction of the height. For example, an H of 1080 and an
    // m_subtitleY of 0.9 put the top of the line at 972.
    const float y = H * m_subtitleY;
    // AdvanceScroll gives this frame's x from the scroll state, the step and both widths.
    // SubtitleX reads that state afterwards.
    const float x = AdvanceScroll(style.scroll, m_scrollStep, W, w);

    // The band covers both the background rectangle and the ink, with a pixel to spare, so glyph
    // parts above or below the line are loaded too.
    double top = y, bottom = y + S;
    CTextFont::Box ink;
    if (style.font.InkBox(style.text, x, y, &ink)) {
      top = std::min(top, ink.top - 1);
      bottom = std::max(bottom, ink.bottom + 1);
    }
    CairoStateGuard state(cr);
    if (!BeginRowsLocked(top - 1, bottom + 1)) return;
    // The background is filled first, so the text lies over it.
    if (m_showBackground != 0) {
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, y, W, S);
      SetSource(cr, style.backColor);
      cairo_fill(cr);
    }
    SetSource(cr, style.textColor);
    style.font.Show(cr, style.text, x, y);
  } catch (const std::exception&) {
  }
}

int CGraphicsOnBmp::SetLrcStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                                const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                                const TextColor* pastPenColor) {
  platform::LockGuard guard(m_lock);
  try {
    // Lines outlined with the old style are dropped even if the new style fails.
    m_outlines.Clear();
    return m_lrcStyle.SetStyle(TextContextLocked(), fontName, sizePx, bold, regularColor, pastColor, penWidth,
                               regularPenColor, pastPenColor);
  } catch (const std::exception&) {
    m_lrcStyle.Release();
    return 0;
  }
}

void CGraphicsOnBmp::SetLrcPos(float xMargin, float yMargin) {
  platform::LockGuard guard(m_lock);
  m_lrcXMargin = xMargin;
  // Takes effect at the next DrawLrc, through LyricFrameLocked.
  m_lrcYMargin = yMargin;
}

void CGraphicsOnBmp::DrawLrc(const LyricDisplayRecord* record) {
  platform::LockGuard guard(m_lock);
  if (record == nullptr || !CanDrawLocked() || m_lrcStyle.size == 0) return;
  try {
    // Regular lines are drawn before past ones, so the sung part of a line covers its unsung
    // version inside the clip.
    const LyricLayout layout = LayoutLyrics(*record, LyricFrameLocked(), m_lrcStyle.font);
    // Not yet sung: both slots in the regular colours.
    for (int i = 0; i < layout.regularCount; ++i) DrawOutlinedLocked(layout.regular[i], Paint::Regular, nullptr);
    // Sung: the wipe of the current line and the previous line in the past colours, inside the clip.
    for (int i = 0; i < layout.pastCount; ++i) DrawOutlinedLocked(layout.past[i], Paint::Past, &layout.clip);
    if (layout.dotCount == 0) return;

    // The count-down dots: small, cheap and drawn directly, inside the same clip.
    cairo_t* cr = m_cr.get();
    const OutlinePaint paint = m_lrcStyle.PastPaint();
    // The row band is widened by the pen's reach, so the outline strokes around the dots are
    // loaded as well.
    const double reach = COutlineCache::PenReach(paint.penWidth);
    CairoStateGuard state(cr);
    if (!BeginRowsLocked(layout.dotY - reach, layout.dotY + layout.dotSize + reach)) return;
    if (!layout.clip.IsUnbounded()) {
      cairo_new_path(cr);
      for (int i = 0; i < layout.clip.Count(); ++i) {
        const RectF& r = layout.clip.Rect(i);
        if (r.width > 0 && r.height > 0) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr);
    }
    cairo_new_path(cr);
    // Each dot is a circle in the square of side dotSize placed at dotX0 + i * dotPitch. For
    // example, dotX0 100, pitch 30 and size 20 give centres at 110, 140 and 170, each at dotY +
    // 10.
    const double radius = layout.dotSize / 2;
    for (uint32_t i = 0; i < layout.dotCount; ++i) {
      const double left = layout.dotX0 + static_cast<double>(i) * layout.dotPitch;
      // A new sub-path for each dot keeps the arcs from being joined by lines.
      cairo_new_sub_path(cr);
      cairo_arc(cr, left + radius, layout.dotY + radius, radius, 0, 2 * M_PI);
      cairo_close_path(cr);
    }
    // All dots are stroked and filled in one pass with the past paint.
    COutlineCache::StrokeThenFill(cr, paint);
  } catch (const std::exception&) {
  }
}

void CGraphicsOnBmp::DrawSongInfo(const char* title, const char* singer, const char* coverSinger) {
  platform::LockGuard guard(m_lock);
  // Without a lyric style there is no font to draw the caption with.
  if (title == nullptr || *title == '\0' || !CanDrawLocked() || m_lrcStyle.size == 0) return;
  try {
    // The caption lines are built in member strings, so their buffers are reused from call to
    // call. A missing or empty singer leaves its line empty.
    m_singerLine.clear();
    if (singer != nullptr && *singer != '\0') m_singerLine.append("原 唱: ").append(singer);
    m_coverLine.clear();
    if (coverSinger != nullptr && *coverSinger != '\0') m_coverLine.append("翻 唱: ").append(coverSinger);
    const SongInfoLayout layout = LayoutSongInfo(title, m_singerLine, m_coverLine, LyricFrameLocked(), m_lrcStyle.font);
    // Every caption line is drawn in the past paint, without a clip.
    for (int i = 0; i < layout.count; ++i) DrawOutlinedLocked(layout.lines[i], Paint::Past, nullptr);
  } catch (const std::exception&) {
  }
}

std::string CGraphicsOnBmp::TextStyleFamily() {
  platform::LockGuard guard(m_lock);
  // These accessors answer with an empty string while their style is unusable.
  return m_textStyle.size != 0 ? m_textStyle.family : std::string();
}

std::string CGraphicsOnBmp::LrcStyleFamily() {
  platform::LockGuard guard(m_lock);
  return m_lrcStyle.size != 0 ? m_lrcStyle.family : std::string();
}

std::string CGraphicsOnBmp::TextStyleActualFamily() {
  platform::LockGuard guard(m_lock);
  return m_textStyle.size != 0 ? m_textStyle.font.ActualFamily() : std::string();
}

std::string CGraphicsOnBmp::LrcStyleActualFamily() {
  platform::LockGuard guard(m_lock);
  return m_lrcStyle.size != 0 ? m_lrcStyle.font.ActualFamily() : std::string();
}

float CGraphicsOnBmp::SubtitleX() {
  platform::LockGuard guard(m_lock);
  return m_textStyle.scroll.x;
}

uint64_t CGraphicsOnBmp::SubtitleShapeCount() {
  platform::LockGuard guard(m_lock);
  return m_textStyle.font.ShapeCount();
}

float CGraphicsOnBmp::SubtitleWidth() {
  platform::LockGuard guard(m_lock);
  // Measures the text the same way DrawText does.
  return m_textStyle.font.Measure(m_textStyle.text).width;
}

LyricLayout CGraphicsOnBmp::LrcLayout(const LyricDisplayRecord& record) {
  platform::LockGuard guard(m_lock);
  // Runs the same computation DrawLrc uses, without drawing.
  return LayoutLyrics(record, LyricFrameLocked(), m_lrcStyle.font);
}
