/*
 * Shows tab items in a strip along one edge and, beside them, only the selected tab's page. The
 * child list is rebuilt after each change to tabs or selection. It then holds the selected page
 * followed by the tabs, so the base's tracking sees only what is shown, while ForEachChild still
 * reaches every page. A click, an arrow key or the first Arrange changes the selection. A click on
 * a top strip also slides the new page in on a window timer, found through a map from timer id to
 * control.
 */
#include "app/toolkit/dxTabControl.h"

#include <map>

#include <algorithm>
#include <cstring>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxClip.h"
#include "app/toolkit/dxWindow.h"
#include "platform/base/time.h"

using namespace platform;

namespace {
int NumberOf(const char* v) {
  int n = 0;
  ParseSkinNumbers(v, &n, 1);
  return n;
}
}  // namespace

// ---- dxTabItem ----------------------------------------------------------------------------

bool dxTabItem::SetPage(dxElement* page) {
  // A tab takes only the first non-null page given; later calls return false.
  if (!page || m_pPage) return false;
  m_pPage = page;
  page->m_pParent = this;
  dxSetOwner(page, m_pOwner);
  return true;
}

// ---- dxTabControl --------------------------------------------------------------------------

namespace {
// The sliding tab controls by their timer id: a timer procedure gets only the id.
std::map<UINT_PTR, dxTabControl*>& Slides() {
  static std::map<UINT_PTR, dxTabControl*> slides;
  return slides;
}
UINT_PTR NextSlideTimer() {
  static UINT_PTR next = 0x7E00;
  return next++;
}
}  // namespace

dxTabControl::~dxTabControl() {
  // The timer and its map entry go together, so the timer procedure no longer finds this control.
  if (m_uSlideTimer) {
    if (m_pOwner && m_pOwner->m_hWnd) KillTimer(m_pOwner->m_hWnd, m_uSlideTimer);
    Slides().erase(m_uSlideTimer);
  }
  // The page belongs to its tab; the base deletes only the tabs.
  if (!m_vecChildren.empty() && std::find(m_vecTabs.begin(), m_vecTabs.end(), m_vecChildren[0]) == m_vecTabs.end())
    m_vecChildren.erase(m_vecChildren.begin());
}

void dxTabControl::OnAttribute(uint32_t h, const char* v) {
  switch (h) {
    case dxHash("tabPlacement"):
      // An unknown placement keeps the one already set.
      if (!std::strcmp(v, "left")) m_placement = dxTabPlacement::kLeft;
      else if (!std::strcmp(v, "right")) m_placement = dxTabPlacement::kRight;
      else if (!std::strcmp(v, "bottom")) m_placement = dxTabPlacement::kBottom;
      return;
    case dxHash("tabOffset"): m_nTabOffset = NumberOf(v); return;
    case dxHash("tabHeight"): m_nTabHeight = std::clamp(NumberOf(v), 0, 4096); return;
    default: dxCompoundControl::OnAttribute(h, v);
  }
}

void dxTabControl::AddTab(dxTabItem* tab) {
  if (!tab) return;
  tab->m_pParent = this;
  dxSetOwner(tab, m_pOwner);
  // A page may be set on a tab before the tab is added, so the page gets the owner here too.
  if (dxElement* page = tab->GetPage()) dxSetOwner(page, m_pOwner);
  m_vecTabs.push_back(tab);
  Rebuild();
}

dxTabItem* dxTabControl::GetTab(int index) const {
  return index >= 0 && index < GetTabCount() ? m_vecTabs[index] : nullptr;
}

dxElement* dxTabControl::GetPage(int index) const {
  dxTabItem* tab = GetTab(index);
  return tab ? tab->GetPage() : nullptr;
}

void dxTabControl::ForEachChild(const std::function<void(dxElement*)>& visit) const {
  for (dxTabItem* tab : m_vecTabs) visit(tab);
  for (dxTabItem* tab : m_vecTabs)
    if (dxElement* page = tab->GetPage()) visit(page);
}

bool dxTabControl::ShowsChild(const dxElement* child) const {
  for (dxTabItem* tab : m_vecTabs)
    if (tab == child) return true;
  // An unselected tab's page belongs to the control but is not shown.
  return child == GetPage(m_nCurSel);
}

