/*
 * Draws the crash reporter's own dialogs with the toolkit. A Dialog holds one canvas; AskToSend
 * and ShowResult fill it with a PictureElement and one or two DialogButtons, and Run shows it
 * centred and modal until a button or a key ends it with a result code. AskToSend sends only on
 * IDOK, so closing the window or pressing Escape means not sending. Without a display, both
 * methods print their texts to standard error instead.
 */
#include "tools/crashpost/ReportWindow.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/toolkit/Style.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace crashpost {
namespace {

// The dialog's client area: the size of its picture.
constexpr int kWidth = 380;
// Run uses these as the window rectangle's size, and PictureElement and the button positions are
// laid out inside them.
constexpr int kHeight = 270;

constexpr COLORREF kBackground = RGB(0xF6, 0xF8, 0xFB);
constexpr COLORREF kInk = RGB(0x1F, 0x23, 0x28);
constexpr COLORREF kMutedInk = RGB(0x57, 0x60, 0x6A);
constexpr COLORREF kAccent = RGB(0x2F, 0x6F, 0xEB);
constexpr COLORREF kAccentHover = RGB(0x25, 0x5E, 0xD1);
constexpr COLORREF kLine = RGB(0xD8, 0xDE, 0xE4);

// A negative height asks GDI for a character height in pixels rather than a cell height.
HFONT MakeFont(int pixels, LONG weight) {
  LOGFONT font;
  font.lfHeight = -pixels;
  font.lfWeight = weight;
  return CreateFontIndirect(&font);
}

// Radius 0 draws an ellipse, which is a circle for a square rectangle; the previous pen and brush
// are selected back before deleting, so the DC is left as it was.
void FillRound(HDC hdc, const RECT& r, int radius, COLORREF fill, COLORREF edge) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = CreatePen(PS_SOLID, 1, edge);
  HGDIOBJ old_brush = SelectObject(hdc, brush);
  HGDIOBJ old_pen = SelectObject(hdc, pen);
  if (radius > 0)
    RoundRect(hdc, r.left, r.top, r.right, r.bottom, radius, radius);
  else
    Ellipse(hdc, r.left, r.top, r.right, r.bottom);
  SelectObject(hdc, old_pen);
  SelectObject(hdc, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// The first point only moves the pen and each later point draws a line to it, giving an open
// polyline; a single point draws nothing.
void Stroke(HDC hdc, COLORREF color, int width, std::initializer_list<POINT> points) {
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HGDIOBJ old = SelectObject(hdc, pen);
  bool first = true;
  for (const POINT& p : points) {
    if (first)
      MoveToEx(hdc, p.x, p.y, nullptr);
    else
      LineTo(hdc, p.x, p.y);
    first = false;
  }
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// DT_NOPREFIX shows '&' literally instead of underlining the next letter; the font is made and
// deleted on every call.
void Text(HDC hdc, const std::string& text, RECT r, int pixels, LONG weight, COLORREF color, UINT format) {
  HFONT font = MakeFont(pixels, weight);
  HGDIOBJ old = SelectObject(hdc, font);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, color);
  DrawText(hdc, text.c_str(), -1, &r, format | DT_NOPREFIX);
  SelectObject(hdc, old);
  DeleteObject(font);
}

// The window style: it fills the whole element rectangle with kBackground behind the card.
class Background : public Style {
 public:
  void DrawElement(HDC hdc, dxElement* e) override {
    HBRUSH b = CreateSolidBrush(kBackground);
    FillRect(hdc, &e->m_rc, b);
    DeleteObject(b);
  }
};

// What the picture shows: the question, or how the attempt went.
enum class Picture { kQuestion, kSent, kNotSent };

// Our picture: a soft halo with a sign in it (an exclamation mark for the question, a tick or a
// cross for the result) beside the two lines of text, on a calm light card.
class PictureElement : public dxElement {
 public:
  PictureElement(Picture picture, std::string headline, std::string detail)
      : m_picture(picture), m_headline(std::move(headline)), m_detail(std::move(detail)) {
    // Fixed to the dialog's full size so the picture covers the whole client area.
    m_nWidth = kWidth;
    m_nHeight = kHeight;
  }
  void Paint(HDC hdc, const RECT&) override {
    const int x = m_rc.left, y = m_rc.top;
    // A white card inset 16 pixels, ending at y+192, above the button row at 214.
    FillRound(hdc, RECT{x + 16, y + 16, x + kWidth - 16, y + 192}, 16, RGB(0xFF, 0xFF, 0xFF), kLine);
    COLORREF sign = RGB(0xF2, 0x9D, 0x2A), halo = RGB(0xFD, 0xEE, 0xD8);
    if (m_picture == Picture::kSent) sign = RGB(0x2E, 0xA0, 0x5A), halo = RGB(0xDD, 0xF3, 0xE5);
    if (m_picture == Picture::kNotSent) sign = RGB(0xD9, 0x4B, 0x4B), halo = RGB(0xFB, 0xE3, 0xE3);
    // Sign centre: the halo is 100 pixels across and the sign disc 64, both drawn as circles
    // because the radius is 0.
    const int cx = x + 86, cy = y + 104;
    FillRound(hdc, RECT{cx - 50, cy - 50, cx + 50, cy + 50}, 0, halo, halo);
    FillRound(hdc, RECT{cx - 32, cy - 32, cx + 32, cy + 32}, 0, sign, sign);
    const COLORREF white = RGB(0xFF, 0xFF, 0xFF);
    if (m_picture == Picture::kQuestion) {
      // The exclamation mark: a bar with rounded ends from cy-20 to cy+8, then a 10-pixel dot from
      // cy+12.
      FillRound(hdc, RECT{cx - 4, cy - 20, cx + 4, cy + 8}, 8, white, white);
      FillRound(hdc, RECT{cx - 5, cy + 12, cx + 5, cy + 22}, 0, white, white);
    } else if (m_picture == Picture::kSent) {
      Stroke(hdc, white, 6, {{cx - 15, cy + 1}, {cx - 4, cy + 12}, {cx + 16, cy - 10}});
    } else {
      Stroke(hdc, white, 6, {{cx - 12, cy - 12}, {cx + 12, cy + 12}});
      Stroke(hdc, white, 6, {{cx + 12, cy - 12}, {cx - 12, cy + 12}});
    }
    // The result's headline is longer than the question's: a size that keeps it whole.
    const int headline_pixels = m_picture == Picture::kQuestion ? 20 : 17;
    // The text starts at x+152, right of the halo's edge at x+136, and is cut with an ellipsis
    // rather than wrapped.
    Text(hdc, m_headline, RECT{x + 152, y + 70, x + kWidth - 24, y + 100}, headline_pixels, FW_BOLD, kInk,
         DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
    Text(hdc, m_detail, RECT{x + 152, y + 106, x + kWidth - 24, y + 130}, 14, FW_NORMAL, kMutedInk,
         DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  }

 private:
  Picture m_picture;
  std::string m_headline, m_detail;
};

class DialogButton : public dxControl {
 public:
  DialogButton(dxDialogImpl* dialog, int result, std::string text, bool primary, int x, int width)
      : m_dialog(dialog), m_result(result), m_text(std::move(text)), m_primary(primary) {
    m_nWidth = width;
    m_nHeight = 32;
    m_margin[0] = x;
    m_margin[1] = 214;
  }
  // A click needs a press and a release inside the button; releasing outside only clears the
  // pressed state.
  void OnInput(const dxInput& in) override {
    const uint8_t before = m_bState;
    if (in.code == DXI_ENTER) m_bState |= DXS_HOVER;
    if (in.code == DXI_LEAVE) m_bState &= ~(DXS_HOVER | DXS_PRESSED);
    if (in.code == DXI_LBUTTONDOWN) m_bState |= DXS_PRESSED;
    if (in.code == DXI_LBUTTONUP) {
      const bool clicked = HasState(DXS_PRESSED) && PtInRect(&m_rc, POINT{in.x, in.y});
      m_bState &= ~DXS_PRESSED;
      if (clicked) {
        // Returning here skips the repaint, since the dialog is ending.
        m_dialog->EndDialog(m_result);
        return;
      }
    }
    // Repaints only when hover or pressed actually changed.
    if (before != m_bState) Invalidate(false);
  }
  void Paint(HDC hdc, const RECT&) override {
    const bool hot = HasState(DXS_HOVER);
    // Primary: solid accent, darker on hover. Secondary: white with a grey edge, light grey on
    // hover.
    if (m_primary)
      FillRound(hdc, m_rc, 10, hot ? kAccentHover : kAccent, hot ? kAccentHover : kAccent);
    else
      FillRound(hdc, m_rc, 10, hot ? RGB(0xEE, 0xF1, 0xF5) : RGB(0xFF, 0xFF, 0xFF), kLine);
    Text(hdc, m_text, m_rc, 14, m_primary ? FW_BOLD : FW_NORMAL, m_primary ? RGB(0xFF, 0xFF, 0xFF) : kInk,
         DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

 private:
  dxDialogImpl* m_dialog;
  int m_result;
  std::string m_text;
  bool m_primary;
};

class Dialog : public dxDialogImpl {
 public:
  Dialog() {
    m_pWndStyle = &m_background;
    // This stays the result when the window is closed without a button or key.
    m_nDialogResult = IDCANCEL;  // closing the window is "do not send"
    m_canvas = new dxCanvas;
    AddRootChild(m_canvas);
  }
  void Add(dxElement* element) { m_canvas->AddChild(element); }
  // -1 when no window could be shown (no display).
  int Run() {
    // With no display, -1 is returned before any window is created.
    if (!HasDisplay()) return -1;
    // Centres on the screen: a 1920-pixel-wide screen gives (1920 - 380) / 2 = 770.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    return DoModal(nullptr, kDialogCaption, RECT{left, top, left + kWidth, top + kHeight});
  }

 protected:
  bool ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    // Enter ends with m_default and Escape with IDCANCEL; result 0 and true mark the key as
    // handled so the base class does not see it.
    if (message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
      EndDialog(wparam == VK_RETURN ? m_default : IDCANCEL);
      result = 0;
      return true;
    }
    return dxDialogImpl::ProcessWindowMessage(message, wparam, lparam, result);
  }

 public:
  // Public so ShowResult can make Enter close instead of choosing IDOK.
  int m_default = IDOK;

 private:
  Background m_background;
  dxCanvas* m_canvas = nullptr;
};

}  // namespace

bool ReportWindow::AskToSend(const ReportSummary& summary) {
  Dialog dialog;
  dialog.Add(new PictureElement(Picture::kQuestion, kDialogHeadline, kDialogRequest));
  // Send spans 168 to 268 and Cancel 280 to 364, leaving a 12-pixel gap between them and 16 pixels
  // at the right edge.
  dialog.Add(new DialogButton(&dialog, IDOK, kSendButton, true, 168, 100));
  dialog.Add(new DialogButton(&dialog, IDCANCEL, kCancelButton, false, 280, 84));
  const int answer = dialog.Run();
  // With no window to ask in, the answer is "do not send", and the question is printed instead.
  if (answer < 0) {
    std::fprintf(stderr, "%s\n%s %s\n%s -> %s (no display to ask on)\n", kDialogCaption, kDialogHeadline,
                 kDialogRequest, summary.upload_file.empty() ? "-" : summary.upload_file.c_str(), kCancelButton);
    return false;
  }
  // IDCANCEL from the Cancel button, Escape or closing the window all mean not sending.
  return answer == IDOK;
}

void ReportWindow::ShowResult(bool sent) {
  Dialog dialog;
  // The only button is Close with IDCANCEL, so Enter and Escape both just close.
  dialog.m_default = IDCANCEL;
  dialog.Add(new PictureElement(sent ? Picture::kSent : Picture::kNotSent, sent ? kSentText : kNotSentText,
                                sent ? kSentDetail : kNotSentDetail));
  dialog.Add(new DialogButton(&dialog, IDCANCEL, kCloseButton, true, 280, 84));
  // The result is printed only when no window could be shown.
  if (dialog.Run() < 0) std::fprintf(stderr, "%s\n", sent ? kSentText : kNotSentText);
}

}  // namespace crashpost
