/*
 * List boxes and grid lists. A dxListBox holds a body, added when it is built, that owns the
 * items, and a scroll bar added on its first Arrange. Arrange sizes the body, lets it lay out its
 * items at the bar's position, and feeds the content height back into the bar's range. The body
 * paints the list style, then each laid-out item through the item's own Paint or the list's
 * DrawItem. Pointer and keys move the selection, kept as the index m_nCurSel and mirrored by that
 * item's DXS_CHECKED bit. Item edits relayout through Relayout, which BeginUpdate and EndUpdate
 * can batch.
 */
#include "app/toolkit/dxList.h"

#include <algorithm>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxClip.h"
#include "app/toolkit/dxWindow.h"

using namespace platform;

namespace {

constexpr int kScrollBarWidth = 20;
// A notch is WHEEL_DELTA (120), so one notch scrolls 84 px.
constexpr int kWheelStep = 84;  // pixels per wheel notch
constexpr int kEmptyTextTop = 42;
constexpr COLORREF kEmptyTextColor = RGB(160, 160, 160);
constexpr COLORREF kHighlight = RGB(121, 168, 255);
constexpr int kItemTextIndent = 11;
constexpr int kGridTextBand = 22;

// An item finds its list through the body that is its parent; an item outside a body gives
// nullptr.
dxListBox* ListOf(const dxElement* item) {
  auto* body = item ? dynamic_cast<dxListBoxBody*>(item->m_pParent) : nullptr;
  return body ? body->m_pList : nullptr;
}

// The colour item text takes from the list's style (the checked colour for the selection).
COLORREF ItemTextColor(const dxListBox* list, const dxElement* item, COLORREF fallback) {
  StyleBase* style = list ? list->ListStyle() : nullptr;
  if (!style) return fallback;
  const StyleProps& p = style->Props();
  // The selection takes checkedTextColor only when it is non-zero; a style with no text colour
  // gives the caller's fallback.
  if (item->HasState(DXS_CHECKED) && p.checkedTextColor) return p.checkedTextColor;
  return p.hasTextColor ? p.textColor : fallback;
}

void DrawOneLine(HDC hdc, const std::string& text, RECT rect, COLORREF color, UINT align) {
  if (text.empty()) return;
  const COLORREF old = SetTextColor(hdc, color);
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  DrawText(hdc, text.c_str(), -1, &rect, align | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old);
}

void Fill(HDC hdc, const RECT& r, COLORREF c) {
  HBRUSH brush = CreateSolidBrush(c);
  FillRect(hdc, &r, brush);
  DeleteObject(brush);
}

int FirstNumber(const char* v) {
  int n = 0;
  ParseSkinNumbers(v, &n, 1);
  return n;
}

}  // namespace

// ---- items ---------------------------------------------------------------------------------

void dxListBoxItem::OnInput(const dxInput& in) {
  // Enter and leave set the hover look; every other input goes to TrackPress for the pressed look.
  // The list, not the item, changes the selection.
  if (!TrackHover(in)) TrackPress(in);
}

void dxListBoxItem::Paint(HDC hdc, const RECT&) {
  const dxListBox* list = ListOf(this);
  // When the list style names an item style, the body has already drawn the item's background with
  // it, so only the text is drawn here; otherwise the item fills its own white or highlighted row.
  const bool styled = list && list->ListStyle() && !list->ListStyle()->Props().style.empty();
  RECT text = m_rc;
  text.left += kItemTextIndent;
  if (styled) {
    DrawOneLine(hdc, m_strText, text, ItemTextColor(list, this, RGB(0, 0, 0)), DT_LEFT | DT_VCENTER);
    return;
  }
  const bool lit = HasState(DXS_HOVER) || HasState(DXS_PRESSED);
  Fill(hdc, m_rc, lit ? kHighlight : RGB(255, 255, 255));
  DrawOneLine(hdc, m_strText, text, lit ? RGB(255, 255, 255) : RGB(0, 0, 0), DT_LEFT | DT_VCENTER);
}

