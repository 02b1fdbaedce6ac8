/*
 * Turns skin style documents into drawable styles and draws controls with them.
 * CreateStyleFromDocument or Reload parses the XML and finds Style/Config. Load then resets the
 * props to the class defaults and copies in only the `Prop` attributes listed in the class's Names
 * table, looking pictures up through the resource manager. Drawing goes from DrawRect or
 * DrawElement to the class's Draw, which picks pictures by the state bits. It asks the optional
 * dxStyleSubject for text, font, icon and part rectangles, and uses fixed layouts when there is no
 * subject. Element, attribute and type names are compared by dxHash.
 */
#include "app/toolkit/SkinStyles.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"

using namespace platform;
using XmlNode = rapidxml::xml_node<char>;

// ---- value forms ---------------------------------------------------------------------------

bool ParseSkinColor(const char* text, COLORREF* color) {
  // The value must be '#' plus at least one more character, and strtoul must consume all of the
  // rest: "#FF" gives 255, while "#FFx" is refused and leaves `*color` unchanged. The digits
  // become the COLORREF as written, with no reordering of bytes.
  if (!text || text[0] != '#' || !text[1]) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text + 1, &end, 16);
  if (*end != 0) return false;
  *color = static_cast<COLORREF>(v);
  return true;
}

int ParseSkinNumbers(const char* text, int* out, int count) {
  int n = 0;
  const char* p = text;
  // Parsing stops after count values, at text that is not a number, or where no comma follows. "3,
  // 4,x" gives 2 and leaves the other outputs unchanged. strtol skips spaces before a number, and
  // the loop skips those after it.
  while (p && *p && n < count) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    // Clamping keeps a huge value from overflowing the int cast.
    out[n++] = static_cast<int>(std::clamp<long>(v, -1000000, 1000000));
    p = end;
    while (*p == ' ') ++p;
    if (*p != ',') break;
    ++p;
  }
  return n;
}

void ParseSkinBytes(const char* text, uint8_t out[4]) {
  int v[4] = {0, 0, 0, 0};
  ParseSkinNumbers(text, v, 4);
  // Missing values stay 0, and every value keeps only its low byte, so "300" becomes 44 and "-1"
  // becomes 255.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v[i] & 0xFF);
}

