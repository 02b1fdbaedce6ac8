// Fonts and text of device contexts: LOGFONT to Pango font descriptions, text drawn and measured
// with PangoCairo.
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/gdi_internal.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {

// Maps LOGFONT records to Pango font descriptions and carries out the GDI text calls on device
// contexts with PangoCairo. Every call builds a fresh PangoLayout through CreateLayout on one
// shared font map. Prepare then fills that layout with the DC's selected font (or the stock GUI
// font), the text, the underline and strikeout attributes and any '&' prefix underline. The layout
// is measured in pixels and, for TextOut and DrawText, painted with the DC's colours. Measuring
// falls back to a per-thread 1×1 context when the DC has none. This constant is a comma-separated
// family list, used when a LOGFONT has no face name.
const char* const kDefaultUiFontFamilies = "Noto Sans CJK SC,WenQuanYi Micro Hei,WenQuanYi Zen Hei,Sans";

namespace gfx_detail {
namespace {

// The font map of all device contexts: the system's fonts plus the suite's aliases of the
// family names skins and settings use, when the program folder ships them.
PangoFontMap* FontMap() {
  // Built once, on first use, and never freed. If a FreeType font map cannot be made, Pango's
  // default cairo font map is used instead.
  static PangoFontMap* map = [] {
    PangoFontMap* m = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    const std::string aliases = ProgramFolder() + "Resource/fonts.conf";
    // The aliases file is parsed into a fresh fontconfig configuration that already holds the
    // system fonts. The map only switches to it when parsing succeeds; otherwise it keeps the
    // default configuration.
    if (m && FileExists(aliases)) {
      FcConfig* config = FcInitLoadConfigAndFonts();
      if (config && FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(aliases.c_str()), FcTrue))
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m), config);
      // Drops this function's reference on both the success and the failure path.
      if (config) FcConfigDestroy(config);
    }
    if (!m) m = pango_cairo_font_map_get_default();
    return m;
  }();
  return map;
}

// The caller owns the returned description. Underline and strikeout are not part of it; Prepare
// adds them as layout attributes.
PangoFontDescription* DescriptionOf(const LOGFONT& lf) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, lf.lfFaceName[0] ? lf.lfFaceName : kDefaultUiFontFamilies);
  // Negative heights are the character (em) height; positive ones the cell height, of which the
  // em takes about 80 % in the CJK faces we map to.
  int pixels = kDefaultUiFontPixels;
  // Character height: lfHeight -16 gives 16 px. An lfHeight of 0 keeps kDefaultUiFontPixels.
  if (lf.lfHeight < 0) pixels = -lf.lfHeight;
  // Cell height to em: 20 gives 20*0.8+0.5 = 16.5, truncated to 16 px; 1 gives 1.3, truncated to
  // 1.
  if (lf.lfHeight > 0) pixels = std::max(1, static_cast<int>(lf.lfHeight * 0.8 + 0.5));
  pango_font_description_set_absolute_size(d, pixels * PANGO_SCALE);
  // A weight of 0 becomes 400. Any other weight is clamped to 100..1000, so 1200 gives 1000 and 50
  // gives 100.
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp<int>(lf.lfWeight ? lf.lfWeight : 400, 100, 1000)));
  pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// A DC whose selected handle is unknown or is not a font still gets the stock GUI font.
std::shared_ptr<GdiObject> FontOf(DeviceContext& dc) {
  auto f = LookupObject(dc.font);
  if (!f || f->kind != ObjectKind::Font) f = LookupObject(GetStockObject(DEFAULT_GUI_FONT));
  return f;
}

// Text with "&" prefixes turned into plain text plus the index of the underlined character.
struct Prefixed {
  std::string text;
  // A byte offset into `text`, not a character count.
  int underline = -1;  // byte index, -1 = none
};

// "&File" gives "File" with underline 0. "a&&b" gives "a&b" with no underline. A trailing '&' is
// kept as a literal. When several prefixes occur, the last one wins: "&a&b" gives "ab" with
// underline 1.
Prefixed StripPrefixes(std::string_view in) {
  Prefixed out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != '&') out.underline = static_cast<int>(out.text.size());
    }
    out.text.push_back(in[i]);
  }
  return out;
}

void SetColor(cairo_t* cr, COLORREF c) {
  // Each 0..255 channel is scaled to cairo's 0..1 range.
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A negative length means the text is NUL-terminated. A null text gives an empty view whatever the
// length.
std::string_view TextArg(const char* text, int length) {
  if (!text) return {};
  return length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
}

// A layout for measuring when the DC has no drawing context.
cairo_t* MeasuringContext() {
  // One context per thread, because a cairo_t must not be shared between threads. Destroying the
  // surface right away is fine, since the context holds its own reference to it.
  thread_local cairo_t* cr = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* c = cairo_create(s);
    cairo_surface_destroy(s);
    return c;
  }();
  return cr;
}

}  // namespace

