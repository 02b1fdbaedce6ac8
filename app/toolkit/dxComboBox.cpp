/*
 * Implements a drop-down list. The combo box owns a scrolling list of items and, when opened,
 * moves that list into a top-most pop-up window placed above or below it. A click on an item, or
 * Enter in the pop-up, reaches OnPick, which selects the item, raises DXE_COMBO_SELCHANGE and
 * posts a close. When the pop-up window ends, it reports to the combo through OnPopupGone, which
 * takes the list back, and then deletes itself. Items are kept as the list's children, so item
 * indexes are child positions.
 */
#include "app/toolkit/dxComboBox.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxButton.h"

using namespace platform;

// ---- items and the list ----------------------------------------------------------------------

void dxComboListItem::OnInput(const dxInput& in) {
  if (TrackHover(in)) return;
  // IndexOf gives -1 for an item not in the list; OnPick then changes nothing but still closes the
  // pop-up.
  if (TrackPress(in) && m_pCombo)
    if (auto* list = dynamic_cast<dxComboListBox*>(m_pParent)) m_pCombo->OnPick(list->IndexOf(this));
}

void dxComboListItem::Paint(HDC hdc, const RECT& clip) {
  dxControl::Paint(hdc, clip);  // the item style (hover, pressed, selected)
  if (m_strText.empty()) return;
  COLORREF color = RGB(0, 0, 0);
  if (m_pCombo)
    if (auto* style = dynamic_cast<StyleBase*>(m_pCombo->m_pStyle); style && style->Props().hasTextColor)
      color = style->Props().textColor;
  // Selected or pressed items with a style draw white text. Otherwise the combo's style colour is
  // used, or black.
  if (HasState(DXS_CHECKED | DXS_PRESSED) && m_pStyle) color = RGB(255, 255, 255);
  HGDIOBJ old_font = SelectObject(hdc, GetDefaultFont());
  const COLORREF old_color = SetTextColor(hdc, color);
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  // The text is indented 10 px from the item's left edge.
  RECT r{m_rc.left + 10, m_rc.top, m_rc.right - 4, m_rc.bottom};
  DrawText(hdc, m_strText.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_color);
  if (old_font) SelectObject(hdc, old_font);
}

namespace {
constexpr int kWheelItems = 3;      // items a wheel notch scrolls
constexpr int kScrollMarkWidth = 4;  // the bar that shows where the view is
}  // namespace

void dxComboListBox::Arrange(unsigned flags, const RECT& rect) {
  m_rc = rect;
  // Re-clamped on every arrange because the item count or the height may have changed since the
  // last scroll.
  m_nScroll = std::clamp(m_nScroll, 0, MaxScroll());
  // Only what a scroll mark leaves is the items' width.
  const int right = MaxScroll() > 0 ? rect.right - kScrollMarkWidth - 2 : rect.right;
  // Items are stacked from the top, less the scroll. Example: with items 22 high and a scroll of
  // 30, the first item starts 30 px above the list's top.
  int y = rect.top - m_nScroll;
  for (dxElement* item : m_vecChildren) {
    item->Arrange(flags, RECT{rect.left, y, right, y + m_nItemHeight});
    y += m_nItemHeight;
  }
}

int dxComboListBox::MaxScroll() const {
  // Example: 10 items of 22 px in a 154 px list give 220 - 154 = 66; a list that fits gives 0.
  return std::max(0, Count() * m_nItemHeight - static_cast<int>(m_rc.bottom - m_rc.top));
}

void dxComboListBox::ScrollTo(int pixels) {
  pixels = std::clamp(pixels, 0, MaxScroll());
  if (pixels == m_nScroll) return;
  m_nScroll = pixels;
  // Re-arranging moves the items to the new offset.
  Arrange(0, m_rc);
  Invalidate(false);
}

void dxComboListBox::EnsureVisible(int index) {
  if (index < 0 || index >= Count()) return;
  const int top = index * m_nItemHeight, height = m_rc.bottom - m_rc.top;
  // Example: item 8 at 22 px in a 154 px view with scroll 0: its bottom 198 is past 154, so it
  // scrolls to 198 - 154 = 44.
  if (top < m_nScroll) ScrollTo(top);
  else if (top + m_nItemHeight > m_nScroll + height) ScrollTo(top + m_nItemHeight - height);
}

