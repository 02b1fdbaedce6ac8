/*
 * Implements input, clicking, attributes and painting for the button family, labels and images.
 * Pointer input passes through TrackHover and TrackPress, and a completed press reaches OnClicked,
 * which updates the checked state by kind and raises DXE_CLICK. Radio buttons clear the other
 * members of their run among the parent's children. Layout attributes arrive as name hashes
 * through OnAttribute; each subclass handles its own names and passes the rest to its base.
 */
#include "app/toolkit/dxButton.h"

#include <cstring>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;

// Matches substrings, so "hover,checked" sets both flags. The result replaces m_bState, so any
// other text or a null value clears every state flag.
bool dxApplyStateAttribute(dxElement* e, uint32_t h, const char* v) {
  if (h != dxHash("state")) return false;
  const std::string s = v ? v : "";
  uint8_t state = 0;
  if (s.find("hover") != std::string::npos) state |= DXS_HOVER;
  if (s.find("pressed") != std::string::npos) state |= DXS_PRESSED;
  if (s.find("checked") != std::string::npos) state |= DXS_CHECKED;
  if (s.find("disabled") != std::string::npos) state |= DXS_DISABLED;
  e->m_bState = state;
  return true;
}

// ---- dxButton --------------------------------------------------------------------------------


void dxButton::OnInput(const dxInput& in) {
  // A disabled button ignores all pointer input, including hover tracking.
  if (HasState(DXS_DISABLED)) return;
  if (TrackHover(in)) return;
  // Released elsewhere, only the pressed look goes.
  if (TrackPress(in)) OnClicked();
}

void dxButton::OnClicked() {
  switch (m_bKind) {
    case kCheck:
      // A check box flips before DXE_CLICK, so its handler sees the new state.
      m_bState ^= DXS_CHECKED;
      Invalidate();
      FireEvent(DXE_CLICK);
      return;
    case kRadio:
      m_bState |= DXS_CHECKED;  // a click never unchecks a radio button
      // The run is cleared after this button is checked; SetCheck skips it by identity anyway.
      UncheckGroup();
      Invalidate();
      FireEvent(DXE_CLICK);
      return;
    case kToggle:
      // The handler sees the state before the toggle.
      FireEvent(DXE_CLICK);
      m_bState ^= DXS_CHECKED;
      Invalidate();
      return;
    default:
      Invalidate();
      FireEvent(DXE_CLICK);
      return;
  }
}

// Returning false lets other keys, and Enter on non-push buttons, go on to whoever handles keys
// next.
bool dxButton::OnKey(unsigned key) {
  // Enter belongs to the dialog's default button unless the focus is on a push button.
  if (key != VK_SPACE && !(key == VK_RETURN && m_bKind == kPush)) return false;
  PerformClick();
  return true;
}

// A radio group is a run of radio buttons among the siblings of one container: a button whose
// layout sets `group` starts a new run; without any, all radio siblings are one group.
void dxButton::UncheckGroup() {
  if (!m_pParent) return;
  std::vector<dxButton*> run;
  bool mine = false, done = false;
  // Trace: siblings R1(group) R2 R3(group) R4. Clicking R2 collects [R1,R2] and stops at R3.
  // Clicking R4 clears the run at R3 and collects [R3,R4]. Non-radio siblings are skipped and do
  // not end a run.
  m_pParent->ForEachChild([&](dxElement* e) {
    auto* radio = dynamic_cast<dxButton*>(e);
    if (done || !radio || radio->m_bKind != kRadio) return;
    if (radio->m_dwLayout & DXL_GROUP) {
      if (mine) {
        done = true;
        return;
      }
      run.clear();
    }
    if (radio == this) mine = true;
    run.push_back(radio);
  });
  // SetCheck repaints only the buttons that were checked.
  for (dxButton* other : run)
    if (other != this) other->SetCheck(false);
}

void dxButton::OnAttribute(uint32_t h, const char* v) {
  if (dxApplyStateAttribute(this, h, v)) return;
  switch (h) {
    case dxHash("text"): m_strText = v; return;
    // An empty font value clears the font instead of looking up an empty name.
    case dxHash("font"): m_hFont = *v ? GetFont(v) : nullptr; return;
    case dxHash("color"): ParseSkinColor(v, &m_crText); return;
    default: dxControl::OnAttribute(h, v);
  }
}

void dxButton::Reset() { dxControl::Reset(); }

void dxButton::SetCheck(bool checked) {
  // Push buttons and the other kinds cannot be checked.
  if (m_bKind != kCheck && m_bKind != kRadio && m_bKind != kToggle) return;
  if (checked == GetCheck()) return;
  if (checked) m_bState |= DXS_CHECKED;
  else m_bState &= ~DXS_CHECKED;
  Invalidate();
}

void dxButton::SetText(const std::string& text) {
  m_strText = text;
  Invalidate();
}