namespace {

int ParseCount(const char* text) {
  // v stays 0 when the text holds no number, so an empty or damaged value gives 0.
  int v = 0;
  ParseSkinNumbers(text, &v, 1);
  return std::clamp(v, 0, 4096);  // heights and gaps in pixels; anything else is a damaged value
}

// ---- the attribute tables ------------------------------------------------------------------

#define N(...) static const char* const names[] = {__VA_ARGS__, nullptr}; return names;

// Applies one `Prop` attribute to the props when its name is in the class's table.
void ApplyProp(StyleProps& p, uint32_t h, const char* v) {
  // The attribute's value is used as the picture's entry name.
  auto image = [&](Image** slot) { *slot = GetImage(v); };
  // Duplicate case values do not compile, so no two names here share a hash. The Skin and Icon
  // spellings of a state fill the same slot; the caller's Names table has already decided which
  // spelling a class accepts.
  switch (h) {
    case dxHash("upSkin"): case dxHash("upIcon"): image(&p.up); return;
    case dxHash("overSkin"): case dxHash("overIcon"): image(&p.over); return;
    case dxHash("downSkin"): case dxHash("downIcon"): image(&p.down); return;
    case dxHash("disabledSkin"): case dxHash("disabledIcon"): image(&p.disabled); return;
    case dxHash("checkedUpSkin"): case dxHash("checkedUpIcon"): image(&p.checkedUp); return;
    case dxHash("checkedOverSkin"): case dxHash("checkedOverIcon"): image(&p.checkedOver); return;
    case dxHash("checkedDownSkin"): case dxHash("checkedDownIcon"): image(&p.checkedDown); return;
    case dxHash("checkedDisabledSkin"): case dxHash("checkedDisabledIcon"): image(&p.checkedDisabled); return;
    case dxHash("cloUpSkin"): image(&p.cloUp); return;
    case dxHash("cloOverSkin"): image(&p.cloOver); return;
    case dxHash("cloDownSkin"): image(&p.cloDown); return;
    case dxHash("img"): image(&p.img); return;
    case dxHash("dropBtn"): image(&p.dropBtn); return;
    case dxHash("barSkin"): image(&p.bar); return;
    case dxHash("trackSkin"): image(&p.track); return;
    case dxHash("upArrowUpSkin"): image(&p.upArrow[0]); return;
    case dxHash("upArrowOverSkin"): image(&p.upArrow[1]); return;
    case dxHash("upArrowDownSkin"): image(&p.upArrow[2]); return;
    case dxHash("upArrowDisabledSkin"): image(&p.upArrow[3]); return;
    case dxHash("downArrowUpSkin"): image(&p.downArrow[0]); return;
    case dxHash("downArrowOverSkin"): image(&p.downArrow[1]); return;
    case dxHash("downArrowDownSkin"): image(&p.downArrow[2]); return;
    case dxHash("downArrowDisabledSkin"): image(&p.downArrow[3]); return;
    case dxHash("thumbUpSkin"): image(&p.thumb[0]); return;
    case dxHash("thumbOverSkin"): image(&p.thumb[1]); return;
    case dxHash("thumbDownSkin"): image(&p.thumb[2]); return;
    case dxHash("thumbUpIcon"): image(&p.thumbIcon[0]); return;
    case dxHash("thumbOverIcon"): image(&p.thumbIcon[1]); return;
    case dxHash("thumbDownIcon"): image(&p.thumbIcon[2]); return;
    case dxHash("scaleGrid"): ParseSkinBytes(v, p.grid); return;
    case dxHash("thumbScaleGrid"): ParseSkinBytes(v, p.thumbGrid); return;
    case dxHash("border"): ParseSkinBytes(v, p.border); return;
    case dxHash("margin"): ParseSkinBytes(v, p.margin); return;
    // Only textColor records that a colour was given, which TextColorOr relies on. A bad value
    // leaves the flag as it was.
    case dxHash("textColor"):
      if (ParseSkinColor(v, &p.textColor)) p.hasTextColor = true;
      return;
    case dxHash("checkedTextColor"): ParseSkinColor(v, &p.checkedTextColor); return;
    // These flags are true only for exactly "1"; any other text, "true" included, sets them false.
    case dxHash("downOffset"): p.downOffset = std::strcmp(v, "1") == 0; return;
    case dxHash("layered"): p.layered = std::strcmp(v, "1") == 0; return;
    case dxHash("multiline"): p.multiline = std::strcmp(v, "1") == 0; return;
    case dxHash("itemHeight"): p.itemHeight = ParseCount(v); return;
    case dxHash("iconGap"): p.iconGap = ParseCount(v); return;
    case dxHash("textPlacement"): p.textPlacement = v; return;
    case dxHash("style"): p.style = v; return;
    case dxHash("style2"): p.style2 = v; return;
    default: return;
  }
}

// This is a linear search of the nullptr-ended table that hashes each name on every call. The
// tables here hold at most 17 names.
bool InTable(const char* const* names, uint32_t h) {
  for (; *names; ++names)
    if (dxHash(*names) == h) return true;
  return false;
}

// ---- drawing helpers -----------------------------------------------------------------------

constexpr unsigned kDisabled = DXS_DISABLED, kPressed = DXS_PRESSED, kHover = DXS_HOVER,
                   kChecked = DXS_CHECKED;

// The priority is disabled, then pressed (or checked, when checked_is_down), then hover, then up.
// A control that is both disabled and pressed gets the disabled picture.
Image* ByState(unsigned state, Image* up, Image* over, Image* down, Image* disabled, bool checked_is_down) {
  if (state & kDisabled) return disabled;
  if ((state & kPressed) || (checked_is_down && (state & kChecked))) return down;
  if (state & kHover) return over;
  return up;
}

// Falls back from the subject's font to the skin's default font, then to the stock GUI font.
HFONT FontOf(const dxStyleSubject* s) {
  HFONT f = s ? s->StyleFont() : nullptr;
  if (!f) f = GetDefaultFont();
  if (!f) f = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  return f;
}

void Text(HDC hdc, const dxStyleSubject* s, RECT rect, COLORREF color, UINT format) {
  const std::string* text = s ? s->StyleText() : nullptr;
  // With no subject or empty text nothing is selected into the DC, so there is nothing to restore.
  if (!text || text->empty()) return;
  HGDIOBJ old_font = SelectObject(hdc, FontOf(s));
  const COLORREF old_color = SetTextColor(hdc, color);
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  // DT_NOPREFIX shows '&' as written instead of underlining the next letter.
  DrawText(hdc, text->c_str(), -1, &rect, format | DT_NOPREFIX);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_color);
  if (old_font) SelectObject(hdc, old_font);
}

