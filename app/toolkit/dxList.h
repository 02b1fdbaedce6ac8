// Scrollable item lists: a one-column list box and an icon grid, each a body of items beside a
// vertical scroll bar. The desktop program derives its own lists and overrides how items are
// measured and drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxScrollBar.h"

// Event ids of the lists.
constexpr int DXE_LIST_DBLCLICK = 1;         // an item was double-clicked
constexpr int DXE_LIST_SELCHANGE = 6;        // the grid list: a click selected another item

class dxListBoxItem : public dxControl, public dxStyleSubject {
 public:
  dxListBoxItem() = default;
  dxListBoxItem(std::string text, uint32_t value) : m_strText(std::move(text)), m_uValue(value) {}
  void OnInput(const dxInput& input) override;
  // Draws the item itself (lists that do not draw their items): a white row, or the highlight
  // while hovered or pressed, with the text 11 px in, when the list has no item style.
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  const std::string* StyleText() const override { return &m_strText; }
  void Describe(dxDescription& out) const override {
    out.text = m_strText;
    out.checked = HasState(DXS_CHECKED);
  }

  std::string m_strText;
  uint32_t m_uValue = 0;
};

// A grid item: its text centred in the bottom 22 px of its cell.
class dxListCtrlItem : public dxListBoxItem {
 public:
  using dxListBoxItem::dxListBoxItem;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
};

// What MeasureItem and DrawItem receive.
struct dxMeasureItem {
  int height = 0;  // in: the list's item height; out: this item's
  uint8_t state = 0;
  uint32_t value = 0;
};
struct dxDrawItem {
  platform::HDC hdc = nullptr;
  platform::RECT rect{0, 0, 0, 0};
  int index = 0;
  uint8_t state = 0;
  uint32_t value = 0;
};

class dxListBox;

// The panel holding a list's items. Only items that meet the body are drawn.
class dxListBoxBody : public dxPanel {
 public:
  dxElement* HitTest(int x, int y) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  // Lays the items out from the body's top minus `scroll`; returns the content height.
  virtual int LayoutItems(int scroll);
  std::vector<dxElement*>& Items() { return m_vecChildren; }
  // The item under the point, nullptr over the background.
  dxListBoxItem* ItemAt(int x, int y) const;

  dxListBox* m_pList = nullptr;
  int m_nItemHeight = 30;

 protected:
  // The items laid out by the last layout: [first, last). Rows of one height, all shown, are
  // laid out only where they meet the body; the others keep old rectangles nobody reads.
  size_t m_nFirstLaid = 0;
  size_t m_nLastLaid = 0;
  friend class dxListBox;
};

// The grid body: cells of item width x height from the margins, with gaps between them.
class dxListCtrlBody : public dxListBoxBody {
 public:
  int LayoutItems(int scroll) override;
  int m_nLeftMargin = 0;
  int m_nTopMargin = 0;
  int m_nItemWidth = 96;
  int m_nItemH = 96;
  int m_nHGap = 0;
  int m_nVGap = 0;
};

// Slot [0] the body, [1] the vertical scroll bar (made on the first layout).
class dxScrollViewer : public dxCompoundControl {
 public:
  dxScrollBar* ScrollBar() const { return m_vecChildren.size() > 1 ? static_cast<dxScrollBar*>(m_vecChildren[1]) : nullptr; }
};

class dxListBox : public dxScrollViewer {
 public:
  dxListBox();
  // Virtual operations after those of every element.
  virtual bool NeedsScrollBar() { return true; }
  virtual void MeasureItem(dxMeasureItem& measure) { (void)measure; }
  virtual void DrawItem(const dxDrawItem& draw) { (void)draw; }

  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;

  // Operations. Indexes count from 0; -1 is "none".
  int AddItem(uint32_t value);
  int AddItem(const std::string& text, uint32_t value);
  int AddItem(dxListBoxItem* item);  // takes ownership
  bool DeleteItem(int index);
  void ResetContent();
  void SetCurSel(int index);  // no event
  int GetCurSel() const { return m_nCurSel; }
  int GetCount() const { return static_cast<int>(Body()->Items().size()); }
  void Describe(dxDescription& out) const override {
    out.selected = m_nCurSel;
    out.count = GetCount();
  }
  dxListBoxItem* GetItem(int index) const;
  void SetEmptyText(const std::string& text);
  // Between these, adding and deleting items lays the list out once, at the end (filling a
  // list of thousands item by item would lay it out thousands of times). They nest.
  void BeginUpdate();
  void EndUpdate();
  bool AcceptsFocus() const override { return true; }
  // Up and down (and left and right in a grid) move the selection, Home and End to the ends,
  // Enter activates the selected item.
  bool OnKey(unsigned key) override;
  // Scrolls so the item is in view.
  void EnsureVisible(int index);
  // Scrolls to a content offset (clamped by the scroll bar).
  void SetScrollPosition(int position);
  int GetScrollPosition() const;

  dxListBoxBody* Body() const { return static_cast<dxListBoxBody*>(m_vecChildren[0]); }
  // The list's style (a list-control style) and the item styles it names.
  StyleBase* ListStyle() const { return dynamic_cast<StyleBase*>(m_pStyle); }

  std::string m_strEmptyText;
  bool m_bOwnerMeasure = false;
  bool m_bOwnerDraw = false;

 protected:
  explicit dxListBox(dxListBoxBody* body);
  virtual dxListBoxItem* NewItem(const std::string& text, uint32_t value) { return new dxListBoxItem(text, value); }
  // Whether DrawItem draws this list's items.
  virtual bool DrawsItems() const { return m_bOwnerDraw || m_bOwnerMeasure; }
  // A button-down selected another item (the grid list raises its event here).
  virtual void OnSelectionClicked() {}
  void Select(int index);
  int IndexOf(const dxElement* item) const;

  int m_nCurSel = -1;
  friend class dxListBoxBody;

 private:
  // Lays out and repaints now, or at EndUpdate while an update runs.
  void Relayout();
  int m_nUpdating = 0;
  bool m_bLayoutPending = false;
};

// Holds a list's update for a scope.
class dxListUpdate {
 public:
  explicit dxListUpdate(dxListBox& list) : m_list(list) { m_list.BeginUpdate(); }
  ~dxListUpdate() { m_list.EndUpdate(); }
  dxListUpdate(const dxListUpdate&) = delete;
  dxListUpdate& operator=(const dxListUpdate&) = delete;

 private:
  dxListBox& m_list;
};

class dxListCtrl : public dxListBox {
 public:
  dxListCtrl();
  void OnAttribute(uint32_t name_hash, const char* value) override;
  dxListCtrlBody* Grid() const { return static_cast<dxListCtrlBody*>(Body()); }

 protected:
  dxListBoxItem* NewItem(const std::string& text, uint32_t value) override { return new dxListCtrlItem(text, value); }
  bool DrawsItems() const override { return m_bOwnerDraw; }
  void OnSelectionClicked() override { FireEvent(DXE_LIST_SELCHANGE); }
};
