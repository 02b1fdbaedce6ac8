// The popup menu: a window of its own holding a vertical stack of items, built from a menu
// layout ("Window/<name>", root Menu). A click on an item posts WM_COMMAND with the item's id
// to the parent window and closes the menu; so does nothing else but losing the focus.
#pragma once

#include <string>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"

class dxMenu;

class dxMenuItem : public dxControl, public dxStyleSubject {
 public:
  dxMenuItem(int id, std::string text) : m_nCommand(id), m_strText(std::move(text)) { m_nHeight = 22; }
  void OnInput(const dxInput& input) override;
  const std::string* StyleText() const override { return &m_strText; }
  void Describe(dxDescription& out) const override { out.text = m_strText; }

  int m_nCommand;
  std::string m_strText;
};

// Deletes itself when its window is destroyed: create with new and let it go after Popup.
class dxMenu : public dxWindowImplBase {
 public:
  static constexpr int kWidth = 168;

  // Builds the items from the menu layout; false when the skin has no such menu.
  bool LoadMenu(const char* name);
  // Adds an item (programs that build menus in code).
  void AddItem(int id, const std::string& text);
  // Opens the menu with its top-left corner at the screen point (to the left of it, or above
  // it, where it would leave the work area). False when the window cannot be made; the object
  // is then deleted.
  bool Popup(int screen_x, int screen_y, platform::HWND parent);
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;
  // An item was released on: the command goes to the parent, the menu closes.
  void OnItemClicked(const dxMenuItem* item);

  dxStackPanel* Items();
  platform::HWND m_hParent = nullptr;

 protected:
  bool MovesWithPointer() const override { return false; }
};