// Black text, as plain fields have it, unless the document gives a colour: a dark skin's fields
// need light text to stay readable.
COLORREF TextColorOr(const StyleProps& p, COLORREF fallback) { return p.hasTextColor ? p.textColor : fallback; }

constexpr UINT kOneLineCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr UINT kOneLineLeft = DT_LEFT | DT_VCENTER | DT_SINGLELINE;

// The picture keeps its size, starts at `left` and is centred vertically: a 20-pixel picture in a
// band from 0 to 30 gets top 5. Without a picture the rectangle is empty.
RECT AtNaturalSize(const Image* img, int left, const RECT& band) {
  const int h = img ? img->m_nHeight : 0, w = img ? img->m_nWidth : 0;
  const int top = band.top + (band.bottom - band.top - h) / 2;
  return RECT{left, top, left + w, top + h};
}

// The picture is centred both ways: a 16-pixel-wide picture in 0..40 lands at 12..28 horizontally.
RECT CentredIn(const Image* img, const RECT& r) {
  const int w = img ? img->m_nWidth : 0;
  return AtNaturalSize(img, r.left + (r.right - r.left - w) / 2, r);
}

bool Part(const dxStyleSubject* s, const RECT& rect, dxStyleSubject::Part part, RECT* out, uint8_t* state) {
  // A subject answers for itself, and the layout below is never used as a fallback for it.
  if (s) return s->StylePart(part, out, state);
  // Without a subject the parts sit where a plain control keeps them.
  *state = 0;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // The glyph is a square at the right edge with a side equal to the height. For a 16 x 300 bar at
  // the origin, the up arrow is 0..16 and the down arrow 284..300. The thumb is 16..116, taking
  // the larger of the width and a third of the height.
  switch (part) {
    case dxStyleSubject::kGlyph: *out = RECT{rect.right - h, rect.top, rect.right, rect.bottom}; return true;
    case dxStyleSubject::kUpArrow: *out = RECT{rect.left, rect.top, rect.right, rect.top + w}; return true;
    case dxStyleSubject::kDownArrow: *out = RECT{rect.left, rect.bottom - w, rect.right, rect.bottom}; return true;
    case dxStyleSubject::kThumb: *out = RECT{rect.left, rect.top + w, rect.right, rect.top + w + std::max(w, h / 3)}; return true;
  }
  // Any other part value gets no place.
  return false;
}

}  // namespace

// A subject that does not override this has no parts. With such a subject a cloButton shows no
// glyph, a scroll bar draws only its bar, and a slider uses its fallback thumb.
bool dxStyleSubject::StylePart(Part, RECT*, uint8_t*) const { return false; }

// ---- StyleBase -----------------------------------------------------------------------------

bool StyleBase::Load(const void* config) {
  auto* node = static_cast<const XmlNode*>(config);
  // Clearing first means a reload never keeps props from the previous document. A null node leaves
  // the class defaults and returns false.
  Clear();
  if (!node) return false;
  const XmlNode* prop = nullptr;
  // Only the first Prop element counts; later ones are ignored.
  for (const XmlNode* c = node->first_node(); c; c = c->next_sibling())
    if (c->type() == rapidxml::node_element && dxHash(c->name()) == dxHash("Prop")) {
      prop = c;
      break;
    }
  if (!prop) return true;  // a style without properties draws nothing but exists
  const char* const* names = Names();
  // Attributes the class does not list are dropped, so a Button ignores "img" even though
  // ApplyProp knows it.
  for (auto* a = prop->first_attribute(); a; a = a->next_attribute()) {
    const uint32_t h = dxHash(a->name());
    if (InTable(names, h)) ApplyProp(m_props, h, a->value());
  }
  return true;
}

