/*
 * Builds and runs the popup menu. LoadMenu reads the named layout entry, parses it as XML and adds
 * one item per MenuItem element under the root. Popup applies the menu style to the items, sizes
 * and places a window from them, and opens it. A release over an item, or losing the focus, posts
 * WM_CLOSE. Items() creates the stack panel in slot 0 on first use, and every path that touches
 * items goes through it.
 */
#include "app/toolkit/dxMenu.h"

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"

using namespace platform;
using XmlNode = rapidxml::xml_node<char>;

namespace {

// Null when there is no resource manager, so Popup then keeps the default heights, borders and
// flags.
Style* MenuStyle() {
  CRescManager* m = CRescManager::Instance();
  return m ? m->DefaultStyle("menu") : nullptr;
}

// Names are compared by dxHash, not character by character; the first match wins, and nullptr
// means the attribute is absent.
const char* AttributeOf(const XmlNode* n, const char* name) {
  for (auto* a = n->first_attribute(); a; a = a->next_attribute())
    if (dxHash(a->name()) == dxHash(name)) return a->value();
  return nullptr;
}

}  // namespace

void dxMenuItem::OnInput(const dxInput& in) {
  // A true result from TrackHover ends handling here, before press tracking and the click check.
  if (TrackHover(in)) return;
  TrackPress(in);
  // A menu takes a release over an item as its choice even when the press began elsewhere.
  if (in.code == DXI_LBUTTONUP && dxElement::HitTest(in.x, in.y))
    if (auto* menu = dynamic_cast<dxMenu*>(m_pOwner)) menu->OnItemClicked(this);
}

dxStackPanel* dxMenu::Items() {
  // The static_cast below relies on slot 0 always holding this panel.
  if (m_vecChildren.empty()) AddRootChild(new dxStackPanel);
  return static_cast<dxStackPanel*>(m_vecChildren[0]);
}

void dxMenu::AddItem(int id, const std::string& text) { Items()->AddChild(new dxMenuItem(id, text)); }

bool dxMenu::LoadMenu(const char* name) {
  // Names over 252 characters are refused before the "Window/" path is built.
  if (!name || std::strlen(name) > 252) return false;
  size_t size = 0;
  const char* data = GetEntryData((std::string("Window/") + name).c_str(), &size);
  if (!data) return false;
  // rapidxml parses in place, writing into its buffer and needing a terminating zero, so a private
  // copy is parsed; the entry data can then be released at once.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  if (CRescManager* m = CRescManager::Instance()) m->ReleaseEntryData();
  rapidxml::xml_document<char> doc;
  try {
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  const XmlNode* root = doc.first_node();
  while (root && root->type() != rapidxml::node_element) root = root->next_sibling();
  // The root must be the first element node and be named Menu.
  if (!root || dxHash(root->name()) != dxHash("Menu")) return false;
  // Makes the panel even when the layout has no MenuItem.
  Items();
  for (const XmlNode* n = root->first_node(); n; n = n->next_sibling()) {
    if (n->type() != rapidxml::node_element || dxHash(n->name()) != dxHash("MenuItem")) continue;
    int id = 0;
    // A missing id leaves the command 0.
    if (const char* v = AttributeOf(n, "id")) ParseSkinNumbers(v, &id, 1);
    const char* label = AttributeOf(n, "text");
    AddItem(id, label ? label : "");
  }
  return true;
}

bool dxMenu::Popup(int x, int y, HWND parent) {
  m_hParent = parent;
  auto* style = dynamic_cast<StyleBase*>(MenuStyle());
  m_pWndStyle = style;
  const StyleProps* p = style ? &style->Props() : nullptr;
  // Null leaves each item's own style in place.
  Style* item_style = p && !p->style.empty() ? GetStyle(p->style.c_str()) : nullptr;
  int items_height = 0;
  for (dxElement* e : Items()->Children()) {
    if (p && p->itemHeight > 0) e->m_nHeight = p->itemHeight;
    if (item_style) e->m_pStyle = item_style;
    // Only visible items add to the window height; a style's itemHeight replaces each item's
    // default 22.
    if (e->IsVisible()) items_height += e->m_nHeight;
  }
  if (p) {
    for (int i = 0; i < 4; ++i) m_border[i] = p->border[i];
    if (p->layered) m_dwWndFlags |= DXW_LAYERED | DXW_SHADOW;  // painted as one picture with alpha
  }
  // For example, three visible items of 22 with borders [1] = 2 and [3] = 2 give 66 + 4 = 70.
  const int height = items_height + m_border[1] + m_border[3];
  RECT work{0, 0, 0, 0};
  MONITORINFO info;
  // Uses the work area of the monitor nearest the point, or the primary work area if that fails.
  if (GetMonitorInfo(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &info))
    work = info.rcWork;
  else
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // With x = 1900 and work.right = 1920, 1900 + 168 passes the edge, so x becomes 1732.
  if (x + kWidth > work.right) x -= kWidth;
  if (y + height > work.bottom) y -= height;
  // A pop-up of its own (not a child of the parent, which would clip it), kept above the rest.
  const DWORD ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | ((m_dwWndFlags & DXW_LAYERED) ? WS_EX_LAYERED : 0);
  if (!Create(parent, nullptr, "", RECT{x, y, x + kWidth, y + height}, WS_POPUP | WS_VISIBLE, ex_style)) {
    // The caller must not touch the object after a false return.
    delete this;
    return false;
  }
  // Taking the focus lets a later WM_KILLFOCUS close the menu.
  SetFocus(m_hWnd);
  InvalidateRect(m_hWnd, nullptr, FALSE);
  return true;
}

void dxMenu::OnItemClicked(const dxMenuItem* item) {
  // Posting defers both messages, so the window, and with it this object, is not destroyed while
  // the item's input handler is still running.
  if (m_hParent) PostMessage(m_hParent, WM_COMMAND, static_cast<WPARAM>(item->m_nCommand), 0);
  if (m_hWnd) PostMessage(m_hWnd, WM_CLOSE, 0, 0);
}

bool dxMenu::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // wparam is the window that gains the focus.
  if (message == WM_KILLFOCUS && reinterpret_cast<HWND>(wparam) != m_hWnd) PostMessage(m_hWnd, WM_CLOSE, 0, 0);
  if (message == WM_LBUTTONDOWN) {
    // A menu is not dragged around: the button-down only goes to the items.
    RouteMouse(DXI_LBUTTONDOWN, lparam, 0);
    // Returning true keeps the base handler from seeing the button-down.
    result = 0;
    return true;
  }
  return dxWindowImplBase::ProcessWindowMessage(message, wparam, lparam, result);
}