void dxComboListBox::SetHot(int index) {
  if (Count() == 0) return;
  // Out-of-range indexes are clamped, so the keyboard's -1 or a position past the end lands on the
  // first or last item.
  index = std::clamp(index, 0, Count() - 1);
  // Item returns null for -1, the state before anything is hot.
  if (dxComboListItem* old = Item(m_nHot)) {
    old->m_bState &= ~DXS_HOVER;
    old->Invalidate(false);
  }
  m_nHot = index;
  EnsureVisible(index);
  if (dxComboListItem* now = Item(m_nHot)) {
    now->m_bState |= DXS_HOVER;
    now->Invalidate(false);
  }
}

void dxComboListBox::OnInput(const dxInput& in) {
  if (in.code == DXI_WHEEL) {
    // A notch down (negative delta) shows the items further down.
    ScrollTo(m_nScroll - in.extra * kWheelItems * m_nItemHeight / WHEEL_DELTA);
    // The item under the pointer is another one now.
    dxInput move = in;
    move.code = DXI_MOVE;
    // The pointer itself has not moved, so a synthetic move re-targets hover to the item now under
    // it.
    TrackInput(move, m_pOwner);
    return;
  }
  TrackInput(in, m_pOwner);
}

void dxComboListBox::Paint(HDC hdc, const RECT& clip) {
  RECT area;
  if (!IntersectRect(&area, &m_rc, &clip)) return;
  // Items scrolled half out must not draw over the pop-up's frame.
  HRGN region = CreateRectRgnIndirect(&area);
  SelectClipRgn(hdc, region);
  dxCompoundControl::Paint(hdc, area);
  const int max = MaxScroll(), height = m_rc.bottom - m_rc.top;
  if (max > 0 && height > 0) {
    // Example: height 154 and max 66 give content 220 and a mark 23716 / 220 = 107 px high (at
    // least 24), whose top moves through 47 px as the scroll goes from 0 to 66.
    const int content = max + height;
    const int mark_h = std::max(24, height * height / content);
    const int mark_top = m_rc.top + (height - mark_h) * m_nScroll / max;
    const RECT mark{m_rc.right - kScrollMarkWidth - 1, mark_top, m_rc.right - 1, mark_top + mark_h};
    HBRUSH brush = CreateSolidBrush(RGB(0x8A, 0x90, 0x99));
    HGDIOBJ old_brush = SelectObject(hdc, brush);
    HGDIOBJ old_pen = SelectObject(hdc, GetStockObject(NULL_PEN));
    RoundRect(hdc, mark.left, mark.top, mark.right, mark.bottom, kScrollMarkWidth, kScrollMarkWidth);
    SelectObject(hdc, old_pen);
    SelectObject(hdc, old_brush);
    DeleteObject(brush);
  }
  // The clip is reset to the paint clip rectangle that was passed in.
  HRGN outer = CreateRectRgnIndirect(&clip);
  SelectClipRgn(hdc, outer);
  DeleteObject(outer);
  DeleteObject(region);
}

int dxComboListBox::IndexOf(const dxElement* item) const {
  auto it = std::find(m_vecChildren.begin(), m_vecChildren.end(), item);
  return it == m_vecChildren.end() ? -1 : static_cast<int>(it - m_vecChildren.begin());
}

dxComboListItem* dxComboListBox::Item(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return static_cast<dxComboListItem*>(m_vecChildren[static_cast<size_t>(index)]);
}

// ---- the pop-up ------------------------------------------------------------------------------

namespace {
// Drop-down pop-ups have a class of their own, registered once like the toolkit's windows.
}  // namespace

dxComboDroppedWnd::~dxComboDroppedWnd() {
  // The list belongs to the combo box, not to the pop-up that showed it.
  m_vecChildren.clear();
  // Hover and pressed pointed into the list, which now lives on.
  m_pHover = m_pPressed = nullptr;
}