void StyleBase::Clear() {
  // Defaults are applied after the reset, so they hold on every load and reload unless the
  // document overrides them.
  m_props = StyleProps{};
  Defaults(m_props);
}

void StyleBase::DrawRect(HDC hdc, const RECT& rect, unsigned state) { Draw(hdc, rect, state, nullptr); }

void StyleBase::DrawElement(HDC hdc, dxElement* element) {
  if (!element) return;
  // An element that is not a subject is drawn without one: no text and the fallback part layout.
  Draw(hdc, element->m_rc, element->m_bState, dynamic_cast<const dxStyleSubject*>(element));
}

// ---- the classes ---------------------------------------------------------------------------

#define SKIN_BUTTON_SET "upSkin", "overSkin", "downSkin", "disabledSkin", "scaleGrid", "textColor"

const char* const* Style_background::Names() const { N("img", "scaleGrid") }
void Style_background::Defaults(StyleProps&) const {}
void Style_background::Draw(HDC hdc, const RECT& rect, unsigned, const dxStyleSubject*) {
  // The state is ignored, so the same picture shows in every state.
  DrawImageMaybeGrid(hdc, rect, m_props.img, m_props.grid);
}

namespace {
void DrawButtonLike(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s, const StyleProps& p,
                    bool offset) {
  // A checked state shows the pressed picture here.
  DrawImageMaybeGrid(hdc, rect, ByState(state, p.up, p.over, p.down, p.disabled, true), p.grid);
  RECT text = rect;
  // With offset, only the text shifts by (1, 1) when pressed; the picture stays in place.
  if (offset && (state & kPressed)) OffsetRect(&text, 1, 1);
  Text(hdc, s, text, p.textColor, kOneLineCentred);
}
}  // namespace

const char* const* Style_button::Names() const { N(SKIN_BUTTON_SET, "downOffset") }
void Style_button::Defaults(StyleProps&) const {}
void Style_button::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  DrawButtonLike(hdc, rect, state, s, m_props, m_props.downOffset);
}

const char* const* Style_cloButton::Names() const { N(SKIN_BUTTON_SET, "cloUpSkin", "cloOverSkin", "cloDownSkin") }
void Style_cloButton::Defaults(StyleProps&) const {}
void Style_cloButton::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  DrawImageMaybeGrid(hdc, rect, ByState(state, m_props.up, m_props.over, m_props.down, m_props.disabled, true),
                     m_props.grid);
  RECT glyph;
  uint8_t glyph_state = 0;
  // The glyph's own state decides first. cloUp shows only while the whole button is enabled and
  // hovered or pressed, so an idle button shows no glyph.
  if (Part(s, rect, dxStyleSubject::kGlyph, &glyph, &glyph_state)) {
    Image* img = nullptr;
    if (glyph_state & kPressed) img = m_props.cloDown;
    else if (glyph_state & kHover) img = m_props.cloOver;
    else if (!(state & kDisabled) && (state & (kHover | kPressed))) img = m_props.cloUp;
    if (img) DrawImage(hdc, CentredIn(img, glyph), img);
  }
  // The text is centred over the whole button, including the glyph area.
  Text(hdc, s, rect, m_props.textColor, kOneLineCentred);
}