PangoFontDescription* DefaultFontDescription() {
  // Shared and never freed; callers must not free or change it.
  static PangoFontDescription* d = [] {
    LOGFONT lf;
    lf.lfHeight = -kDefaultUiFontPixels;
    return DescriptionOf(lf);
  }();
  return d;
}

// Each layout gets its own context on the shared font map, carrying these font options and 96 dpi.
// pango_cairo_update_context copies the transformation of `cr` into that context. The layout keeps
// the context alive, so the local reference is dropped, and the caller unrefs the layout.
PangoLayout* CreateLayout(cairo_t* cr) {
  PangoContext* context = pango_font_map_create_context(FontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  // Greyscale edges: layouts land in ARGB buffers that are later blended anywhere.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = pango_layout_new(context);
  g_object_unref(context);
  return layout;
}

}  // namespace gfx_detail

using namespace gfx_detail;

// Copies the LOGFONT and builds its Pango description once, so drawing never recomputes it.
HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) {
    SetLastError(kErrorInvalidParameter, "CreateFontIndirect: no LOGFONT");
    return nullptr;
  }
  auto o = std::make_shared<GdiObject>(ObjectKind::Font);
  o->logfont = *font;
  // Forces a terminating NUL, so an unterminated face name from the caller cannot run past the
  // array.
  o->logfont.lfFaceName[sizeof o->logfont.lfFaceName - 1] = '\0';
  o->font = DescriptionOf(o->logfont);
  return AddObject(std::move(o));
}

