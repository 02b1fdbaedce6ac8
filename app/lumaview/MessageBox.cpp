/*
 * Shows a modal OK/Cancel box sized to its text. Show builds the box, computes its size with
 * SizeFor and runs DoModal. On WM_CREATE, OnCreate loads the layout, then resizes and centres the
 * window. It also fits the title and text labels to that width and binds the two buttons to end
 * the dialog with 1 or 0. Show then destroys any window left over and maps every result other than
 * 1 to 0.
 */
#include "app/lumaview/MessageBox.h"

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxButton.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace lumaview {
namespace {
constexpr int kExtraWidth = 148;
constexpr int kHeight = 172;
constexpr int kTextHeight = 23;
constexpr int kTextLeft = 72;

// Measures in the default font on the screen DC and restores the DC's font afterwards. Without a
// DC it assumes 8 pixels per byte, so a 10-byte text gives 80.
int TextWidth(const std::string& text) {
  HDC screen = GetDC(nullptr);
  if (!screen) return static_cast<int>(text.size()) * 8;
  HGDIOBJ old = GetDefaultFont() ? SelectObject(screen, GetDefaultFont()) : nullptr;
  SIZE size{0, 0};
  GetTextExtentPoint32(screen, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return size.cx;
}
}  // namespace

SIZE CMessageBox::SizeFor(const std::string& text) {
  // A dialog narrower than its two buttons and title would clip them.
  constexpr int kMinWidth = 320;
  // A 100-pixel text gives 248, which is raised to 320; a 300-pixel text gives 448.
  const int width = TextWidth(text) + kExtraWidth;
  return SIZE{width < kMinWidth ? kMinWidth : width, kHeight};
}

int CMessageBox::Show(const std::string& text, const std::string& title, HWND owner) {
  CMessageBox box(text, title);
  const SIZE size = SizeFor(text);
  const int result = box.DoModal(owner, title.c_str(), RECT{0, 0, size.cx, size.cy});
  if (box.m_hWnd && IsWindow(box.m_hWnd)) DestroyWindow(box.m_hWnd);
  return result == 1 ? 1 : 0;
}

bool CMessageBox::ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  // Base handling comes first, so the window exists before OnCreate lays it out.
  const bool handled = dxDialogImpl::ProcessWindowMessage(message, wparam, lparam, result);
  if (message == WM_CREATE) OnCreate();
  return handled;
}

void CMessageBox::OnCreate() {
  LoadLayout("messagebox_dlg");
  const SIZE size = SizeFor(m_strText);
  // The measured text width, or more when the minimum width applied.
  const int text_width = size.cx - kExtraWidth;
  SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  if (auto* title = Find<dxLabel>(1001)) {
    // The title label leaves 66 pixels of the dialog's width free.
    title->m_nWidth = size.cx - 20 - 46;
    title->SetText(m_strTitle);
  }
  if (auto* text = Find<dxLabel>(1003)) {
    text->m_nWidth = text_width;
    text->m_nHeight = kTextHeight;
    text->m_margin[0] = kTextLeft;
    text->SetText(m_strText);
  }
  Bind<dxButton>(1005, [this](dxButton&) { EndDialog(1); });
  Bind<dxButton>(1006, [this](dxButton&) { EndDialog(0); });
  RECT client;
  GetClientRect(m_hWnd, &client);
  ArrangeWindow(0, client);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

}  // namespace lumaview