namespace {
// The state skin, then the icon and the text placed by `textPlacement`: "right" (the default)
// icon left of the text, "left" the text left of the icon, "bottom" the icon above the text,
// "top" the text above the icon. `iconGap` separates them; with `offset` and the pressed state
// both move by (1, 1). Without an icon the text is centred as on a plain button.
void DrawIconButton(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s, const StyleProps& p,
                    bool offset) {
  // The icon comes only from a subject, so s is non-null past this check.
  Image* icon = s ? s->StyleIcon() : nullptr;
  if (!icon || icon->IsEmpty()) {
    DrawButtonLike(hdc, rect, state, s, p, offset);
    return;
  }
  DrawImageMaybeGrid(hdc, rect, ByState(state, p.up, p.over, p.down, p.disabled, true), p.grid);
  const std::string* text = s->StyleText();
  SIZE ts{0, 0};
  if (text && !text->empty()) {
    HGDIOBJ old = SelectObject(hdc, FontOf(s));
    GetTextExtentPoint32(hdc, text->c_str(), static_cast<int>(text->size()), &ts);
    if (old) SelectObject(hdc, old);
  }
  const int iw = icon->m_nWidth, ih = icon->m_nHeight;
  // Without measurable text the gap is dropped, so the icon alone is centred.
  const int gap = ts.cx > 0 ? p.iconGap : 0;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  RECT icon_at, text_at;
  const std::string& place = p.textPlacement;
  // Only "bottom" and "top" stack the icon and text. Every other value, "right" and unknown ones
  // alike, places them side by side with the icon first, except "left".
  if (place == "bottom" || place == "top") {
    const int total = ih + gap + ts.cy;
    const int top = rect.top + (h - total) / 2;
    const int icon_left = rect.left + (w - iw) / 2, text_left = rect.left + (w - ts.cx) / 2;
    const bool text_first = place == "top";
    const int icon_top = text_first ? top + ts.cy + gap : top;
    const int text_top = text_first ? top : top + ih + gap;
    icon_at = RECT{icon_left, icon_top, icon_left + iw, icon_top + ih};
    text_at = RECT{text_left, text_top, text_left + ts.cx, text_top + ts.cy};
  } else {
    // With width 100, icon 16, gap 6 and text 40, total is 62 and left is rect.left + 19. The icon
    // starts at +19 and the text at +41; for "left" the text starts at +19 and the icon at +65.
    const int total = iw + gap + ts.cx;
    const int left = rect.left + (w - total) / 2;
    const bool text_first = place == "left";
    const int icon_left = text_first ? left + ts.cx + gap : left;
    const int text_left = text_first ? left : left + iw + gap;
    const int icon_top = rect.top + (h - ih) / 2, text_top = rect.top + (h - ts.cy) / 2;
    icon_at = RECT{icon_left, icon_top, icon_left + iw, icon_top + ih};
    text_at = RECT{text_left, text_top, text_left + ts.cx, text_top + ts.cy};
  }
  if (offset && (state & kPressed)) {
    OffsetRect(&icon_at, 1, 1);
    OffsetRect(&text_at, 1, 1);
  }
  DrawImage(hdc, icon_at, icon);
  // One pixel of slack on the right: the measured width is exact and must not wrap or clip.
  text_at.right += 1;
  Text(hdc, s, text_at, p.textColor, DT_LEFT | DT_TOP | DT_SINGLELINE);
}
}  // namespace

const char* const* Style_iconButton::Names() const { N(SKIN_BUTTON_SET, "downOffset", "iconGap", "textPlacement") }
// The 6-pixel gap holds unless the document sets iconGap.
void Style_iconButton::Defaults(StyleProps& p) const { p.iconGap = 6; }
void Style_iconButton::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  DrawIconButton(hdc, rect, state, s, m_props, m_props.downOffset);
}

const char* const* Style_toggleButton::Names() const {
  N("upSkin", "overSkin", "downSkin", "disabledSkin", "checkedUpSkin", "checkedOverSkin", "checkedDownSkin",
    "checkedDisabledSkin")
}
void Style_toggleButton::Defaults(StyleProps&) const {}
void Style_toggleButton::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject*) {
  const StyleProps& p = m_props;
  // The checked bit picks the picture set, so checked_is_down is off to keep a checked control
  // from showing its pressed picture. No text is drawn and no grid is applied.
  Image* img = (state & kChecked) ? ByState(state, p.checkedUp, p.checkedOver, p.checkedDown, p.checkedDisabled, false)
                                  : ByState(state, p.up, p.over, p.down, p.disabled, false);
  DrawImage(hdc, rect, img);
}

const char* const* Style_toggleIconButton::Names() const { N(SKIN_BUTTON_SET, "iconGap", "textPlacement") }
void Style_toggleIconButton::Defaults(StyleProps& p) const {
  p.iconGap = 6;
  // Draw passes true itself, and downOffset is not in this class's table, so a pressed toggle icon
  // button always shifts.
  p.downOffset = true;
}
void Style_toggleIconButton::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  DrawIconButton(hdc, rect, state, s, m_props, true);
}

