/*
 * Implements the base element's geometry, state bits and repaint requests. Arrange stores the
 * rectangle and gives elements made in code the skin's default style, and Paint hands drawing to
 * the style. TrackHover and TrackPress turn input records into the hover and pressed bits, repaint
 * on a change, and TrackPress reports a click. Invalidate asks the owner window to repaint the
 * element's rectangle, or the whole window when it is layered or shadowed.
 */
#include "app/toolkit/dxElement.h"

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/Style.h"
#include "app/toolkit/dxUiTree.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;

bool dxRectsMeet(const RECT& a, const RECT& b) {
  // Strict comparisons: rectangles that only share an edge do not meet, e.g. {0,0,10,10} and
  // {10,0,20,10}.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

dxElement::dxElement() = default;
dxElement::~dxElement() = default;

dxElement* dxElement::HitTest(int x, int y) {
  // Half-open: points on the right and bottom edges are outside.
  return x >= m_rc.left && x < m_rc.right && y >= m_rc.top && y < m_rc.bottom ? this : nullptr;
}

void dxElement::OnInput(const dxInput&) {}

void dxElement::Arrange(unsigned, const RECT& rect) {
  m_rc = rect;
  // Controls a program makes in code get the look layouts give them: the skin's default.
  if (!m_pStyle)
    if (const char* name = DefaultStyleName())
      if (CRescManager* m = CRescManager::Instance()) m_pStyle = m->DefaultStyle(name);
}

void dxElement::Paint(HDC hdc, const RECT&) {
  if (m_pStyle) m_pStyle->DrawElement(hdc, this);
}

void dxElement::Reset() {
  m_rc = RECT{0, 0, 0, 0};
  // Only the alignment bits are cleared; visibility and other layout flags survive a reset.
  m_dwLayout &= ~(DXL_HMASK | DXL_VMASK);
  for (int& m : m_margin) m = 0;
  m_nWidth = 0;
  m_nHeight = 0;
}

void dxElement::OnAttribute(uint32_t, const char*) {}

void dxElement::SetVisible(bool visible) {
  const bool was = IsVisible();
  if (visible)
    m_dwLayout |= DXL_VISIBLE;
  else
    m_dwLayout &= ~DXL_VISIBLE;
  if (was == visible) return;
  // The container places its children again: a child shown for the first time gets its
  // rectangle, and the others move up or down around it.
  if (m_pParent && m_pOwner && static_cast<dxElement*>(m_pOwner) == m_pParent) {
    if (m_pOwner->m_hWnd) {
      m_pOwner->ArrangeWindow(0, m_pOwner->m_rc);
      InvalidateRect(m_pOwner->m_hWnd, nullptr, FALSE);
    }
    return;
  }
  if (m_pParent && !IsRectEmpty(&m_pParent->m_rc)) {
    m_pParent->Invalidate(true);
    return;
  }
  Invalidate(false);
}

bool dxElement::TrackHover(const dxInput& in) {
  const uint8_t before = m_bState;
  if (in.code == DXI_ENTER)
    m_bState |= DXS_HOVER;
  else if (in.code == DXI_LEAVE)
    m_bState &= ~DXS_HOVER;
  else
    return false;
  if (before != m_bState) Invalidate(false);
  return true;
}

bool dxElement::TrackPress(const dxInput& in) {
  const uint8_t before = m_bState;
  bool click = false;
  switch (in.code) {
    case DXI_LBUTTONDOWN:
    case DXI_LBUTTONDBLCLK:
      m_bState |= DXS_PRESSED;
      break;
    case DXI_LBUTTONUP:
      // A release counts as a click only after a press on this element and inside its rectangle;
      // dragging out and releasing cancels it.
      click = (before & DXS_PRESSED) && PtInRect(&m_rc, POINT{in.x, in.y});
      m_bState &= ~DXS_PRESSED;
      break;
    default:
      return false;
  }
  if (before != m_bState) Invalidate(false);
  return click;
}

bool dxElement::IsShownAndEnabled() const {
  for (const dxElement* e = this; e; e = e->m_pParent) {
    if (!e->IsVisible() || e->HasState(DXS_DISABLED)) return false;
    // A parent may decline to show a child it holds, which hides that whole branch.
    if (e->m_pParent && !e->m_pParent->ShowsChild(e)) return false;
  }
  return true;
}

bool dxElement::IsShown() const {
  for (const dxElement* e = this; e; e = e->m_pParent) {
    if (!e->IsVisible()) return false;
    if (e->m_pParent && !e->m_pParent->ShowsChild(e)) return false;
  }
  return true;
}

void dxElement::Invalidate(bool relayout) {
  if (!m_pOwner || !m_pOwner->m_hWnd) return;
  // The tree-change note comes before the empty-rectangle check, so elements not yet placed still
  // report changes.
  if (dxUiTreeEnabled()) m_pOwner->NoteTreeChanged("changed");
  if (IsRectEmpty(&m_rc)) return;
  if (relayout) Arrange(0, m_rc);
  // Layered and shadowed windows are repainted whole: their buffer goes out as one picture.
  if (m_pOwner->m_dwWndFlags & (DXW_LAYERED | DXW_SHADOW))
    InvalidateRect(m_pOwner->m_hWnd, nullptr, FALSE);
  else
    InvalidateRect(m_pOwner->m_hWnd, &m_rc, FALSE);
}
