/*
 * Routes mouse input among child elements and keeps track of which one is hovered and which one is
 * pressed. A window host or compound control hands each input record to TrackInput, which
 * hit-tests its visible children in order, synthesizes enter and leave records when the hovered
 * element changes, and arms the platform's leave and hover reports. A press captures the mouse for
 * the window, so moves and the release reach the pressed element even outside it; CancelPress
 * undoes this down through nested compounds. Compound controls own their children, route their own
 * input through the same tracker, and pass their owner window down with dxSetOwner.
 */
#include "app/toolkit/dxControl.h"

#include <algorithm>

#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxEvents.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;

namespace {
constexpr DWORD kHoverTimeMs = 500;

// Copies a record under another code, so the synthesized enter and leave records keep the move's
// coordinates.
dxInput WithCode(const dxInput& in, int code) {
  dxInput out = in;
  out.code = code;
  return out;
}
}  // namespace

dxElement* Tracker::TrackerHitTest(int x, int y) const {
  // Children are tried in list order, so where two overlap the earlier one wins.
  for (dxElement* child : m_vecChildren) {
    if (!child->IsVisible()) continue;
    if (dxElement* hit = child->HitTest(x, y)) return hit;
  }
  return nullptr;
}

void Tracker::TrackInput(const dxInput& input, dxWindowImplBase* window) {
  switch (input.code) {
    case DXI_MOVE: {
      // While an element holds the capture it gets every move wherever the pointer is, and the
      // hovered element does not change until the button goes up.
      if (m_pPressed && m_pPressed->HasState(DXS_CAPTURED)) {
        m_pPressed->OnInput(input);
        return;
      }
      dxElement* hit = TrackerHitTest(input.x, input.y);
      if (hit != m_pHover) {
        if (m_pHover) {
          if (window) window->HideTooltip();
          m_pHover->OnInput(WithCode(input, DXI_LEAVE));
        }
        // Leave and hover reports are armed once per change of element; m_bTracking stays set
        // until a hover or leave record clears it.
        if (!m_bTracking && window && window->m_hWnd) {
          TRACKMOUSEEVENT t;
          t.dwFlags = TME_LEAVE | TME_HOVER;
          t.hwndTrack = window->m_hWnd;
          t.dwHoverTime = kHoverTimeMs;
          TrackMouseEvent(&t);
          m_bTracking = true;
        }
        m_pHover = hit;
        if (m_pHover) m_pHover->OnInput(WithCode(input, DXI_ENTER));
      }
      if (m_pHover) m_pHover->OnInput(input);
      return;
    }
    case DXI_HOVER:
      // The platform reports a rest once per arming: the next change of element arms again, so
      // every element's tooltip can show, not only the first one's.
      m_bTracking = false;
      if (!m_pHover) return;
      if (!m_pHover->m_strTooltip.empty() && window) window->ShowTooltip(m_pHover->m_strTooltip);
      m_pHover->OnInput(input);
      return;
    case DXI_LEAVE:
      if (window) window->HideTooltip();
      if (m_pHover) m_pHover->OnInput(input);
      m_pHover = nullptr;
      m_bTracking = false;
      return;
    case DXI_LBUTTONDOWN: {
      // The hit element is remembered as pressed before it sees the press, so the release goes
      // back to it.
      m_pPressed = TrackerHitTest(input.x, input.y);
      if (!m_pPressed) return;
      if (window) window->HideTooltip();
      m_pPressed->m_bState |= DXS_TRACKPRESSED;
      if (!m_pPressed->HasState(DXS_CAPTURED)) {
        m_pPressed->m_bState |= DXS_CAPTURED;
        // Capture is taken only if the window does not already hold it.
        if (window && window->m_hWnd && GetCapture() != window->m_hWnd) SetCapture(window->m_hWnd);
      }
      m_pPressed->OnInput(input);
      return;
    }
    case DXI_LBUTTONDBLCLK:
      m_pPressed = TrackerHitTest(input.x, input.y);
      if (m_pPressed) m_pPressed->OnInput(input);
      return;
    case DXI_LBUTTONUP: {
      dxElement* pressed = m_pPressed;
      m_pPressed = nullptr;
      // The release goes to the element that took the press, even if the pointer is now elsewhere;
      // the element decides whether it was a click.
      if (!pressed) return;
      if (pressed->HasState(DXS_CAPTURED)) {
        pressed->m_bState &= ~(DXS_CAPTURED | DXS_TRACKPRESSED);
        if (window && GetCapture() == window->m_hWnd) ReleaseCapture();
      }
      pressed->m_bState &= ~DXS_TRACKPRESSED;
      pressed->OnInput(input);
      return;
    }
    case DXI_WHEEL:
      // Wheel input goes to the hovered element, not to a fresh hit test.
      if (m_pHover) m_pHover->OnInput(input);
      return;
    case DXI_RBUTTONDOWN:
    case DXI_RBUTTONUP: {
      dxElement* hit = TrackerHitTest(input.x, input.y);
      // Disabled elements get neither the right-button record nor a context-menu event.
      if (!hit || hit->HasState(DXS_DISABLED)) return;
      hit->OnInput(input);
      // Inner controls raise it first, so a list item's menu comes before its list's.
      if (input.code == DXI_RBUTTONUP)
        if (auto* control = dynamic_cast<dxControl*>(hit)) control->FireEvent(dxEventId(dxEvent::ContextMenu));
      return;
    }
    default:
      return;
  }
}

void Tracker::CancelPress() {
  if (!m_pPressed) return;
  dxElement* pressed = m_pPressed;
  m_pPressed = nullptr;
  pressed->m_bState &= ~(DXS_CAPTURED | DXS_TRACKPRESSED | DXS_PRESSED);
  // Nested compounds drop their own pressed child too, down the tree.
  if (auto* compound = dynamic_cast<Tracker*>(pressed)) compound->CancelPress();
  pressed->OnPressLost();
  pressed->Invalidate(false);
}

void Tracker::ForgetElement(dxElement* element) {
  if (m_pHover == element) m_pHover = nullptr;
  if (m_pPressed == element) m_pPressed = nullptr;
}

dxCompoundControl::~dxCompoundControl() {
  // Children added through AddChild are owned and deleted here.
  for (dxElement* child : m_vecChildren) delete child;
}

dxElement* dxCompoundControl::HitTest(int x, int y) {
  // The compound takes the input itself and routes it on through its own tracker.
  return dxElement::HitTest(x, y);
}

void dxCompoundControl::OnInput(const dxInput& input) { TrackInput(input, m_pOwner); }

void dxCompoundControl::Paint(HDC hdc, const RECT& clip) {
  dxElement::Paint(hdc, clip);
  for (dxElement* child : m_vecChildren)
    if (child->IsVisible() && dxRectsMeet(child->m_rc, clip)) child->Paint(hdc, clip);
}

void dxCompoundControl::AddChild(dxElement* child) {
  if (!child) return;
  child->m_pParent = this;
  dxSetOwner(child, m_pOwner);
  m_vecChildren.push_back(child);
}

void dxSetOwner(dxElement* element, dxWindowImplBase* owner) {
  element->m_pOwner = owner;
  if (auto* panel = dynamic_cast<dxPanel*>(element))
    for (dxElement* child : panel->Children()) dxSetOwner(child, owner);
  // A compound that is the owner window itself is not walked again.
  if (auto* compound = dynamic_cast<dxCompoundControl*>(element))
    if (compound != static_cast<dxCompoundControl*>(owner))
      for (dxElement* child : compound->m_vecChildren) dxSetOwner(child, owner);
}