const char* const* Style_checkButton::Names() const {
  N("upIcon", "overIcon", "downIcon", "disabledIcon", "checkedUpIcon", "checkedOverIcon", "checkedDownIcon",
    "checkedDisabledIcon", "iconGap", "textColor")
}
void Style_checkButton::Defaults(StyleProps& p) const { p.iconGap = 3; }
void Style_checkButton::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  const bool checked = state & kChecked;
  Image* icon;
  // The order is the documents' own: pressed, then hover, then disabled.
  if (state & kPressed) icon = checked ? p.checkedDown : p.down;
  else if (state & kHover) icon = checked ? p.checkedOver : p.over;
  else if (state & kDisabled) icon = checked ? p.checkedDisabled : p.disabled;
  else icon = checked ? p.checkedUp : p.up;
  // The text starts iconGap pixels in plus the icon width, while the icon sits 2 pixels in. With
  // gap 3 and a 13-pixel icon, the icon covers +2..+15 and the text starts at +16.
  int text_left = rect.left + p.iconGap;
  if (icon && !icon->IsEmpty()) {
    DrawImage(hdc, AtNaturalSize(icon, rect.left + 2, rect), icon);
    text_left += icon->m_nWidth;
  }
  Text(hdc, s, RECT{text_left, rect.top, rect.right, rect.bottom}, p.textColor, kOneLineLeft);
}

const char* const* Style_comboBox::Names() const { N(SKIN_BUTTON_SET, "itemHeight", "dropBtn") }
void Style_comboBox::Defaults(StyleProps& p) const { p.itemHeight = 22; }
void Style_comboBox::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  DrawImageMaybeGrid(hdc, rect, ByState(state, p.up, p.over, p.down, p.disabled, true), p.grid);
  int text_right = rect.right - 2;
  if (p.dropBtn && !p.dropBtn->IsEmpty()) {
    // The drop button keeps its size at the right edge, centred vertically. The text stops 2
    // pixels before the button, or 2 pixels before the edge when there is no button.
    const RECT btn = AtNaturalSize(p.dropBtn, rect.right - p.dropBtn->m_nWidth, rect);
    DrawImage(hdc, btn, p.dropBtn);
    text_right = btn.left - 2;
  }
  // The text is inset 12 pixels from the left.
  Text(hdc, s, RECT{rect.left + 12, rect.top, text_right, rect.bottom}, TextColorOr(p, RGB(0, 0, 0)), kOneLineLeft);
}

const char* const* Style_edit::Names() const { N(SKIN_BUTTON_SET, "margin", "multiline") }
void Style_edit::Defaults(StyleProps&) const {}
void Style_edit::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  // checked_is_down is off, so a checked edit shows its normal pictures.
  DrawImageMaybeGrid(hdc, rect, ByState(state, p.up, p.over, p.down, p.disabled, false), p.grid);
  // The margins are the left, top, right and bottom bytes of the margin attribute, so each inset
  // is 0..255.
  const RECT inner{rect.left + p.margin[0], rect.top + p.margin[1], rect.right - p.margin[2], rect.bottom - p.margin[3]};
  // Multi-line text wraps at words from the top left; single-line text is centred vertically.
  Text(hdc, s, inner, TextColorOr(p, RGB(0, 0, 0)), p.multiline ? DT_WORDBREAK : kOneLineLeft);
}

// The list control draws its items through the item styles it names; the list itself has no
// picture of its own.
const char* const* Style_listCtrl::Names() const { N("textColor", "checkedTextColor", "style", "style2") }
void Style_listCtrl::Defaults(StyleProps&) const {}
void Style_listCtrl::Draw(HDC, const RECT&, unsigned, const dxStyleSubject*) {}

const char* const* Style_listItem::Names() const { N("upSkin", "overSkin", "downSkin", "scaleGrid") }
void Style_listItem::Defaults(StyleProps&) const {}
void Style_listItem::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject*) {
  // The disabled bit is cleared and no disabled picture is given, so a disabled item draws like an
  // enabled one. A checked item shows the down picture.
  DrawImageMaybeGrid(hdc, rect, ByState(state & ~kDisabled, m_props.up, m_props.over, m_props.down, nullptr, true),
                     m_props.grid);
}

const char* const* Style_menu::Names() const { N("img", "scaleGrid", "border", "itemHeight", "layered", "style") }
void Style_menu::Defaults(StyleProps&) const {}
void Style_menu::Draw(HDC hdc, const RECT& rect, unsigned, const dxStyleSubject*) {
  // Only the picture is drawn here.
  DrawImageMaybeGrid(hdc, rect, m_props.img, m_props.grid);
}