void dxListCtrlItem::Paint(HDC hdc, const RECT&) {
  // The grid list has set the text colour from its style before drawing its items.
  RECT band{m_rc.left, m_rc.bottom - kGridTextBand, m_rc.right, m_rc.bottom};
  const dxListBox* list = ListOf(this);
  const COLORREF color = HasState(DXS_CHECKED) ? ItemTextColor(list, this, GetTextColor(hdc)) : GetTextColor(hdc);
  DrawOneLine(hdc, m_strText, band, color, DT_CENTER | DT_VCENTER);
}

// ---- bodies --------------------------------------------------------------------------------

dxListBoxItem* dxListBoxBody::ItemAt(int x, int y) const {
  // Points outside the body hit nothing, including items scrolled past its edges.
  if (x < m_rc.left || x >= m_rc.right || y < m_rc.top || y >= m_rc.bottom) return nullptr;
  // Rows are laid out with rising tops, so the scan stops at the first row below the point; grid
  // cells wrap, so every laid-out cell is tried.
  const bool rows = dynamic_cast<const dxListCtrlBody*>(this) == nullptr;
  for (size_t i = m_nFirstLaid; i < m_nLastLaid && i < m_vecChildren.size(); ++i) {
    dxElement* e = m_vecChildren[i];
    if (!e->IsVisible()) continue;
    if (rows && e->m_rc.top > y) break;  // rows run downwards
    if (e->HitTest(x, y)) return static_cast<dxListBoxItem*>(e);
  }
  return nullptr;
}

dxElement* dxListBoxBody::HitTest(int x, int y) {
  // Inside the body an item under the point wins; gaps and empty space hit the body itself.
  if (!dxElement::HitTest(x, y)) return nullptr;
  if (dxListBoxItem* item = ItemAt(x, y)) return item;
  return this;
}

int dxListBoxBody::LayoutItems(int scroll) {
  const size_t count = m_vecChildren.size();
  const bool measured = m_pList && m_pList->m_bOwnerMeasure;
  const bool all_shown = std::all_of(m_vecChildren.begin(), m_vecChildren.end(), [](dxElement* e) { return e->IsVisible(); });
  // The fast path needs no owner measuring, every item visible and a positive fixed height. Only
  // rows that meet the body get new rectangles, which is why painting and hit testing walk only
  // the laid-out range. Example: height 20, scroll 50, body 100 tall, 30 items: rows 2 up to 8,
  // row 2's top 10 px above the body.
  if (!measured && all_shown && m_nItemHeight > 0) {
    // Rows of one height: only those that meet the body are placed.
    const int h = m_nItemHeight;
    const long long total = static_cast<long long>(count) * h;
    const size_t first = std::min(count, static_cast<size_t>(std::max(0, scroll) / h));
    const size_t last = std::min(count, static_cast<size_t>((std::max(0, scroll) + (m_rc.bottom - m_rc.top)) / h + 1));
    for (size_t i = first; i < last; ++i) {
      const int top = m_rc.top - scroll + static_cast<int>(i) * h;
      m_vecChildren[i]->m_rc = RECT{m_rc.left, top, m_rc.right, top + h};
    }
    m_nFirstLaid = first;
    m_nLastLaid = last;
    // The content height is capped at 2^30 so it fits an int.
    return static_cast<int>(std::min<long long>(total, 1 << 30));
  }
  // Here every visible item is placed one below the other. With owner measuring each item is asked
  // with the default height, its state and value, and a negative answer counts as 0. Hidden items
  // keep their old rectangles and add no height.
  int y = m_rc.top - scroll, total = 0;
  for (dxElement* e : m_vecChildren) {
    if (!e->IsVisible()) continue;
    int h = m_nItemHeight;
    if (measured) {
      auto* item = static_cast<dxListBoxItem*>(e);
      dxMeasureItem measure{h, item->m_bState, item->m_uValue};
      m_pList->MeasureItem(measure);
      h = std::max(0, measure.height);
    }
    e->m_rc = RECT{m_rc.left, y, m_rc.right, y + h};
    y += h;
    total += h;
  }
  m_nFirstLaid = 0;
  m_nLastLaid = count;
  return total;
}

