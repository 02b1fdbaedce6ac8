// The combo box: a field showing the current item's text that drops a list of items in a pop-up
// window; in drop-list mode the click does not drop it (the program picks by other means).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxControl.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxWindow.h"

constexpr int DXE_COMBO_SELCHANGE = 6;
// The class of drop-down pop-up windows.

class dxComboBox;

class dxComboListItem : public dxControl, public dxStyleSubject {
 public:
  void OnInput(const dxInput& input) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  const std::string* StyleText() const override { return &m_strText; }

  std::string m_strText;
  uint32_t m_uValue = 0;
  dxComboBox* m_pCombo = nullptr;
};

// The drop-down list: items stacked at the combo style's item height, scrolled by the wheel
// and the keys when they do not all fit (a list of every installed font).
class dxComboListBox : public dxCompoundControl {
 public:
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void OnInput(const dxInput& input) override;
  int IndexOf(const dxElement* item) const;
  dxComboListItem* Item(int index) const;
  int Count() const { return static_cast<int>(m_vecChildren.size()); }

  // Scrolls by pixels (clamped to the content) and lays the items out again.
  void ScrollTo(int pixels);
  int ScrollPosition() const { return m_nScroll; }
  int MaxScroll() const;
  // Scrolls so the item is whole in view.
  void EnsureVisible(int index);
  // The item the keys point at (shown hovered): moved by the arrows, picked by Enter.
  void SetHot(int index);
  int Hot() const { return m_nHot; }

  int m_nItemHeight = 22;

 private:
  int m_nScroll = 0;
  int m_nHot = -1;
};

// The pop-up window of a dropped list.
class dxComboDroppedWnd : public dxDroppedWindowImpl {
 public:
  explicit dxComboDroppedWnd(dxComboBox* combo) : m_pCombo(combo) {}
  ~dxComboDroppedWnd() override;
  void OnFinalMessage(platform::HWND hwnd) override;
  // Up, Down, Page Up, Page Down, Home and End move through the list; Enter picks.
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

  dxComboBox* m_pCombo;
};

class dxComboBox : public dxControl, public dxStyleSubject {
 public:
  dxComboBox();
  ~dxComboBox() override;

  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Reset() override;
  const std::string* StyleText() const override { return &m_strText; }

  int AddItem(const std::string& text, uint32_t value = 0);
  int InsertItem(int index, const std::string& text);
  // Removes an item; the selection and the text are cleared.
  bool DeleteItem(int index);
  void ResetContent();
  // Selects an item (its text becomes the combo's); -1 clears the text. Raises no event.
  void SetCurSel(int index);
  // The first item whose text equals `text` exactly becomes selected; its index, or -1.
  int SelectString(const std::string& text);
  int GetCurSel() const { return m_nCurSel; }
  uint32_t GetItemValue(int index) const;
  int GetCount() const { return m_pList->Count(); }
  void Describe(dxDescription& out) const override {
    out.text = m_strText;
    out.selected = m_nCurSel;
    out.count = GetCount();
  }
  const std::string& GetText() const { return m_strText; }
  bool IsDropped() const { return m_bDropped; }
  // The list the pop-up shows and the pop-up's window while it is dropped (nullptr: none).
  dxComboListBox* ListOf() const { return m_pList.get(); }
  platform::HWND PopupWindow() const;

  // Drops the list (what a click does outside drop-list mode).
  bool DropDown();
  bool AcceptsFocus() const override { return true; }
  const char* DefaultStyleName() const override { return "combobox"; }
  // Up and down pick the neighbouring item (as a pick from the list does); Space, Enter and
  // Alt+Down drop the list.
  bool OnKey(unsigned key) override;
  // An item of the dropped list was clicked.
  void OnPick(int index);
  // The pop-up window is gone (it deletes itself).
  void OnPopupGone(dxComboDroppedWnd* popup);

  std::unique_ptr<dxComboListBox> m_pList;
  std::string m_strText;
  int m_nCurSel = -1;
  bool m_bDropList = false;
  int m_nMaxDropHeight = 0;  // 0: the whole list
  bool m_bDropped = false;
  dxComboDroppedWnd* m_pPopup = nullptr;
  IEditWnd<dxComboBox> m_wndEdit;

 private:
  int ItemHeight() const;
};

// The layout attribute that sets the maximum drop height. Keys are matched by hash only;
// "dropHeight_gbpgxaa" is the name skins write for it. Its value is a number, optionally
// followed by a separator and a second number that the combo box does not use.
constexpr uint32_t kComboDropHeightHash = 1267440497u;
