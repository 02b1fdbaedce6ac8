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
  if (HasState(DXS_CHECKED | DXS_PRESSED) && m_pStyle) color = RGB(255, 255, 255);
  HGDIOBJ old_font = SelectObject(hdc, GetDefaultFont());
  const COLORREF old_color = SetTextColor(hdc, color);
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  RECT r{m_rc.left + 10, m_rc.top, m_rc.right - 4, m_rc.bottom};
  DrawText(hdc, m_strText.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_color);
  if (old_font) SelectObject(hdc, old_font);
}

void dxComboListBox::Arrange(unsigned flags, const RECT& rect) {
  m_rc = rect;
  int y = rect.top;
  for (dxElement* item : m_vecChildren) {
    item->Arrange(flags, RECT{rect.left, y, rect.right, y + m_nItemHeight});
    y += m_nItemHeight;
  }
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
bool RegisterDroppedClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASS wc;
  if (GetClassInfo(nullptr, kDxDroppedClass, &wc)) return registered = true;
  wc = WNDCLASS{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &dxWindowImplRoot::SharedWindowProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kDxDroppedClass;
  registered = RegisterClass(&wc) != 0;
  return registered;
}
}  // namespace

dxComboDroppedWnd::~dxComboDroppedWnd() {
  // The list belongs to the combo box, not to the pop-up that showed it.
  m_vecChildren.clear();
  m_pHover = m_pPressed = nullptr;
}

void dxComboDroppedWnd::OnFinalMessage(HWND) {
  if (m_pCombo) m_pCombo->OnPopupGone(this);
  delete this;
}

// ---- dxComboBox ------------------------------------------------------------------------------

dxComboBox::dxComboBox() : m_pList(std::make_unique<dxComboListBox>()), m_wndEdit(this) {}

dxComboBox::~dxComboBox() {
  if (m_pPopup) {
    dxComboDroppedWnd* popup = m_pPopup;
    m_pPopup = nullptr;
    popup->m_pCombo = nullptr;
    if (popup->m_hWnd && IsWindow(popup->m_hWnd)) DestroyWindow(popup->m_hWnd);  // deletes it
  }
}

int dxComboBox::ItemHeight() const {
  auto* style = dynamic_cast<StyleBase*>(m_pStyle);
  return style && style->Props().itemHeight > 0 ? style->Props().itemHeight : 22;
}

void dxComboBox::OnAttribute(uint32_t h, const char* v) {
  if (dxApplyStateAttribute(this, h, v)) return;
  switch (h) {
    case dxHash("type"): m_bDropList = std::strcmp(v, "droplist") == 0; return;
    case kComboDropHeightHash:
    case dxHash("dropHeight"):  // the readable name beside the hashed one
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
      if (m_bDropped) return;
      m_bState |= DXS_PRESSED;
      Invalidate();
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
  const int list_h = m_nMaxDropHeight > 0 ? std::min(full, m_nMaxDropHeight) : full;
  POINT at{m_rc.left, m_rc.bottom};
  ClientToScreen(m_pOwner->m_hWnd, &at);
  const RECT r{at.x, at.y, at.x + (m_rc.right - m_rc.left), at.y + list_h + 4};

  if (!RegisterDroppedClass()) return false;
  auto* popup = new dxComboDroppedWnd(this);
  popup->m_pWndStyle = GetStyle("ComboDropped_Bkgnd");
  for (uint8_t& b : popup->m_border) b = 2;
  // Rounded like the frame it draws, so no corner of the window shows outside the frame.
  popup->m_roundCorner[0] = popup->m_roundCorner[1] = 12;
  DWORD ex = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if (auto* bk = dynamic_cast<StyleBase*>(popup->m_pWndStyle); bk && bk->Props().layered) ex |= WS_EX_LAYERED;
  if (!popup->Create(m_pOwner->m_hWnd, kDxDroppedClass, "", r, WS_POPUP, ex)) {
    delete popup;
    return false;
  }
  m_pPopup = popup;
  // The list and its items now live in the pop-up.
  popup->AddRootChild(m_pList.get());
  for (dxElement* item : m_pList->m_vecChildren) item->m_bState &= ~(DXS_HOVER | DXS_PRESSED);
  if (dxComboListItem* sel = m_pList->Item(m_nCurSel)) sel->m_bState |= DXS_CHECKED;
  popup->SetOwnerControl(this, &m_bDropped);
  popup->ShowDropped(POINT{r.left, r.top});
  SetFocus(popup->m_hWnd);
  return true;
}

bool dxComboBox::OnKey(unsigned key) {
  if (HasState(DXS_DISABLED)) return false;
  switch (key) {
    case VK_UP:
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
  if (m_pPopup && m_pPopup->m_hWnd) PostMessage(m_pPopup->m_hWnd, WM_CLOSE, 0, 0);
}

void dxComboBox::OnPopupGone(dxComboDroppedWnd* popup) {
  if (m_pPopup != popup) return;
  m_pPopup = nullptr;
  m_bDropped = false;
  m_pList->m_pHover = m_pList->m_pPressed = nullptr;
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
  return m_pList->Count() - 1;
}

int dxComboBox::InsertItem(int index, const std::string& text) {
  if (index < 0 || index > m_pList->Count()) index = m_pList->Count();
  const int at = AddItem(text);
  auto& v = m_pList->m_vecChildren;
  std::rotate(v.begin() + index, v.begin() + at, v.end());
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
  m_nCurSel = -1;
  m_strText.clear();
  Invalidate();
  return true;
}

void dxComboBox::ResetContent() {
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
  for (int i = 0; i < m_pList->Count(); ++i)
    if (m_pList->Item(i)->m_strText == text) {
      SetCurSel(i);
      return i;
    }
  return -1;
}

uint32_t dxComboBox::GetItemValue(int index) const {
  dxComboListItem* item = m_pList->Item(index);
  return item ? item->m_uValue : 0;
}

