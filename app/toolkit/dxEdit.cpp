/*
 * Registers the "DXEdit" window class on top of the system edit class and implements dxEdit, a
 * style-drawn field that opens a native entry only while the user types. The class procedure sends
 * each message to the owner procedure stored as a window property, or to the system procedure when
 * none is set. A click inside the text area calls BeginEdit, which sizes the entry, creates it
 * with the focus and gives it the field's colours; losing the focus reads the text back, destroys
 * the entry and raises the end event.
 */
#include "app/toolkit/dxEdit.h"

#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;

namespace {
// The system edit procedure, taken from its class on the first registration; null until then, and
// cleared again if registration fails.
WNDPROC g_editSuperProc = nullptr;

// The toolkit's procedure of "DXEdit": the owner's window procedure object is a property.
LRESULT EditClassProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  using Proc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
  // The properties are set only after CreateWindowEx returns, so the creation messages go straight
  // to the system procedure.
  if (auto proc = reinterpret_cast<Proc>(GetProp(hwnd, dx_edit_detail::kOwnerProcProp))) return proc(hwnd, message, wparam, lparam);
  return CallWindowProc(g_editSuperProc, hwnd, message, wparam, lparam);
}
}  // namespace

WNDPROC dxEditSuperProc() { return g_editSuperProc; }

bool dxRegisterEditClass() {
  // Registration happens once; later calls succeed at once.
  if (g_editSuperProc) return true;
  if (!HasDisplay()) return false;
  WNDCLASS wc;
  if (!GetClassInfo(nullptr, WC_EDIT, &wc)) return false;
  g_editSuperProc = wc.lpfnWndProc;
  wc.lpfnWndProc = EditClassProc;
  wc.lpszClassName = kDxEditClass;
  // A failed RegisterClass still counts as success when a class of that name already exists;
  // otherwise the saved procedure is cleared so a later call tries again.
  if (!RegisterClass(&wc)) {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kDxEditClass, &existing)) {
      g_editSuperProc = nullptr;
      return false;
    }
  }
  return true;
}



// ---- dxEdit ----------------------------------------------------------------------------------

dxEdit::dxEdit() : m_wndEdit(this) {}

dxEdit::~dxEdit() { m_wndEdit.Destroy(); }

bool dxEdit::Multiline() const {
  auto* style = dynamic_cast<StyleBase*>(m_pStyle);
  return style && style->Props().multiline;
}

RECT dxEdit::TextRect() const {
  uint8_t m[4] = {0, 0, 0, 0};
  if (auto* style = dynamic_cast<StyleBase*>(m_pStyle))
    for (int i = 0; i < 4; ++i) m[i] = style->Props().margin[i];
  return RECT{m_rc.left + m[0], m_rc.top + m[1], m_rc.right - m[2], m_rc.bottom - m[3]};
}

void dxEdit::OnAttribute(uint32_t h, const char* v) {
  if (dxApplyStateAttribute(this, h, v)) return;
  if (h == dxHash("text")) {
    m_strText = v;
    return;
  }
  dxControl::OnAttribute(h, v);
}

void dxEdit::OnInput(const dxInput& in) {
  if (HasState(DXS_DISABLED)) return;
  // Enter and leave only update the hover look.
  if (TrackHover(in)) return;
  switch (in.code) {
    case DXI_LBUTTONDOWN: {
      const RECT text = TextRect();
      // A press outside the margins, or while already editing, does not open the entry.
      if (!IsEditing() && PtInRect(&text, POINT{in.x, in.y})) BeginEdit();
      return;
    }
    default:
      return;
  }
}

bool dxEdit::BeginEdit() {
  if (IsEditing()) return true;
  if (!m_pOwner || !m_pOwner->m_hWnd) return false;
  RECT r = TextRect();
  if (!Multiline()) {
    // One line of the default font, centred in the text area.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetDefaultFont());
    SIZE line{0, 0};
    GetTextExtentPoint32(dc, "空", static_cast<int>(sizeof("空") - 1), &line);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // The area is narrowed only when the measured line is positive and shorter than it: a 30-pixel
    // area and a 16-pixel line give top += 7 and a 16-pixel entry.
    if (line.cy > 0 && line.cy < r.bottom - r.top) {
      r.top += (r.bottom - r.top - line.cy) / 2;
      r.bottom = r.top + line.cy;
    }
  }
  // Pressed look while typing: the field shows the style's focused frame.
  m_bState |= DXS_PRESSED;
  Invalidate();
  // If creation fails, the pressed look is dropped again and false is returned.
  if (!m_wndEdit.Create(m_pOwner->m_hWnd, r, Multiline(), m_strText, GetDefaultFont())) {
    m_bState &= ~DXS_PRESSED;
    Invalidate();
    return false;
  }
  // The entry takes the field's own colours, read from what the window painted there.
  COLORREF back = RGB(255, 255, 255);
  if (m_pOwner->m_hMemDC) {
    // The pixel just inside the left edge at mid-height in the window's buffer gives the
    // background; it stays white when there is no buffer or the read fails.
    const COLORREF at = GetPixel(m_pOwner->m_hMemDC, r.left + 1, (r.top + r.bottom) / 2);
    if (at != CLR_INVALID) back = at;
  }
  COLORREF text = RGB(0, 0, 0);
  if (auto* style = dynamic_cast<StyleBase*>(m_pStyle); style && style->Props().hasTextColor) text = style->Props().textColor;
  SendMessage(m_wndEdit.m_hWnd, EM_SETCOLORS, text, static_cast<LPARAM>(back));
  return true;
}

void dxEdit::OnEditKillFocus() {
  if (!IsEditing()) return;
  // The text is read before Destroy, which clears the handle and would make GetText return an
  // empty string.
  m_strText = m_wndEdit.GetText();
  m_wndEdit.Destroy();
  m_bState &= ~DXS_PRESSED;
  Invalidate();
  FireEvent(DXE_EDIT_END);
}

void dxEdit::SetText(const std::string& text) {
  m_strText = text;
  if (IsEditing()) {
    SetWindowText(m_wndEdit.m_hWnd, text.c_str());
    const int id = static_cast<int>(GetWindowLongPtr(m_wndEdit.m_hWnd, GWLP_ID));
    // The owner window receives the entry's own change notification, so a change made in code is
    // reported like a typed one.
    SendMessage(m_pOwner->m_hWnd, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(m_wndEdit.m_hWnd));
    return;
  }
  Invalidate();
}

std::string dxEdit::GetText() const { return IsEditing() ? m_wndEdit.GetText() : m_strText; }