// Cells flow left to right and wrap when the next one would cross the right edge; the first cell
// of a row is placed even when too wide. Example: body 0..400, left margin 10, cell 96, gap 4:
// cells at 10, 110 and 210, then 310+96 > 400 wraps, so three per row.
int dxListCtrlBody::LayoutItems(int scroll) {
  const int left = m_rc.left + m_nLeftMargin;
  int x = left, y = m_rc.top + m_nTopMargin - scroll, bottom = m_rc.top - scroll;
  bool row_empty = true;
  for (dxElement* e : m_vecChildren) {
    if (!e->IsVisible()) continue;
    if (!row_empty && x + m_nItemWidth > m_rc.right) {
      x = left;
      y += m_nItemH + m_nVGap;
    }
    e->m_rc = RECT{x, y, x + m_nItemWidth, y + m_nItemH};
    x += m_nItemWidth + m_nHGap;
    row_empty = false;
    bottom = y + m_nItemH;
  }
  m_nFirstLaid = 0;
  m_nLastLaid = m_vecChildren.size();
  // The height runs from the unscrolled body top to the last row's bottom, top margin included;
  // with no visible item it is 0.
  return bottom - (m_rc.top - scroll);
}

void dxListBoxBody::Paint(HDC hdc, const RECT& clip) {
  dxListBox* list = m_pList;
  StyleBase* style = list ? list->ListStyle() : nullptr;
  // The list style paints the body first; drawing is then clipped to the body so items scrolled
  // part way out do not spill over.
  if (style) style->DrawElement(hdc, this);
  dxClipScope scope(hdc, m_rc);
  // An empty list shows its emptyText in grey, centred 42 px below the top.
  if (m_vecChildren.empty()) {
    if (list && !list->m_strEmptyText.empty()) {
      RECT line{m_rc.left, m_rc.top + kEmptyTextTop, m_rc.right, m_rc.bottom};
      DrawOneLine(hdc, list->m_strEmptyText, line, kEmptyTextColor, DT_CENTER | DT_TOP);
    }
    return;
  }
  const bool grid = dynamic_cast<dxListCtrlBody*>(this) != nullptr;
  const COLORREF old_color = GetTextColor(hdc);
  // For grids the style's text colour is set on the DC here and read back by
  // dxListCtrlItem::Paint; the old colour is restored after the loop.
  if (grid && style) SetTextColor(hdc, style->Props().textColor);
  // The list style's style and style2 name the item backgrounds; style2 on odd indices gives
  // alternating rows, else style is used. The index counts every child, hidden ones included.
  Style* item_style = style && !style->Props().style.empty() ? GetStyle(style->Props().style.c_str()) : nullptr;
  Style* item_style2 = style && !style->Props().style2.empty() ? GetStyle(style->Props().style2.c_str()) : nullptr;
  const bool owner_draws = list && list->DrawsItems();
  for (size_t i = m_nFirstLaid; i < m_nLastLaid && i < m_vecChildren.size(); ++i) {
    dxElement* e = m_vecChildren[i];
    if (!grid && !e->IsVisible()) continue;
    // Items above the body are skipped and the first below it ends the loop, since items are laid
    // out in order; the clip test skips those outside the area being repainted.
    if (e->m_rc.bottom <= m_rc.top) continue;
    if (e->m_rc.top >= m_rc.bottom) break;
    if (!dxRectsMeet(e->m_rc, clip)) continue;
    if (style) {
      Style* s = (i % 2 == 1 && item_style2) ? item_style2 : item_style;
      if (s) s->DrawElement(hdc, e);
    }
    // When the list draws its items, their Paint is bypassed: DrawItem gets the rectangle, index,
    // state and value.
    if (owner_draws) {
      auto* item = static_cast<dxListBoxItem*>(e);
      list->DrawItem(dxDrawItem{hdc, e->m_rc, static_cast<int>(i), e->m_bState, item->m_uValue});
    } else {
      e->Paint(hdc, clip);
    }
  }
  SetTextColor(hdc, old_color);
}