void dxTabControl::Rebuild() {
  m_vecChildren.clear();
  if (dxElement* page = GetPage(m_nCurSel)) m_vecChildren.push_back(page);
  m_vecChildren.insert(m_vecChildren.end(), m_vecTabs.begin(), m_vecTabs.end());
  // Whatever the trackers pointed at may have left the child list.
  m_pHover = nullptr;
  m_pPressed = nullptr;
}

RECT dxTabControl::StripRect() const {
  switch (m_placement) {
    // The strip is capped at the far edge, and right or bottom placements use the whole rectangle.
    case dxTabPlacement::kTop: return RECT{m_rc.left, m_rc.top, m_rc.right, std::min(m_rc.bottom, m_rc.top + m_nTabHeight)};
    case dxTabPlacement::kLeft: return RECT{m_rc.left, m_rc.top, std::min(m_rc.right, m_rc.left + m_nTabHeight), m_rc.bottom};
    default: return m_rc;
  }
}

RECT dxTabControl::PageRect() const {
  switch (m_placement) {
    case dxTabPlacement::kTop: return RECT{m_rc.left, std::min(m_rc.bottom, m_rc.top + m_nTabHeight), m_rc.right, m_rc.bottom};
    case dxTabPlacement::kLeft: return RECT{std::min(m_rc.right, m_rc.left + m_nTabHeight), m_rc.top, m_rc.right, m_rc.bottom};
    default: return m_rc;
  }
}

void dxTabControl::Arrange(unsigned flags, const RECT& rect) {
  m_rc = rect;
  // Pages of tabs not shown are not children: they join the window here.
  for (dxTabItem* tab : m_vecTabs)
    if (dxElement* page = tab->GetPage(); page && page->m_pOwner != m_pOwner) dxSetOwner(page, m_pOwner);
  if (m_nCurSel < 0 && !m_vecTabs.empty()) {
    // m_bArranging keeps this first selection from invalidating in the middle of layout.
    m_bArranging = true;
    SetCurSel(0);
    m_bArranging = false;
  }
  if (m_placement == dxTabPlacement::kTop) {
    int x = rect.left + m_nTabOffset;
    bool row_ended = false;
    for (dxTabItem* tab : m_vecTabs) {
      const int w = tab->m_nWidth;
      // Tabs go end to end from the offset, and the first that does not fit ends the row. With
      // right edge 300, offset 10 and three tabs 100 wide, the first two take 10..110 and
      // 110..210, and the third, needing up to 310, is hidden.
      if (row_ended || x + w > rect.right) {
        row_ended = true;
        tab->Arrange(flags, RECT{0, 0, 0, 0});  // past the end of the strip: not shown
        continue;
      }
      tab->Arrange(flags, RECT{x, rect.top, x + w, rect.top + m_nTabHeight});
      x += w;
    }
  } else if (m_placement == dxTabPlacement::kLeft) {
    int y = rect.top + m_nTabOffset;
    bool column_ended = false;
    for (dxTabItem* tab : m_vecTabs) {
      const int h = tab->m_nHeight;
      if (column_ended || y + h > rect.bottom) {
        column_ended = true;
        tab->Arrange(flags, RECT{0, 0, 0, 0});
        continue;
      }
      tab->Arrange(flags, RECT{rect.left, y, rect.left + m_nTabHeight, y + h});
      y += h;
    }
  } else {
    return;  // strips on the right or at the bottom have no arrangement
  }
  if (dxElement* page = GetPage(m_nCurSel)) page->Arrange(flags, PageRect());
}

bool dxTabControl::OnKey(unsigned key) {
  const bool side = m_placement == dxTabPlacement::kLeft || m_placement == dxTabPlacement::kRight;
  int step = 0;
  if (key == (side ? VK_UP : VK_LEFT)) step = -1;
  if (key == (side ? VK_DOWN : VK_RIGHT)) step = 1;
  if (step == 0 || m_vecTabs.empty()) return false;
  const int count = GetTabCount();
  // Selection wraps at both ends: with three tabs, -1 from tab 0 gives (0 - 1 + 3) % 3 = 2. With
  // nothing selected, the move counts from tab 0.
  SetCurSel(((m_nCurSel < 0 ? 0 : m_nCurSel) + step + count) % count);
  return true;
}

void dxTabControl::SetCurSel(int index) {
  // A selection out of range or already current does nothing and raises no event.
  if (index < 0 || index >= GetTabCount() || index == m_nCurSel) return;
  if (dxTabItem* old = GetTab(m_nCurSel)) old->m_bState &= ~DXS_CHECKED;
  m_nCurSel = index;
  m_vecTabs[index]->m_bState |= DXS_CHECKED;
  Rebuild();
  FireEvent(DXE_TAB_SELCHANGE);
  if (!m_bArranging) Invalidate(true);
}