namespace {

// Owns the layout of one call and unrefs it on scope exit; width and height are pixel extents
// filled by Measure.
struct LaidOut {
  PangoLayout* layout = nullptr;
  int width = 0;
  int height = 0;
  ~LaidOut() {
    if (layout) g_object_unref(layout);
  }
};

// `prefixes` strips '&' markers. `hide_prefix` still strips them but leaves the marked character
// without an underline.
void Prepare(LaidOut& out, cairo_t* cr, DeviceContext& dc, std::string_view text, bool prefixes, bool hide_prefix) {
  auto font = FontOf(dc);
  out.layout = CreateLayout(cr);
  pango_layout_set_font_description(out.layout, font->font);
  Prefixed p = prefixes ? StripPrefixes(text) : Prefixed{std::string(text), -1};
  pango_layout_set_text(out.layout, p.text.data(), static_cast<int>(p.text.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  // Attributes created without indexes span the whole text, so the LOGFONT underline and strikeout
  // cover every character.
  if (font->logfont.lfUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font->logfont.lfStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  if (p.underline >= 0 && !hide_prefix) {
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = p.underline;
    // Ends at the next UTF-8 boundary, so a two-byte character such as 'É' is underlined whole.
    u->end_index = g_utf8_next_char(p.text.data() + p.underline) - p.text.data();
    pango_attr_list_insert(attrs, u);
  }
  pango_layout_set_attributes(out.layout, attrs);
  // The layout keeps its own reference to the list.
  pango_attr_list_unref(attrs);
}

void Measure(LaidOut& out) { pango_layout_get_pixel_size(out.layout, &out.width, &out.height); }

}  // namespace

BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size) {
  auto dc = LookupDc(hdc);
  if (!dc || !size) {
    SetLastError(kErrorInvalidHandle, "GetTextExtentPoint32: not a device context");
    return FALSE;
  }
  LaidOut l;
  // Single-paragraph mode keeps newlines on one line as glyphs, so the extent is always that of
  // one line.
  Prepare(l, dc->cr ? dc->cr : MeasuringContext(), *dc, TextArg(text, length), false, false);
  pango_layout_set_single_paragraph_mode(l.layout, TRUE);
  Measure(l);
  size->cx = l.width;
  size->cy = l.height;
  return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
  auto dc = LookupDc(hdc);
  if (!dc || !tm) {
    SetLastError(kErrorInvalidHandle, "GetTextMetrics: not a device context");
    return FALSE;
  }
  LaidOut l;
  // "x" is laid out only to get a context that carries the DC's font options.
  Prepare(l, dc->cr ? dc->cr : MeasuringContext(), *dc, "x", false, false);
  PangoContext* context = pango_layout_get_context(l.layout);
  PangoFontMetrics* m = pango_context_get_metrics(context, FontOf(*dc)->font, nullptr);
  tm->tmAscent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  tm->tmDescent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  // The ascent and descent are each rounded up before they are added, so the height is never less
  // than the font needs.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  // Approximated as twice the digit width.
  tm->tmMaxCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(m)) * 2;
  // The raw LOGFONT weight is reported, so 0 stays 0 here even though 400 was used for drawing.
  tm->tmWeight = FontOf(*dc)->logfont.lfWeight;
  pango_font_metrics_unref(m);
  return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, const char* text, int length) {
  Drawing d(hdc);
  if (!d) {
    SetLastError(kErrorInvalidHandle, "TextOut: not a device context");
    return FALSE;
  }
  LaidOut l;
  Prepare(l, d.cr(), d.dc(), TextArg(text, length), false, false);
  pango_layout_set_single_paragraph_mode(l.layout, TRUE);
  Measure(l);
  cairo_t* cr = d.cr();
  // An opaque background fills exactly the measured text box before the text is drawn. (x, y) is
  // the layout's top-left corner.
  if (d.dc().bk_mode == OPAQUE) {
    SetColor(cr, d.dc().bk_color);
    cairo_rectangle(cr, x, y, l.width, l.height);
    cairo_fill(cr);
  }
  SetColor(cr, d.dc().text_color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l.layout);
  return TRUE;
}

int DrawText(HDC hdc, const char* text, int length, RECT* rect, UINT format) {
  auto dc = LookupDc(hdc);
  if (!dc || !rect) {
    SetLastError(kErrorInvalidHandle, "DrawText: not a device context or no rectangle");
    return 0;
  }
  // DT_CALCRECT only measures: it updates `rect`, returns the height and paints nothing.
  const bool calc = (format & DT_CALCRECT) != 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  const int box_width = std::max<LONG>(0, rect->right - rect->left);
  const int box_height = std::max<LONG>(0, rect->bottom - rect->top);
  LaidOut l;
  Prepare(l, dc->cr ? dc->cr : MeasuringContext(), *dc, TextArg(text, length), !(format & DT_NOPREFIX),
          (format & DT_HIDEPREFIX) != 0);
  PangoLayout* layout = l.layout;
  if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Word breaking wraps at the box width and may break inside a word that is too long for a line.
  if ((format & DT_WORDBREAK) && !single) {
    pango_layout_set_width(layout, box_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  // Only when drawing. Path ellipsis puts the dots in the middle; end and word ellipsis put them
  // at the end. With DT_WORDBREAK the height limit makes Pango ellipsize the last line that fits.
  if (!calc && (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) {
    pango_layout_set_width(layout, box_width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, (format & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    if (format & DT_WORDBREAK) pango_layout_set_height(layout, box_height * PANGO_SCALE);
  }
  // Pango reports -1 until a width is set, so this is true exactly when one of the branches above
  // set the box width.
  const bool wrapped = pango_layout_get_width(layout) >= 0;
  if (wrapped) {
    PangoAlignment a = PANGO_ALIGN_LEFT;
    if (format & DT_CENTER) a = PANGO_ALIGN_CENTER;
    if (format & DT_RIGHT) a = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, a);
  }
  Measure(l);
  if (calc) {
    rect->bottom = rect->top + l.height;
    // With word breaking, the right edge stays at the caller's box, since lines were wrapped to
    // it. Otherwise it moves to the text's width.
    if (!(format & DT_WORDBREAK) || single) rect->right = rect->left + l.width;
    return l.height;
  }
  // Horizontal place of unwrapped text; wrapped text is aligned by Pango inside the box.
  int x = rect->left;
  if (!wrapped) {
    // A box of 100 and text of 60 give x = left + 20. Text wider than the box starts left of it.
    if (format & DT_CENTER) x = rect->left + (box_width - l.width) / 2;
    if (format & DT_RIGHT) x = rect->right - l.width;
  }
  int y = rect->top;
  // Vertical placement applies only to single lines: a box of 30 and text of 18 give y = top + 6.
  if (single && (format & DT_VCENTER)) y = rect->top + (box_height - l.height) / 2;
  if (single && (format & DT_BOTTOM)) y = rect->bottom - l.height;

  // A DC that could measure but cannot draw returns 0 here, with nothing painted.
  Drawing d(hdc);
  if (!d) return 0;
  cairo_t* cr = d.cr();
  // Clips to the box, so wrapped or overlong text stays inside it.
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rect->left, rect->top, box_width, box_height);
    cairo_clip(cr);
  }
  if (d.dc().bk_mode == OPAQUE) {
    SetColor(cr, d.dc().bk_color);
    // Wrapped text fills the whole box width, because Pango aligns its lines inside the box.
    // Unwrapped text fills only its own extent.
    cairo_rectangle(cr, wrapped ? rect->left : x, y, wrapped ? box_width : l.width, l.height);
    cairo_fill(cr);
  }
  SetColor(cr, d.dc().text_color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  return l.height;
}

}  // namespace platform
