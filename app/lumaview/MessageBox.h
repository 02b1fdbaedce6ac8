// The program's message box: a title, the skin's information picture, one line of text and the
// two buttons OK (1) and Cancel (0). Sized to its text, modal over its owner.
#pragma once

#include <string>

#include "app/toolkit/dxWindow.h"

namespace lumaview {

class CMessageBox : public dxDialogImpl {
 public:
  // 1 for OK, 0 for Cancel, the close button, Escape or a window that could not be made.
  static int Show(const std::string& text, const std::string& title, platform::HWND owner);

  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

  // The dialog's size for a text: its width in the default font + 148, by 172.
  static platform::SIZE SizeFor(const std::string& text);

 private:
  CMessageBox(std::string text, std::string title) : m_strText(std::move(text)), m_strTitle(std::move(title)) {}
  void OnCreate();
  std::string m_strText;
  std::string m_strTitle;
};

}  // namespace lumaview