bool dxComboDroppedWnd::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (message == WM_KEYDOWN && m_pCombo && !m_vecChildren.empty()) {
    auto* list = static_cast<dxComboListBox*>(m_vecChildren[0]);
    // A page is the number of whole items visible, at least one.
    const int page = std::max(1, static_cast<int>(list->m_rc.bottom - list->m_rc.top) / std::max(1, list->m_nItemHeight));
    // With nothing hot, keys start from the selection; with no selection either, Down lands on
    // item 0.
    const int hot = list->Hot() >= 0 ? list->Hot() : m_pCombo->GetCurSel();
    bool used = true;
    switch (wparam) {
      case VK_UP: list->SetHot(hot < 0 ? 0 : hot - 1); break;
      case VK_DOWN: list->SetHot(hot + 1); break;
      case VK_PRIOR: list->SetHot(hot - page); break;
      case VK_NEXT: list->SetHot(hot + page); break;
      case VK_HOME: list->SetHot(0); break;
      case VK_END: list->SetHot(list->Count() - 1); break;
      case VK_RETURN:
        if (list->Hot() >= 0) m_pCombo->OnPick(list->Hot());
        else PostMessage(m_hWnd, WM_CLOSE, 0, 0);
        break;
      default: used = false;
    }
    if (used) {
      result = 0;
      return true;
    }
  }
  // Unused keys and all other messages go to the dropped-window base.
  return dxDroppedWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
}

void dxComboDroppedWnd::OnFinalMessage(HWND) {
  // The back-pointer is null when the combo box went first.
  if (m_pCombo) m_pCombo->OnPopupGone(this);
  delete this;
}

// ---- dxComboBox ------------------------------------------------------------------------------

dxComboBox::dxComboBox() : m_pList(std::make_unique<dxComboListBox>()), m_wndEdit(this) {}

dxComboBox::~dxComboBox() {
  if (m_pPopup) {
    dxComboDroppedWnd* popup = m_pPopup;
    m_pPopup = nullptr;
    // Detaching first keeps OnFinalMessage, which runs during DestroyWindow, from calling into
    // this combo box as it is destroyed.
    popup->m_pCombo = nullptr;
    if (popup->m_hWnd && IsWindow(popup->m_hWnd)) DestroyWindow(popup->m_hWnd);  // deletes it
  }
}

HWND dxComboBox::PopupWindow() const { return m_pPopup ? m_pPopup->m_hWnd : nullptr; }

int dxComboBox::ItemHeight() const {
  auto* style = dynamic_cast<StyleBase*>(m_pStyle);
  // Defaults to 22 px when the style sets no positive item height.
  return style && style->Props().itemHeight > 0 ? style->Props().itemHeight : 22;
}

void dxComboBox::OnAttribute(uint32_t h, const char* v) {
  if (dxApplyStateAttribute(this, h, v)) return;
  switch (h) {
    case dxHash("type"): m_bDropList = std::strcmp(v, "droplist") == 0; return;
    case kComboDropHeightHash:
    case dxHash("dropHeight"):  // the readable name beside the hashed one
      // A non-number reads as 0, which means no limit on the drop height.
      m_nMaxDropHeight = std::clamp(std::atoi(v), 0, 32767); return;
    case dxHash("text"): m_strText = v; return;  // the shown text before any item is chosen
    default: dxControl::OnAttribute(h, v);
  }
}

void dxComboBox::Reset() {
  dxControl::Reset();
  m_bDropList = false;
  m_nMaxDropHeight = 0;
}

void dxComboBox::OnInput(const dxInput& in) {
  if (HasState(DXS_DISABLED)) return;
  if (TrackHover(in)) return;
  switch (in.code) {
    case DXI_LBUTTONDOWN:
    case DXI_LBUTTONDBLCLK:
      // No second pop-up while one is open.
      if (m_bDropped) return;
      m_bState |= DXS_PRESSED;
      Invalidate();
      // A droplist-type combo does not open on a click.
      if (!m_bDropList) DropDown();
      return;
    case DXI_LBUTTONUP:
      m_bState &= ~DXS_PRESSED;
      Invalidate();
      return;
    default:
      return;
  }
}