void dxTabControl::Paint(HDC hdc, const RECT& clip) {
  if (m_pStyle) m_pStyle->DrawRect(hdc, StripRect(), m_bState);
  for (dxTabItem* tab : m_vecTabs)
    if (tab->IsVisible() && dxRectsMeet(tab->m_rc, clip)) tab->Paint(hdc, clip);
  dxElement* page = GetPage(m_nCurSel);
  if (!page || !page->IsVisible()) return;
  // The page paints only inside the control, which matters while it slides in from outside.
  dxClipScope scope(hdc, m_rc);
  page->Paint(hdc, clip);
}

void dxTabControl::OnInput(const dxInput& in) {
  if (in.code == DXI_LBUTTONDOWN) {
    for (int i = 0; i < GetTabCount(); ++i) {
      dxTabItem* tab = m_vecTabs[i];
      // Only the tab's own rectangle is tested; hidden and disabled tabs take no click.
      if (!tab->IsVisible() || tab->HasState(DXS_DISABLED) || !tab->dxElement::HitTest(in.x, in.y)) continue;
      const int old = m_nCurSel;
      SetCurSel(i);
      if (m_nCurSel != old && old >= 0 && m_placement == dxTabPlacement::kTop) SlideIn(i > old);
      break;
    }
  }
  // The input then goes on to the usual tracking, so the tabs see the press too.
  TrackInput(in, m_pOwner);
}


// A frame on a timer, never a sleep: the window keeps answering (the preview's per-frame
// messages among them) while a page slides in.
void dxTabControl::SlideIn(bool from_right) {
  // A slide still running is finished first: its page goes to its place and its timer is freed.
  EndSlide();
  const RECT final_rc = PageRect();
  const int width = final_rc.right - final_rc.left;
  if (!GetPage(m_nCurSel) || width <= 0 || !m_pOwner || !m_pOwner->m_hWnd) return;
  // The step starts at half the width plus five and halves each frame, so the page moves fast and
  // then slows.
  m_slide = Slide{(width + 10) / 2, 0, width, from_right};
  // If the first step already ended the slide, no timer is set.
  if (!StepSlide()) return;
  m_uSlideTimer = NextSlideTimer();
  Slides()[m_uSlideTimer] = this;
  SetTimer(m_pOwner->m_hWnd, m_uSlideTimer, static_cast<UINT>(std::max(1, m_nSlideFrameMs)),
           [](HWND, UINT, UINT_PTR id, DWORD) {
             auto it = Slides().find(id);
             if (it == Slides().end()) return;
             if (!it->second->StepSlide()) it->second->EndSlide();
           });
}

bool dxTabControl::StepSlide() {
  dxElement* page = GetPage(m_nCurSel);
  const RECT final_rc = PageRect();
  if (!m_slide || !page || !m_pOwner || !m_pOwner->m_hWnd) return false;
  Slide& s = *m_slide;
  // For width 100, steps of 55, 27, 13 and 6 leave the page 45, 18 and 5 pixels off its place, and
  // the fourth frame passes the width and puts it at rest.
  s.offset += s.step;
  if (s.offset >= s.width || s.step == 0) {
    page->Arrange(0, final_rc);
    InvalidateRect(m_pOwner->m_hWnd, &final_rc, FALSE);
    m_slide.reset();
    return false;
  }
  RECT at = final_rc;
  OffsetRect(&at, s.from_right ? s.width - s.offset : s.offset - s.width, 0);
  page->Arrange(0, at);
  InvalidateRect(m_pOwner->m_hWnd, &final_rc, FALSE);
  s.step /= 2;
  return true;
}

void dxTabControl::EndSlide() {
  if (m_uSlideTimer) {
    if (m_pOwner && m_pOwner->m_hWnd) KillTimer(m_pOwner->m_hWnd, m_uSlideTimer);
    Slides().erase(m_uSlideTimer);
    m_uSlideTimer = 0;
  }
  if (!m_slide) return;
  m_slide.reset();
  if (dxElement* page = GetPage(m_nCurSel)) page->Arrange(0, PageRect());
  if (m_pOwner && m_pOwner->m_hWnd) InvalidateRect(m_pOwner->m_hWnd, nullptr, FALSE);
}