// ---- dxListBox -----------------------------------------------------------------------------

dxListBox::dxListBox() : dxListBox(new dxListBoxBody) {}

dxListBox::dxListBox(dxListBoxBody* body) {
  // The body knows its list so its items can reach the list's style and drawing.
  body->m_pList = this;
  AddChild(body);
}

void dxListBox::OnAttribute(uint32_t h, const char* v) {
  switch (h) {
    // 0 turns off the fixed-height fast path.
    case dxHash("itemHeight"): Body()->m_nItemHeight = std::clamp(FirstNumber(v), 0, 4096); return;
    case dxHash("emptyText"): m_strEmptyText = v; return;
    default: dxScrollViewer::OnAttribute(h, v);
  }
}

void dxListBox::Arrange(unsigned flags, const RECT& rect) {
  m_rc = rect;
  // The bar is created hidden on the first Arrange; until then ScrollBar() may give nullptr, which
  // the scroll helpers check.
  if (m_vecChildren.size() < 2) {
    auto* bar = new dxScrollBar;
    bar->m_dwLayout &= ~DXL_VISIBLE;
    AddChild(bar);
  }
  dxScrollBar* bar = ScrollBar();
  dxListBoxBody* body = Body();
  RECT body_rc = rect, bar_rc{0, 0, 0, 0};
  if (NeedsScrollBar()) {
    bar->m_dwLayout |= DXL_VISIBLE;
    // The bar takes the right 20 px, never more than the list's width.
    bar_rc = RECT{std::max(rect.left, rect.right - kScrollBarWidth), rect.top, rect.right, rect.bottom};
    body_rc.right = bar_rc.left;
  } else {
    bar->m_dwLayout &= ~DXL_VISIBLE;
  }
  body->m_rc = body_rc;
  const int scroll = bar->GetPosition();
  const int content = body->LayoutItems(scroll);
  // The base Arrange only stores the bar's rectangle before the range is set; the bar's own
  // Arrange runs last, once range and position are final.
  bar->dxControl::Arrange(flags, bar_rc);
  bar->SetRange(content, body_rc.bottom - body_rc.top);
  // The range may have pulled the position back (content got shorter): lay out from there.
  if (bar->GetPosition() != scroll) body->LayoutItems(bar->GetPosition());
  bar->Arrange(flags, bar_rc);
}

// Only visible children that meet the clip are painted; the list draws nothing of its own.
void dxListBox::Paint(HDC hdc, const RECT& clip) {
  // The list's own style is the list-control style the body draws with.
  for (dxElement* child : m_vecChildren)
    if (child->IsVisible() && dxRectsMeet(child->m_rc, clip)) child->Paint(hdc, clip);
}

void dxListBox::OnInput(const dxInput& in) {
  switch (in.code) {
    case DXI_WHEEL:
      // A notch down (negative delta) moves the content up.
      SetScrollPosition(GetScrollPosition() - in.extra * kWheelStep / WHEEL_DELTA);
      return;
    case DXI_LBUTTONDOWN:
      // A press selects the item under it and reports only a change; pressing the selected item
      // again only tracks the input.
      if (dxListBoxItem* item = Body()->ItemAt(in.x, in.y)) {
        const int index = IndexOf(item);
        if (index != m_nCurSel) {
          Select(index);
          OnSelectionClicked();
        }
      }
      break;
    case DXI_RBUTTONDOWN:
      // A context menu is about the item under the pointer: it becomes the selection first.
      if (dxListBoxItem* item = Body()->ItemAt(in.x, in.y)) {
        const int index = IndexOf(item);
        if (index != m_nCurSel) {
          Select(index);
          OnSelectionClicked();
        }
      }
      break;
    case DXI_LBUTTONDBLCLK:
      if (dxListBoxItem* item = Body()->ItemAt(in.x, in.y)) {
        const int index = IndexOf(item);
        if (index != m_nCurSel) Select(index);
        // A double-click selects without OnSelectionClicked, tracks the input, raises
        // DXE_LIST_DBLCLICK and returns, so the input is not tracked twice; a double-click on
        // empty space is only tracked.
        TrackInput(in, m_pOwner);
        FireEvent(DXE_LIST_DBLCLICK);
        return;
      }
      break;
    default:
      break;
  }
  TrackInput(in, m_pOwner);
}