const char* const* Style_menuItem::Names() const { N("upSkin", "overSkin", "downSkin", "scaleGrid", "textColor") }
void Style_menuItem::Defaults(StyleProps&) const {}
void Style_menuItem::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  Image* img = p.up;
  COLORREF color = TextColorOr(p, RGB(0, 0, 0));
  // Pressed and hover force white text whatever textColor says; only the idle state uses the
  // document's colour.
  if (state & kPressed) {
    img = p.down;
    color = RGB(255, 255, 255);
  } else if (state & kHover) {
    img = p.over;
    color = RGB(255, 255, 255);
  }
  DrawImageMaybeGrid(hdc, rect, img, p.grid);
  // The text is inset 32 pixels from the left.
  Text(hdc, s, RECT{rect.left + 32, rect.top, rect.right, rect.bottom}, color, kOneLineLeft);
}

const char* const* Style_scrollBar::Names() const {
  N("barSkin", "scaleGrid", "upArrowUpSkin", "upArrowOverSkin", "upArrowDownSkin", "upArrowDisabledSkin",
    "downArrowUpSkin", "downArrowOverSkin", "downArrowDownSkin", "downArrowDisabledSkin", "thumbUpSkin",
    "thumbOverSkin", "thumbDownSkin", "thumbScaleGrid", "thumbUpIcon", "thumbOverIcon", "thumbDownIcon")
}
void Style_scrollBar::Defaults(StyleProps&) const {}
void Style_scrollBar::Draw(HDC hdc, const RECT& rect, unsigned state, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  DrawImageMaybeGrid(hdc, rect, p.bar, p.grid);
  RECT thumb;
  uint8_t thumb_state = 0;
  // The thumb is asked for only when the bar is enabled. A disabled bar, or one whose subject
  // gives no thumb, counts as unable to scroll, and the thumb rectangle is read only when
  // can_scroll is true.
  const bool can_scroll = !(state & kDisabled) && Part(s, rect, dxStyleSubject::kThumb, &thumb, &thumb_state);
  const dxStyleSubject::Part arrows[2] = {dxStyleSubject::kUpArrow, dxStyleSubject::kDownArrow};
  Image* const* skins[2] = {p.upArrow, p.downArrow};
  for (int i = 0; i < 2; ++i) {
    RECT r;
    uint8_t st = 0;
    if (!Part(s, rect, arrows[i], &r, &st)) continue;
    // When the bar cannot scroll, each arrow shows its disabled picture ([3]). Otherwise the
    // arrow's own state picks pressed [2], hover [1] or up [0].
    Image* img = !can_scroll ? skins[i][3] : (st & kPressed) ? skins[i][2] : (st & kHover) ? skins[i][1] : skins[i][0];
    DrawImage(hdc, r, img);
  }
  if (!can_scroll) return;
  const int k = (thumb_state & kPressed) ? 2 : (thumb_state & kHover) ? 1 : 0;
  // Without a thumb picture for the state, neither the thumb nor its icon is drawn.
  if (!p.thumb[k]) return;
  DrawImageMaybeGrid(hdc, thumb, p.thumb[k], p.thumbGrid);
  // The icon keeps its size and is centred on the thumb.
  if (p.thumbIcon[k]) DrawImage(hdc, CentredIn(p.thumbIcon[k], thumb), p.thumbIcon[k]);
}