bool dxComboBox::DropDown() {
  if (m_bDropped || m_pPopup || !m_pOwner || !m_pOwner->m_hWnd) return false;
  const int item_h = ItemHeight();
  m_pList->m_nItemHeight = item_h;
  const int full = item_h * m_pList->Count();
  // Example: 10 items of 22 px with a limit of 100 give min(220, 100) = 100.
  int list_h = m_nMaxDropHeight > 0 ? std::min(full, m_nMaxDropHeight) : full;
  POINT at{m_rc.left, m_rc.bottom};
  ClientToScreen(m_pOwner->m_hWnd, &at);
  // The pop-up stays on the screen: below the combo while a few items fit there, else above
  // it where there is more room, and the list scrolls for the rest.
  RECT work{0, 0, 0, 0};
  MONITORINFO info;
  if (GetMonitorInfo(MonitorFromWindow(m_pOwner->m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
  else SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  if (work.bottom > work.top) {
    const int below = work.bottom - at.y - 4;
    const int above = at.y - (m_rc.bottom - m_rc.top) - work.top - 4;
    const int few = std::min(full, 3 * item_h);
    // Example: work area bottom 1080, at.y 1000: below = 76 and few = 66. Below is not under few,
    // so the list stays below, gets min(220, 76) = 76 and is cut to whole items, 66.
    if (list_h > below && below < few && above > below) {
      list_h = std::min(list_h, above);
      at.y -= (m_rc.bottom - m_rc.top) + list_h + 4;
    } else {
      list_h = std::min(list_h, std::max(below, item_h));
    }
    // Whole items only: a half item at the edge looks like a mistake.
    if (list_h < full) list_h = std::max(item_h, list_h / item_h * item_h);
  }
  // The height adds 4 px for the two-pixel border set on each side below.
  const RECT r{at.x, at.y, at.x + (m_rc.right - m_rc.left), at.y + list_h + 4};

  auto* popup = new dxComboDroppedWnd(this);
  popup->m_pWndStyle = GetStyle("ComboDropped_Bkgnd");
  for (uint8_t& b : popup->m_border) b = 2;
  // Rounded like the frame it draws, so no corner of the window shows outside the frame.
  popup->m_roundCorner[0] = popup->m_roundCorner[1] = 12;
  DWORD ex = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if (auto* bk = dynamic_cast<StyleBase*>(popup->m_pWndStyle); bk && bk->Props().layered) ex |= WS_EX_LAYERED;
  // If creation fails, the pop-up is deleted and the combo box stays closed.
  if (!popup->Create(m_pOwner->m_hWnd, kDxDroppedClass, "", r, WS_POPUP, ex)) {
    delete popup;
    return false;
  }
  m_pPopup = popup;
  // The list and its items now live in the pop-up.
  popup->AddRootChild(m_pList.get());
  // Clears hover and pressed looks left over from the last time the list was open.
  for (dxElement* item : m_pList->m_vecChildren) item->m_bState &= ~(DXS_HOVER | DXS_PRESSED);
  if (dxComboListItem* sel = m_pList->Item(m_nCurSel)) sel->m_bState |= DXS_CHECKED;
  // Opens on the chosen item, wherever it is in a long list.
  RECT client;
  GetClientRect(popup->m_hWnd, &client);
  popup->ArrangeWindow(0, client);
  // Starts from the top, then scrolls only as far as the selected item needs.
  m_pList->ScrollTo(0);
  m_pList->EnsureVisible(m_nCurSel);
  popup->SetOwnerControl(this, &m_bDropped);
  popup->ShowDropped(POINT{r.left, r.top});
  SetFocus(popup->m_hWnd);
  return true;
}

bool dxComboBox::OnKey(unsigned key) {
  if (HasState(DXS_DISABLED)) return false;
  switch (key) {
    case VK_UP:
      // Up and Down change the selection without opening the list, and raise the event through
      // OnPick.
      if (m_nCurSel > 0) OnPick(m_nCurSel - 1);
      return true;
    case VK_DOWN:
      if (m_nCurSel + 1 < GetCount()) OnPick(m_nCurSel + 1);
      return true;
    case VK_SPACE:
    case VK_RETURN:
      if (!m_bDropList) DropDown();
      return true;
    default:
      return false;
  }
}

void dxComboBox::OnPick(int index) {
  if (index >= 0 && index != m_nCurSel) {
    SetCurSel(index);
    FireEvent(DXE_COMBO_SELCHANGE);
  }
  // The close is posted, so the item's input handling finishes before the pop-up goes.
  if (m_pPopup && m_pPopup->m_hWnd) PostMessage(m_pPopup->m_hWnd, WM_CLOSE, 0, 0);
}

void dxComboBox::OnPopupGone(dxComboDroppedWnd* popup) {
  // A report from a pop-up that is no longer current is ignored.
  if (m_pPopup != popup) return;
  m_pPopup = nullptr;
  m_bDropped = false;
  m_pList->m_pHover = m_pList->m_pPressed = nullptr;
  // The list is returned to the combo box's owner and detached from the pop-up's root.
  dxSetOwner(m_pList.get(), m_pOwner);
  m_pList->m_pParent = nullptr;
  m_bState &= ~DXS_PRESSED;
  Invalidate();
}

int dxComboBox::AddItem(const std::string& text, uint32_t value) {
  auto* item = new dxComboListItem;
  item->m_strText = text;
  item->m_uValue = value;
  item->m_pCombo = this;
  item->m_pStyle = GetStyle("listitem");
  m_pList->AddChild(item);
  // A new item always goes at the end, so its index is the last one.
  return m_pList->Count() - 1;
}

int dxComboBox::InsertItem(int index, const std::string& text) {
  if (index < 0 || index > m_pList->Count()) index = m_pList->Count();
  const int at = AddItem(text);
  auto& v = m_pList->m_vecChildren;
  // Example: [A,B,C] and inserting X at 1: appending gives [A,B,C,X], and rotating gives
  // [A,X,B,C].
  std::rotate(v.begin() + index, v.begin() + at, v.end());
  // A selection at or after the insert point moves down one; no selection (-1) stays.
  if (m_nCurSel >= index) ++m_nCurSel;
  return index;
}

bool dxComboBox::DeleteItem(int index) {
  if (index < 0 || index >= m_pList->Count()) return false;
  auto& v = m_pList->m_vecChildren;
  dxElement* item = v[static_cast<size_t>(index)];
  m_pList->ForgetElement(item);
  v.erase(v.begin() + index);
  delete item;
  // Deleting any item, not only the selected one, clears the selection and the shown text.
  m_nCurSel = -1;
  m_strText.clear();
  Invalidate();
  return true;
}

void dxComboBox::ResetContent() {
  // Items are deleted directly, without ForgetElement.
  for (dxElement* item : m_pList->m_vecChildren) delete item;
  m_pList->m_vecChildren.clear();
  m_pList->m_pHover = m_pList->m_pPressed = nullptr;
  m_nCurSel = -1;
  m_strText.clear();
  Invalidate();
}

void dxComboBox::SetCurSel(int index) {
  if (dxComboListItem* old = m_pList->Item(m_nCurSel)) old->m_bState &= ~DXS_CHECKED;
  dxComboListItem* item = m_pList->Item(index);
  // An out-of-range index, including -1, clears the selection and the shown text.
  if (!item) {
    m_nCurSel = -1;
    m_strText.clear();
  } else {
    m_nCurSel = index;
    m_strText = item->m_strText;
    item->m_bState |= DXS_CHECKED;
  }
  Invalidate();
}

int dxComboBox::SelectString(const std::string& text) {
  // Selects the first match; with none, the selection is left as it was.
  for (int i = 0; i < m_pList->Count(); ++i)
    if (m_pList->Item(i)->m_strText == text) {
      SetCurSel(i);
      return i;
    }
  return -1;
}

uint32_t dxComboBox::GetItemValue(int index) const {
  dxComboListItem* item = m_pList->Item(index);
  // A bad index gives 0, the same as an item whose value is 0.
  return item ? item->m_uValue : 0;
}