void dxButton::SetDisabled(bool disabled) {
  // Disabling also drops hover and pressed, so the button is not left lit or pressed when it is
  // enabled again.
  if (disabled) m_bState = (m_bState | DXS_DISABLED) & ~(DXS_HOVER | DXS_PRESSED);
  else m_bState &= ~DXS_DISABLED;
  Invalidate();
}

// ---- image, icon and toggle icon buttons ---------------------------------------------------

void dxImageButton::OnAttribute(uint32_t h, const char* v) {
  if (h == dxHash("img")) {
    m_pImage = GetImage(v);
    return;
  }
  dxButton::OnAttribute(h, v);
}

void dxImageButton::Reset() { dxButton::Reset(); }

void dxImageButton::Paint(HDC hdc, const RECT& clip) {
  if (m_pImage && !m_pImage->IsEmpty()) {
    // The picture is drawn at its own size from the top-left corner, not stretched, and the style
    // paints over it.
    const RECT at{m_rc.left, m_rc.top, m_rc.left + m_pImage->m_nWidth, m_rc.top + m_pImage->m_nHeight};
    DrawImage(hdc, at, m_pImage);
  }
  dxButton::Paint(hdc, clip);
}

void dxIconButton::OnAttribute(uint32_t h, const char* v) {
  if (h == dxHash("icon")) {
    m_pIcon = GetImage(v);
    return;
  }
  dxButton::OnAttribute(h, v);
}

void dxIconButton::Reset() { dxButton::Reset(); }

void dxToggleIconButton::OnAttribute(uint32_t h, const char* v) {
  switch (h) {
    case dxHash("icon"): m_pIcon = GetImage(v); return;
    case dxHash("offIcon"): m_pOffIcon = GetImage(v); return;
    case dxHash("offText"): m_strOffText = v; return;
    default: dxButton::OnAttribute(h, v);
  }
}

void dxToggleIconButton::Reset() { dxButton::Reset(); }

// There is no kind check here, so this push-kind button can still be checked.
void dxToggleIconButton::SetCheck(bool checked) {
  if (checked == GetCheck()) return;
  if (checked) m_bState |= DXS_CHECKED;
  else m_bState &= ~DXS_CHECKED;
  Invalidate();
}

// ---- the close-glyph button ----------------------------------------------------------------

RECT dxCloButton::GlyphRect() const {
  int w = 0, h = 0;
  // Without a style glyph the rectangle has zero width, so the pointer is never on it and the
  // glyph cannot be clicked.
  if (auto* style = dynamic_cast<StyleBase*>(m_pStyle))
    if (Image* glyph = style->Props().cloUp; glyph && !glyph->IsEmpty()) {
      w = glyph->m_nWidth;
      h = glyph->m_nHeight;
    }
  return RECT{m_rc.right - w, m_rc.top, m_rc.right, m_rc.top + h};
}

bool dxCloButton::StylePart(Part part, RECT* rect, uint8_t* state) const {
  if (part != kGlyph) return false;
  *rect = GlyphRect();
  *state = m_bGlyphState;
  return true;
}

void dxCloButton::OnInput(const dxInput& in) {
  if (HasState(DXS_DISABLED)) return;
  const RECT glyph = GlyphRect();
  const bool on_glyph = PtInRect(&glyph, POINT{in.x, in.y}) != FALSE;
  const uint8_t before = m_bGlyphState;
  bool glyph_click = false;
  switch (in.code) {
    case DXI_MOVE:
    case DXI_ENTER:
      if (on_glyph) m_bGlyphState |= DXS_HOVER;
      else m_bGlyphState &= ~DXS_HOVER;
      break;
    case DXI_LEAVE: m_bGlyphState &= ~DXS_HOVER; break;
    case DXI_LBUTTONDOWN:
    case DXI_LBUTTONDBLCLK:
      if (on_glyph) m_bGlyphState |= DXS_PRESSED;
      break;
    case DXI_LBUTTONUP:
      // A glyph click needs both the press and the release on the glyph; releasing anywhere clears
      // the pressed look.
      glyph_click = (m_bGlyphState & DXS_PRESSED) && on_glyph;
      m_bGlyphState &= ~DXS_PRESSED;
      break;
    default: break;
  }
  dxButton::OnInput(in);  // event 0 of this release comes first
  // Repaints only when the glyph's own look changed; the base handles the button's look.
  if (m_bGlyphState != before) Invalidate();
  if (glyph_click) FireEvent(DXE_CLOSE_GLYPH);
}

// ---- system buttons ------------------------------------------------------------------------

void dxSysButton::OnAttribute(uint32_t h, const char* v) {
  if (h == dxHash("type")) {
    // Any unrecognised type falls back to minimise.
    if (!std::strcmp(v, "max")) m_uCommand = SC_MAXIMIZE;
    else if (!std::strcmp(v, "restore")) m_uCommand = SC_RESTORE;
    else if (!std::strcmp(v, "close")) m_uCommand = SC_CLOSE;
    else m_uCommand = SC_MINIMIZE;
    return;
  }
  dxButton::OnAttribute(h, v);
}

void dxSysButton::Reset() {
  dxButton::Reset();
  m_uCommand = SC_MINIMIZE;
}