bool dxListBox::OnKey(unsigned key) {
  const int count = GetCount();
  // With no items every key is refused, so the window may use it.
  if (count == 0) return false;
  if (key == VK_RETURN) {
    // Enter acts only on a selection and raises the same event as a double-click.
    if (m_nCurSel < 0) return false;
    FireEvent(DXE_LIST_DBLCLICK);
    return true;
  }
  // A grid moves by rows with up and down and by items with left and right.
  int row = 1;
  if (auto* grid = dynamic_cast<dxListCtrlBody*>(Body())) {
    const int cell = grid->m_nItemWidth + grid->m_nHGap;
    const int width = Body()->m_rc.right - Body()->m_rc.left - grid->m_nLeftMargin;
    // Columns are counted as LayoutItems wraps them: width 400 less margin 10, cell 96 plus gap 4
    // gives (390+4)/100 = 3, so Up and Down move three items. Left and Right are refused when
    // there is one column.
    row = cell > 0 ? std::max(1, (width + grid->m_nHGap) / cell) : 1;
  }
  int index = m_nCurSel;
  switch (key) {
    // With nothing selected, any arrow picks the first item; the clamp keeps Down on the last row
    // at the last item.
    case VK_UP: index = index < 0 ? 0 : index - row; break;
    case VK_DOWN: index = index < 0 ? 0 : index + row; break;
    case VK_LEFT: if (row == 1) return false; index = index < 0 ? 0 : index - 1; break;
    case VK_RIGHT: if (row == 1) return false; index = index < 0 ? 0 : index + 1; break;
    case VK_HOME: index = 0; break;
    case VK_END: index = count - 1; break;
    default: return false;
  }
  index = std::clamp(index, 0, count - 1);
  if (index != m_nCurSel) {
    Select(index);
    // EnsureVisible reads the item's rectangle from the last layout.
    EnsureVisible(index);
    OnSelectionClicked();
  }
  return true;
}

void dxListBox::EnsureVisible(int index) {
  dxListBoxItem* item = GetItem(index);
  if (!item) return;
  const RECT& body = Body()->m_rc;
  // Scrolls by the least amount: an item above the view comes to its top edge, one below to its
  // bottom edge.
  if (item->m_rc.top < body.top) SetScrollPosition(GetScrollPosition() - (body.top - item->m_rc.top));
  else if (item->m_rc.bottom > body.bottom) SetScrollPosition(GetScrollPosition() + (item->m_rc.bottom - body.bottom));
}

