/*
 * Lays out and paints trees of elements. A panel owns its children and gives them its owner. Its
 * Arrange sets its own rectangle through the base class, then gives each child a rectangle made
 * from the child's width, height, margins and layout flags. Stack, canvas, uniform grid and dock
 * panels each place children their own way, while hit testing and painting walk the same child
 * list. Attribute names arrive already hashed, so each panel compares them with dxNameHash of the
 * names it knows.
 */
#include "app/toolkit/dxPanel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/toolkit/dxWindow.h"

using namespace platform;

// Each character is read as a signed byte and folded in as h * 131 + c, and the top bit is cleared
// at the end; a null or empty name gives 0. For "ab": 97, then 97 * 131 + 98 = 12805.
uint32_t dxNameHash(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; p && *p; ++p) h = h * 131 + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(*p)));
  return h & 0x7FFFFFFF;
}

namespace {
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

dxPanel::~dxPanel() {
  for (dxElement* child : m_vecChildren) delete child;
}

// The child gets this panel as parent and this panel's owner before it joins the list, and the
// destructor deletes it.
void dxPanel::AddChild(dxElement* child) {
  if (!child) return;
  child->m_pParent = this;
  dxSetOwner(child, m_pOwner);
  m_vecChildren.push_back(child);
}

// A point outside the panel finds nothing inside it. Otherwise the first visible child in list
// order that reports a hit wins, and the panel itself answers when none does.
dxElement* dxPanel::HitTest(int x, int y) {
  if (!dxElement::HitTest(x, y)) return nullptr;
  for (dxElement* child : m_vecChildren) {
    if (!child->IsVisible()) continue;
    if (dxElement* hit = child->HitTest(x, y)) return hit;
  }
  return this;
}

// Padding is left, top, right, bottom: a 0,0,200,100 rectangle with padding 4,2,4,2 gives
// 4,2,196,98.
RECT dxPanel::ContentRect() const {
  RECT r = m_rc;
  r.left += m_padding[0];
  r.top += m_padding[1];
  r.right -= m_padding[2];
  r.bottom -= m_padding[3];
  return r;
}

void dxPanel::PaintChildren(HDC hdc, const RECT& clip) {
  for (dxElement* child : m_vecChildren)
    if (child->IsVisible() && dxRectsMeet(child->m_rc, clip)) child->Paint(hdc, clip);
}

void dxPanel::Paint(HDC hdc, const RECT& clip) {
  dxElement::Paint(hdc, clip);
  PaintChildren(hdc, clip);
}

void dxStackPanel::OnAttribute(uint32_t name_hash, const char* value) {
  if (name_hash == dxNameHash("orientation")) m_bHorizontal = value && std::strcmp(value, "horizontal") == 0;
}

void dxStackPanel::Arrange(unsigned flags, const RECT& rect) {
  dxElement::Arrange(flags, rect);
  const RECT area = ContentRect();
  // The run grows by each child's leading margin plus its size, so trailing margins take no room.
  // Vertically, from top 0, two children with top margin 5 and height 20 get 5..25 and 30..50.
  int run = m_bHorizontal ? area.left : area.top;
  for (dxElement* child : m_vecChildren) {
    if (!child->IsVisible()) continue;
    RECT r{};
    if (!m_bHorizontal) {
      r.top = run + child->m_margin[1];
      r.bottom = r.top + child->m_nHeight;
      if (r.bottom > area.bottom) break;  // it and every later child keep their rectangles
      // Across the axis the flags pick left, centre, right or, by default, a stretch to the area
      // less the side margins; the centred case ignores margins.
      switch (child->m_dwLayout & DXL_HMASK) {
        case DXL_LEFT: r.left = area.left + child->m_margin[0]; r.right = r.left + child->m_nWidth; break;
        case DXL_HCENTER: r.left = area.left + (Width(area) - child->m_nWidth) / 2; r.right = r.left + child->m_nWidth; break;
        case DXL_RIGHT: r.right = area.right - child->m_margin[2]; r.left = r.right - child->m_nWidth; break;
        default: r.left = area.left + child->m_margin[0]; r.right = area.right - child->m_margin[2]; break;
      }
      run += child->m_margin[1] + child->m_nHeight;
    } else {
      r.left = run + child->m_margin[0];
      r.right = r.left + child->m_nWidth;
      if (r.right > area.right) break;
      switch (child->m_dwLayout & DXL_VMASK) {
        case DXL_TOP: r.top = area.top + child->m_margin[1]; r.bottom = r.top + child->m_nHeight; break;
        case DXL_VCENTER: r.top = area.top + (Height(area) - child->m_nHeight) / 2; r.bottom = r.top + child->m_nHeight; break;
        case DXL_BOTTOM: r.bottom = area.bottom - child->m_margin[3]; r.top = r.bottom - child->m_nHeight; break;
        default: r.top = area.top + child->m_margin[1]; r.bottom = area.bottom - child->m_margin[3]; break;
      }
      run += child->m_margin[0] + child->m_nWidth;
    }
    child->Arrange(0, r);
  }
}

// The list is searched from its end, so where children overlap the one added later wins.
dxElement* dxCanvas::HitTest(int x, int y) {
  if (!dxElement::HitTest(x, y)) return nullptr;
  for (auto it = m_vecChildren.rbegin(); it != m_vecChildren.rend(); ++it) {
    if (!(*it)->IsVisible()) continue;
    if (dxElement* hit = (*it)->HitTest(x, y)) return hit;
  }
  return this;
}

// A non-negative margin measures from the content's left or top edge and a negative one from its
// right or bottom edge, unless the child is centred on that axis. With area.right 200, margin -30
// and width 20, the child spans 170..190. Hidden children are placed too.
void dxCanvas::Arrange(unsigned flags, const RECT& rect) {
  dxElement::Arrange(flags, rect);
  const RECT area = ContentRect();
  for (dxElement* child : m_vecChildren) {
    const int x = child->m_margin[0], y = child->m_margin[1];
    RECT r;
    if ((child->m_dwLayout & DXL_HMASK) == DXL_HCENTER)
      r.left = area.left + (Width(area) - child->m_nWidth) / 2;
    else
      r.left = x >= 0 ? area.left + x : area.right + x;
    if ((child->m_dwLayout & DXL_VMASK) == DXL_VCENTER)
      r.top = area.top + (Height(area) - child->m_nHeight) / 2;
    else
      r.top = y >= 0 ? area.top + y : area.bottom + y;
    r.right = r.left + child->m_nWidth;
    r.bottom = r.top + child->m_nHeight;
    child->Arrange(0, r);
  }
}

void dxUniformGrid::OnAttribute(uint32_t name_hash, const char* value) {
  if (name_hash == dxNameHash("rows")) m_nRows = value ? std::atoi(value) : 0;
  if (name_hash == dxNameHash("columns")) m_nColumns = value ? std::atoi(value) : 0;
}

void dxUniformGrid::Arrange(unsigned flags, const RECT& rect) {
  dxElement::Arrange(flags, rect);
  // A grid without rows or columns has no cells: nothing is placed (no division by zero).
  if (m_nRows <= 0 || m_nColumns <= 0) return;
  const RECT area = ContentRect();
  // Cells are parted by one-pixel gaps, so columns - 1 pixels come off before the width is shared.
  // Width 100 over 3 columns: usable 98, cells of 32 with 2 over, giving 0..33, 34..67 and
  // 68..100.
  const int usable_w = Width(area) - m_nColumns + 1, usable_h = Height(area) - m_nRows + 1;
  const int cell_w = usable_w / m_nColumns, extra_w = usable_w % m_nColumns;
  const int row_h = usable_h / m_nRows, extra_h = usable_h % m_nRows;
  size_t index = 0;
  int widened = 0;  // counts over all cells: only cells of the first row get the extra pixel
  int y = area.top;
  for (int row = 0; row < m_nRows; ++row) {
    const int h = row_h + (row < extra_h ? 1 : 0);
    int x = area.left;
    for (int col = 0; col < m_nColumns; ++col) {
      // Children past the last cell are not arranged.
      if (index >= m_vecChildren.size()) return;
      dxElement* child = m_vecChildren[index++];
      if (!child->IsVisible()) return;  // it and every later child keep their rectangles
      const int w = cell_w + (widened < extra_w ? 1 : 0);
      ++widened;
      child->Arrange(0, RECT{x, y, x + w, y + h});
      x += w + 1;
    }
    y += h + 1;
  }
}

// Arrange and Paint walk the same strips. A side flag cuts a strip from that edge of what remains,
// capped at what remains: in 0..300, a left child of width 100 takes 0..100, then a right child of
// width 250 is capped to 100..300. A child with no side gets all that remains without using it up.
// Sides are tested left, right, top, bottom.
void dxDockPanel::ForEachStrip(const std::function<void(dxElement*, const RECT&)>& visit) const {
  RECT remaining = ContentRect();
  for (dxElement* child : m_vecChildren) {
    if (!child->IsVisible()) continue;
    RECT strip = remaining;
    const uint32_t side = child->m_dwLayout & (DXL_HMASK | DXL_VMASK);
    if (side & DXL_DOCK_LEFT) {
      strip.right = std::min<LONG>(remaining.left + child->m_nWidth, remaining.right);
      remaining.left = strip.right;
    } else if (side & DXL_DOCK_RIGHT) {
      strip.left = std::max<LONG>(remaining.right - child->m_nWidth, remaining.left);
      remaining.right = strip.left;
    } else if (side & DXL_DOCK_TOP) {
      strip.bottom = std::min<LONG>(remaining.top + child->m_nHeight, remaining.bottom);
      remaining.top = strip.bottom;
    } else if (side & DXL_DOCK_BOTTOM) {
      strip.top = std::max<LONG>(remaining.bottom - child->m_nHeight, remaining.top);
      remaining.bottom = strip.top;
    }
    visit(child, strip);
  }
}

void dxDockPanel::Arrange(unsigned flags, const RECT& rect) {
  dxElement::Arrange(flags, rect);
  // Each child fills its strip less its margins; one without a side takes what is left.
  ForEachStrip([](dxElement* child, const RECT& strip) {
    RECT r{strip.left + child->m_margin[0], strip.top + child->m_margin[1], strip.right - child->m_margin[2],
           strip.bottom - child->m_margin[3]};
    // Margins wider than the strip would turn it inside out, so it collapses to zero width or
    // height instead.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    child->Arrange(0, r);
  });
}

void dxDockPanel::Paint(HDC hdc, const RECT& clip) {
  dxElement::Paint(hdc, clip);
  ForEachStrip([&](dxElement* child, const RECT& strip) {
    RECT area;
    // A child paints only where its strip meets the clip, with the device clip narrowed to that
    // part.
    if (!dxRectsMeet(child->m_rc, strip) || !IntersectRect(&area, &strip, &clip)) return;
    HRGN region = CreateRectRgnIndirect(&area);
    SelectClipRgn(hdc, region);
    child->Paint(hdc, area);
    // Back to the caller's clip for the next strip.
    HRGN outer = CreateRectRgnIndirect(&clip);
    SelectClipRgn(hdc, outer);
    DeleteObject(outer);
    DeleteObject(region);
  });
}