void dxSysButton::OnClicked() {
  dxButton::OnClicked();
  dxWindowImplBase* w = m_pOwner;
  if (!w || !w->m_hWnd) return;
  if (w->m_dwWndFlags & DXW_DIALOG) {
    // Whatever the command, a dialog's system button ends the dialog with result 0.
    if (auto* impl = dynamic_cast<dxWindowImpl*>(w)) impl->m_nDialogResult = 0;
    // Clears the modal flag and posts an empty message so that a loop waiting for messages gets
    // one and can see the flag.
    w->m_dwWndFlags &= ~DXW_MODALLOOP;
    PostMessage(w->m_hWnd, WM_NULL, 0, 0);
    return;
  }
  // The command is posted, not sent, so this click finishes before the window acts on it.
  PostMessage(w->m_hWnd, WM_SYSCOMMAND, m_uCommand, 0);
}

// ---- colour buttons ------------------------------------------------------------------------

void dxColorButton::OnAttribute(uint32_t h, const char* v) {
  if (h == dxHash("color")) {
    ParseSkinColor(v, &m_crColor);
    return;
  }
  dxButton::OnAttribute(h, v);
}

void dxColorButton::SetColor(COLORREF color) {
  m_crColor = color;
  Invalidate();
}

void dxColorButton::Paint(HDC hdc, const RECT& clip) {
  // Example: a 60x24 button at the origin gives the swatch {3, 3, 47, 20}; a button too small for
  // a positive swatch draws none.
  const RECT swatch{m_rc.left + 3, m_rc.top + 3, m_rc.right - 13, m_rc.bottom - 4};
  if (swatch.right > swatch.left && swatch.bottom > swatch.top) {
    HBRUSH brush = CreateSolidBrush(m_crColor);
    FillRect(hdc, &swatch, brush);
    DeleteObject(brush);
  }
  dxButton::Paint(hdc, clip);
}

// The tab owns its page and deletes it with itself.
dxTabItem::~dxTabItem() { delete m_pPage; }

// ---- label, image ----------------------------------------------------------------------------

void dxLabel::OnAttribute(uint32_t h, const char* v) {
  if (dxApplyStateAttribute(this, h, v)) return;
  switch (h) {
    case dxHash("text"):
      // A text that is already set is kept; the attribute fills only an empty label.
      if (m_strText.empty()) m_strText = v;
      return;
    case dxHash("font"): m_hFont = *v ? GetFont(v) : nullptr; return;
    case dxHash("color"):
      // The colour counts as chosen only when it parses, so a bad value keeps the style's colour.
      if (ParseSkinColor(v, &m_crText)) m_bColorSet = true;
      return;
    case dxHash("textAlign"):
      // Any value other than center or right aligns left.
      m_bAlign = !std::strcmp(v, "center") ? kCenter : !std::strcmp(v, "right") ? kRight : kLeft;
      return;
    default: dxControl::OnAttribute(h, v);
  }
}

void dxLabel::Reset() {
  dxControl::Reset();
  m_bAlign = kLeft;
}

void dxLabel::SetText(const std::string& text) {
  m_strText = text;
  Invalidate();
}

void dxLabel::Paint(HDC hdc, const RECT& clip) {
  dxControl::Paint(hdc, clip);
  if (m_strText.empty()) return;
  // Without a colour of its own a label takes its style's text colour when the skin gives one,
  // so the same layout reads well on a dark and on a light skin.
  COLORREF color = m_crText;
  if (!m_bColorSet)
    if (auto* style = dynamic_cast<StyleBase*>(m_pStyle); style && style->Props().hasTextColor)
      color = style->Props().textColor;
  HFONT font = m_hFont ? m_hFont : GetDefaultFont();
  // With no font at all, the context's current font is used and nothing is selected back.
  HGDIOBJ old_font = font ? SelectObject(hdc, font) : nullptr;
  const COLORREF old_color = SetTextColor(hdc, color);
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  RECT r = m_rc;
  const UINT align = m_bAlign == kCenter ? DT_CENTER : m_bAlign == kRight ? DT_RIGHT : DT_LEFT;
  // Single line, centred vertically; DT_NOPREFIX shows an ampersand as itself.
  DrawText(hdc, m_strText.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_color);
  if (old_font) SelectObject(hdc, old_font);
}

void dxImage::OnAttribute(uint32_t h, const char* v) {
  // src is checked before state, so an image's source is never taken for a state.
  if (h == dxHash("src")) {
    m_pImage = GetImage(v);
    return;
  }
  if (dxApplyStateAttribute(this, h, v)) return;
  dxControl::OnAttribute(h, v);
}

void dxImage::Reset() { dxControl::Reset(); }

void dxImage::Paint(HDC hdc, const RECT& clip) {
  dxControl::Paint(hdc, clip);
  // The picture fills the whole element rectangle, unlike the image button's natural size.
  if (m_pImage && !m_pImage->IsEmpty()) DrawImage(hdc, m_rc, m_pImage);
}