int dxListBox::IndexOf(const dxElement* item) const {
  const auto& items = Body()->Items();
  auto it = std::find(items.begin(), items.end(), item);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

dxListBoxItem* dxListBox::GetItem(int index) const {
  const auto& items = Body()->Items();
  if (index < 0 || index >= static_cast<int>(items.size())) return nullptr;
  return static_cast<dxListBoxItem*>(items[index]);
}

void dxListBox::Select(int index) {
  // The old item loses the checked bit before the new one gains it; an index out of range leaves
  // no selection (-1). No event is raised here: callers reporting a user's change call
  // OnSelectionClicked.
  if (dxListBoxItem* old = GetItem(m_nCurSel)) {
    old->m_bState &= ~DXS_CHECKED;
    old->Invalidate(false);
  }
  m_nCurSel = GetItem(index) ? index : -1;
  if (dxListBoxItem* now = GetItem(m_nCurSel)) {
    now->m_bState |= DXS_CHECKED;
    now->Invalidate(false);
  }
}

void dxListBox::SetCurSel(int index) { Select(index); }

int dxListBox::AddItem(uint32_t value) { return AddItem(std::string(), value); }

int dxListBox::AddItem(const std::string& text, uint32_t value) { return AddItem(NewItem(text, value)); }

int dxListBox::AddItem(dxListBoxItem* item) {
  // A null item is refused with -1; the new item takes the list's owner so its repaints reach the
  // window, and its index is the last one.
  if (!item) return -1;
  Body()->AddChild(item);
  item->m_pOwner = m_pOwner;
  Relayout();
  return GetCount() - 1;
}

bool dxListBox::DeleteItem(int index) {
  dxListBoxItem* item = GetItem(index);
  if (!item) return false;
  // The trackers must not keep a pointer to what goes away.
  ForgetElement(item);
  if (m_pOwner) m_pOwner->ForgetElement(item);
  auto& items = Body()->Items();
  items.erase(items.begin() + index);
  delete item;
  // Later indices shift down: with the selection at 5, deleting item 2 moves it to 4.
  if (m_nCurSel == index) m_nCurSel = -1;
  else if (m_nCurSel > index) --m_nCurSel;
  Relayout();
  return true;
}

void dxListBox::ResetContent() {
  auto& items = Body()->Items();
  for (dxElement* e : items) {
    ForgetElement(e);
    if (m_pOwner) m_pOwner->ForgetElement(e);
    delete e;
  }
  items.clear();
  m_nCurSel = -1;
  // An empty range brings the position back to the top.
  if (dxScrollBar* bar = ScrollBar()) bar->SetRange(0, 0);
  Relayout();
}

void dxListBox::BeginUpdate() { ++m_nUpdating; }

void dxListBox::EndUpdate() {
  // Nested BeginUpdate calls are counted; only the outermost EndUpdate relayouts, and only if a
  // relayout was asked meanwhile. An unmatched EndUpdate is ignored.
  if (m_nUpdating == 0 || --m_nUpdating > 0) return;
  if (m_bLayoutPending) {
    m_bLayoutPending = false;
    Invalidate(true);
  }
}

void dxListBox::Relayout() {
  if (m_nUpdating > 0) {
    m_bLayoutPending = true;
    return;
  }
  Invalidate(true);
}

void dxListBox::SetEmptyText(const std::string& text) {
  // Setting the same text does not repaint.
  if (text == m_strEmptyText) return;
  m_strEmptyText = text;
  Invalidate(false);
}

void dxListBox::SetScrollPosition(int position) {
  if (dxScrollBar* bar = ScrollBar()) bar->SetPosition(position);
}

int dxListBox::GetScrollPosition() const {
  dxScrollBar* bar = ScrollBar();
  return bar ? bar->GetPosition() : 0;
}

// ---- dxListCtrl ----------------------------------------------------------------------------

dxListCtrl::dxListCtrl() : dxListBox(new dxListCtrlBody) {}

void dxListCtrl::OnAttribute(uint32_t h, const char* v) {
  // Six numbers: left margin, top margin, item width, item height, horizontal gap, vertical gap.
  if (h == dxHash("grid")) {
    int n[6] = {0, 0, 96, 96, 0, 0};
    ParseSkinNumbers(v, n, 6);
    dxListCtrlBody* g = Grid();
    g->m_nLeftMargin = std::clamp(n[0], 0, 4096);
    g->m_nTopMargin = std::clamp(n[1], 0, 4096);
    // The cell width and height are at least 1, so the cell step in OnKey and LayoutItems is never
    // 0.
    g->m_nItemWidth = std::clamp(n[2], 1, 4096);
    g->m_nItemH = std::clamp(n[3], 1, 4096);
    g->m_nHGap = std::clamp(n[4], 0, 4096);
    g->m_nVGap = std::clamp(n[5], 0, 4096);
    return;
  }
  dxListBox::OnAttribute(h, v);
}