const char* const* Style_slider::Names() const {
  N("barSkin", "trackSkin", "scaleGrid", "thumbUpSkin", "thumbOverSkin", "thumbDownSkin")
}
void Style_slider::Defaults(StyleProps&) const {}
void Style_slider::Draw(HDC hdc, const RECT& rect, unsigned, const dxStyleSubject* s) {
  const StyleProps& p = m_props;
  RECT thumb;
  uint8_t thumb_state = 0;
  // Without a subject or a thumb part, the thumb is a square at the left end with a side equal to
  // the height.
  if (!s || !s->StylePart(dxStyleSubject::kThumb, &thumb, &thumb_state)) {
    const int h = rect.bottom - rect.top;
    thumb = RECT{rect.left, rect.top, rect.left + h, rect.bottom};
    thumb_state = 0;
  }
  const int centre = (thumb.left + thumb.right) / 2;
  // Each band keeps its picture's height, centred vertically, and is stretched (or drawn as a
  // grid) across the span. An empty or inverted span draws nothing.
  auto band = [&](Image* img, int left, int right) {
    if (!img || img->IsEmpty() || right <= left) return;
    const int top = rect.top + (rect.bottom - rect.top - img->m_nHeight) / 2;
    DrawImageMaybeGrid(hdc, RECT{left, top, right, top + img->m_nHeight}, img, p.grid);
  };
  // The bar runs from the thumb's centre to the right end and the track from the left end to it.
  // The thumb is drawn last, over the joint.
  band(p.bar, centre, rect.right);
  band(p.track, rect.left, centre);
  const int k = (thumb_state & kPressed) ? 2 : (thumb_state & kHover) ? 1 : 0;
  // The thumb picture is stretched to the thumb rectangle with no grid; a missing picture draws
  // nothing.
  DrawImage(hdc, thumb, p.thumb[k]);
}

#undef N

// ---- documents -----------------------------------------------------------------------------

namespace {
// Parses a style document held in `text` (made zero-terminated) and finds Style / Config.
const XmlNode* FindConfig(rapidxml::xml_document<char>& doc, std::vector<char>& text, const void* data, size_t size) {
  // rapidxml parses in place and writes into the buffer, so the document is copied and
  // zero-terminated. The returned node points into `doc` and `text`, which the caller must keep
  // alive while using it.
  text.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  text.push_back(0);
  try {
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error&) {
    return nullptr;
  }
  const XmlNode* style = doc.first_node();
  while (style && dxHash(style->name()) != dxHash("Style")) style = style->next_sibling();
  const XmlNode* config = style ? style->first_node() : nullptr;
  while (config && !(config->type() == rapidxml::node_element && dxHash(config->name()) == dxHash("Config")))
    config = config->next_sibling();
  return config;
}
}  // namespace

bool StyleBase::Reload(const void* data, size_t size) {
  rapidxml::xml_document<char> doc;
  std::vector<char> text;
  const XmlNode* config = FindConfig(doc, text, data, size);
  // A document without Style/Config resets the props to the class defaults and reports failure;
  // the object itself stays in place.
  if (!config) {
    Clear();
    return false;
  }
  return Load(config);
}

std::unique_ptr<Style> CreateStyleFromDocument(const void* data, size_t size) {
  rapidxml::xml_document<char> doc;
  std::vector<char> text;
  const XmlNode* config = FindConfig(doc, text, data, size);
  // The type comes from the value of Config's first attribute, whatever that attribute is named. A
  // Config without attributes or with an unknown type gives nullptr.
  if (!config || !config->first_attribute()) return nullptr;
  std::unique_ptr<StyleBase> out;
  switch (dxHash(config->first_attribute()->value())) {
    case dxHash("Background"): out = std::make_unique<Style_background>(); break;
    case dxHash("Button"): out = std::make_unique<Style_button>(); break;
    case dxHash("CloButton"): out = std::make_unique<Style_cloButton>(); break;
    case dxHash("IconButton"): out = std::make_unique<Style_iconButton>(); break;
    case dxHash("ToggleButton"): out = std::make_unique<Style_toggleButton>(); break;
    case dxHash("ToggleIconButton"): out = std::make_unique<Style_toggleIconButton>(); break;
    case dxHash("CheckButton"): out = std::make_unique<Style_checkButton>(); break;
    case dxHash("ComboBox"): out = std::make_unique<Style_comboBox>(); break;
    case dxHash("Edit"): out = std::make_unique<Style_edit>(); break;
    case dxHash("ListCtrl"): out = std::make_unique<Style_listCtrl>(); break;
    case dxHash("ListItem"): out = std::make_unique<Style_listItem>(); break;
    case dxHash("Menu"): out = std::make_unique<Style_menu>(); break;
    case dxHash("MenuItem"): out = std::make_unique<Style_menuItem>(); break;
    case dxHash("ScrollBar"): out = std::make_unique<Style_scrollBar>(); break;
    case dxHash("Slider"): out = std::make_unique<Style_slider>(); break;
    default: return nullptr;
  }
  out->Load(config);
  return out;
}
