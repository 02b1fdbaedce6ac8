/*
 * Draws and runs the updater's borderless layered window, and carries the updater's Show* calls
 * across threads to it. The Show* methods store text, progress and the action face in m_shown
 * under m_lock and post at most one repaint. On the window's thread, Paint copies that snapshot,
 * renders every element into a 32-bit bitmap and hands it to UpdateLayeredWindow. Mouse messages
 * keep hover, press and drag state, turn a press and release on the same button into a
 * kButtonMessage, and OnButton forwards it to the updater given to Run. Create must come before
 * Run, and destroying the window ends Run's message loop.
 */
#include "tools/patchling/PatchlingWindow.h"

#include <algorithm>
#include <cstring>

#include "app/toolkit/SkinImage.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "tools/patchling/Patchling.h"

using namespace platform;

namespace patchling {
namespace {

// Private messages above WM_APP: Changed posts kRepaintMessage and RequestClose posts
// kCloseNowMessage, so both are handled on the window's thread whichever thread made the call.
constexpr UINT kRepaintMessage = WM_APP + 1;
constexpr UINT kCloseNowMessage = WM_APP + 2;

// Layout of the 503 x 230 window.
constexpr RECT kBadge{18, 12, 42, 36};
constexpr RECT kTitle{52, 10, 420, 38};
constexpr RECT kChanges{22, 56, 481, 122};
constexpr RECT kStatus{22, 128, 481, 146};
constexpr RECT kProgress{22, 150, 481, 166};
constexpr RECT kFile{22, 186, 356, 220};
constexpr RECT kAction{371, 186, 483, 220};
constexpr RECT kMinimise{431, 9, 459, 37};
constexpr RECT kClose{463, 9, 491, 37};
// Passed to DrawImageGrid as both side margins of the bar pictures; twice this value is the
// narrowest filled part Paint draws.
constexpr int kBarCap = 6;

constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kSoftWhite = RGB(0xC9, 0xD2, 0xDE);

// Pictures of each button by face: normal, hover, pressed, disabled.
constexpr int kButtonPictures[6][4] = {
    {0, 0, 0, 0},  {124, 123, 122, 124}, {127, 126, 125, 127},
    {133, 132, 131, 130}, {147, 146, 145, 144}, {140, 139, 138, 137},
};
// Every picture number the constructor tries to load; a number drawn but not listed here, or not
// below 151 (the size of m_images), yields no picture.
constexpr int kPictures[] = {110, 150, 119, 120, 122, 123, 124, 125, 126, 127, 130, 131, 132,
                             133, 137, 138, 139, 140, 144, 145, 146, 147};

// The caption drawn on the action button for each face number; any number other than 4 and 3 gets
// the third caption, as 5 does.
const char* ActionCaption(int button) {
  switch (button) {
    case 4: return "立即更新";
    case 3: return "停止更新";
    default: return "完成";
  }
}

// A Tahoma font of the given pixel height; the negative lfHeight asks GDI to match the character
// height rather than the cell height.
HFONT MakeFont(int pixels, LONG weight) {
  LOGFONT font;
  font.lfHeight = -pixels;
  font.lfWeight = weight;
  std::strncpy(font.lfFaceName, "tahoma", sizeof(font.lfFaceName) - 1);
  return CreateFontIndirect(&font);
}

// DT_NOPREFIX keeps an '&' in file names and change notes from being drawn as an underline marker.
void Text(HDC dc, const std::string& text, RECT rect, COLORREF color, UINT format) {
  SetTextColor(dc, color);
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
}

}  // namespace

// Loads each listed picture from the folder into m_images by its number; a file that is missing or
// does not decode leaves its slot empty.
PatchlingWindow::PatchlingWindow(std::string pictures) : m_pictures(std::move(pictures)) {
  for (int number : kPictures) {
    std::string bytes;
    if (!ReadFileBytes(m_pictures + std::to_string(number) + ".png", bytes)) continue;
    auto image = std::make_unique<Image>();
    if (image->Reload(bytes.data(), bytes.size())) m_images[number] = std::move(image);
  }
}

// WM_CLOSE or kCloseNowMessage may already have destroyed the window, hence the IsWindow check;
// the fonts exist only if Create got as far as making them.
PatchlingWindow::~PatchlingWindow() {
  if (m_hwnd && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
  if (m_font) DeleteObject(m_font);
  if (m_caption_font) DeleteObject(m_caption_font);
}

// Buttons 3, 4 and 5 are faces of one action button and share its rectangle; any other number
// gives an empty rectangle.
RECT PatchlingWindow::ButtonRect(int button) {
  switch (button) {
    case 1: return kClose;
    case 2: return kMinimise;
    case 3:
    case 4:
    case 5: return kAction;
    default: return RECT{};
  }
}

// Numbers outside 0..150 and pictures that failed to load both give nullptr.
const Image* PatchlingWindow::Picture(int number) const {
  return number >= 0 && number < static_cast<int>(m_images.size()) ? m_images[number].get() : nullptr;
}

bool PatchlingWindow::Create() {
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  if (screen_width <= 0 || screen_height <= 0) return false;  // no display
  WNDCLASS wc;
  wc.lpfnWndProc = &PatchlingWindow::Proc;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
  // Centred: on a 1920 x 1080 screen the window goes to (708, 425). Passing this as the creation
  // parameter lets Proc bind the window to this object during WM_NCCREATE, before CreateWindowEx
  // returns.
  m_hwnd = CreateWindowEx(WS_EX_LAYERED | WS_EX_TOPMOST, kWindowClass, kWindowTitle, WS_POPUP,
                          (screen_width - kWindowWidth) / 2, (screen_height - kWindowHeight) / 2, kWindowWidth,
                          kWindowHeight, nullptr, nullptr, nullptr, this);
  if (!m_hwnd) return false;
  m_font = MakeFont(12, FW_NORMAL);
  m_caption_font = MakeFont(13, FW_BOLD);
  return true;
}

void PatchlingWindow::Run(CPatchling& updater) {
  // The updater is stored before the window shows, so clicks and WM_CLOSE reach it; it is cleared
  // once the loop ends, and from then on OnButton ignores buttons.
  m_updater = &updater;
  ShowWindow(m_hwnd, SW_SHOW);
  // Painted once directly, because a layered window drawn with UpdateLayeredWindow shows nothing
  // until that call has been made.
  Paint();
  MSG msg;
  // GetMessage returns 0 after WM_DESTROY's PostQuitMessage and -1 on error; both end the loop.
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  m_updater = nullptr;
}

LRESULT PatchlingWindow::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object pointer given to CreateWindowEx is saved in GWLP_USERDATA on the first message;
  // messages that come before it have no object and go to DefWindowProc.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lparam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // m_hwnd is set here as well, because Handle uses it during creation, before CreateWindowEx
    // has returned.
    static_cast<PatchlingWindow*>(create->lpCreateParams)->m_hwnd = hwnd;
  }
  auto* self = reinterpret_cast<PatchlingWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return self ? self->Handle(message, wparam, lparam) : DefWindowProc(hwnd, message, wparam, lparam);
}

LRESULT PatchlingWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRepaintMessage: {
      // The flag is cleared before painting, not after, so a Show* call that lands during Paint
      // posts a fresh repaint instead of being lost.
      std::lock_guard<std::mutex> lock(m_lock);
      m_repaint_posted = false;
    }
      Paint();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The layered window is drawn only through UpdateLayeredWindow, so the paint cycle just
      // validates the region and redraws everything.
      BeginPaint(m_hwnd, &ps);
      EndPaint(m_hwnd, &ps);
      Paint();
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (m_dragging) {
        POINT now;
        // Screen coordinates are used because the client coordinates in lparam shift with the
        // window being dragged.
        GetCursorPos(&now);
        RECT at;
        GetWindowRect(m_hwnd, &at);
        // Moves by the cursor's travel since the last move: a window at (100, 100) with
        // m_drag_from (150, 120) and the cursor at (160, 125) goes to (110, 105).
        SetWindowPos(m_hwnd, nullptr, at.left + now.x - m_drag_from.x, at.top + now.y - m_drag_from.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        m_drag_from = now;
        return 0;
      }
      const int hover = ButtonAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      if (hover != m_hover) {
        m_hover = hover;
        // Asks for WM_MOUSELEAVE, so the hover face is cleared when the mouse leaves the window;
        // the request is renewed on each change of hovered button.
        TRACKMOUSEEVENT track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hwnd;
        TrackMouseEvent(&track);
        Paint();
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (m_hover) {
        m_hover = 0;
        Paint();
      }
      return 0;
    case WM_LBUTTONDOWN:
      m_pressed = ButtonAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      // Capture keeps the mouse messages coming while a button is held or the window dragged, even
      // once the cursor is outside the window.
      SetCapture(m_hwnd);
      if (!m_pressed) {
        // The window has no frame: the rest of it moves it.
        m_dragging = true;
        GetCursorPos(&m_drag_from);
      }
      Paint();
      return 0;
    case WM_LBUTTONUP: {
      // The release point decides the click, so a press dragged off its button and back onto it
      // still clicks.
      const int released = ButtonAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      const int pressed = m_pressed;
      m_pressed = 0;
      m_dragging = false;
      ReleaseCapture();
      Paint();
      // A click: released inside the button it went down on.
      if (pressed && released == pressed) PostMessage(m_hwnd, kButtonMessage, 0, pressed);
      return 0;
    }
    // When another window takes the capture, any press or drag ends without a click.
    case WM_CAPTURECHANGED:
      m_dragging = false;
      m_pressed = 0;
      return 0;
    case kButtonMessage:
      OnButton(static_cast<int>(lparam));
      return 0;
    case WM_CLOSE:
      // Before Run starts and after it ends there is no updater to ask, so the window closes
      // without asking.
      if (!m_updater || m_updater->ConfirmClose()) DestroyWindow(m_hwnd);
      return 0;
    // Posted by RequestClose: destroys the window without ConfirmClose.
    case kCloseNowMessage:
      DestroyWindow(m_hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(m_hwnd, message, wparam, lparam);
  }
}

// Close and the two close faces all go through ConfirmClose; minimise goes through WM_SYSCOMMAND
// as a caption button would; the start face calls Start.
void PatchlingWindow::OnButton(int button) {
  if (!m_updater) return;
  switch (button) {
    case 1:
    case 3:
    case 5:
      if (m_updater->ConfirmClose()) DestroyWindow(m_hwnd);
      break;
    case 2: PostMessage(m_hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
    case 4: m_updater->Start(); break;
    default: break;
  }
}

// The action face lives in m_shown, which the worker may change, so it is read under the lock.
int PatchlingWindow::ActionNumber() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<int>(m_shown.action);
}

int PatchlingWindow::ButtonAt(int x, int y) const {
  const POINT at{x, y};
  // The three rectangles do not overlap. Outside all of them the result is 0, which WM_LBUTTONDOWN
  // takes as the start of a drag; for the action button it is the face currently shown.
  if (PtInRect(&kClose, at)) return 1;
  if (PtInRect(&kMinimise, at)) return 2;
  if (PtInRect(&kAction, at)) return ActionNumber();
  return 0;
}

// button is matched against m_hover and m_pressed, while face_button picks the rectangle and the
// row of kButtonPictures. Pressed needs the mouse still over the pressed button, a held button
// with the mouse moved off shows Hover, and hovering while another button is held stays Normal.
void PatchlingWindow::DrawButton(HDC dc, int button, int face_button) const {
  Face face = Normal;
  if (m_pressed == button && m_hover == button) face = Pressed;
  else if (m_pressed == button || (m_hover == button && !m_pressed)) face = Hover;
  const RECT rect = ButtonRect(face_button);
  DrawImage(dc, rect, Picture(kButtonPictures[face_button][face]));
}

void PatchlingWindow::Paint() {
  if (!m_hwnd) return;
  Shown shown;
  {
    // Copied under the lock, so painting never blocks the Show* callers and draws one consistent
    // state.
    std::lock_guard<std::mutex> lock(m_lock);
    shown = m_shown;
  }
  BITMAPINFO info{};
  info.bmiHeader.biWidth = kWindowWidth;
  // A negative height gives a top-down bitmap, so row 0 is the window's top, as in the RECT
  // layout.
  info.bmiHeader.biHeight = -kWindowHeight;
  info.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  // Every pixel starts as zero, which is fully transparent under ULW_ALPHA.
  std::memset(bits, 0, static_cast<size_t>(kWindowWidth) * kWindowHeight * 4);

  // Drawn in layers: picture 110 over the whole window first, then the badge, the text, the bar
  // and the buttons on top.
  DrawImage(dc, RECT{0, 0, kWindowWidth, kWindowHeight}, Picture(110));
  DrawImage(dc, kBadge, Picture(150));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(dc, m_caption_font);
  Text(dc, kWindowTitle, kTitle, kWhite, DT_LEFT | DT_VCENTER | DT_SINGLELINE);

  SelectObject(dc, m_font);
  Text(dc, shown.changes, kChanges, kWhite, DT_LEFT | DT_WORDBREAK | DT_END_ELLIPSIS);
  Text(dc, shown.status, kStatus, kWhite, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  Text(dc, shown.file, kFile, kSoftWhite, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_PATH_ELLIPSIS);

  // The progress bar: the track over the whole width, the filled part by the value.
  DrawImageGrid(dc, kProgress, Picture(119), kBarCap, 0, kBarCap, 0);
  // nullopt skips both the fill and the percentage. The fill scales the bar's 459 pixels: 50 gives
  // 229; 1 gives 4, widened to 12 so both caps fit; 0 draws no fill but still shows 0%.
  if (shown.progress) {
    const int percent = std::clamp(*shown.progress, 0, 100);
    const int width = (kProgress.right - kProgress.left) * percent / 100;
    if (width > 0) {
      RECT filled = kProgress;
      filled.right = filled.left + std::max(width, 2 * kBarCap);
      DrawImageGrid(dc, filled, Picture(120), kBarCap, 0, kBarCap, 0);
    }
    Text(dc, Format("%d%%", percent), kProgress, RGB(0, 0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

  // Minimise and close use their own numbers as faces; the action button uses whichever face is
  // shown, which is also the number ButtonAt reports for it.
  DrawButton(dc, 2, 2);
  DrawButton(dc, 1, 1);
  const int action = static_cast<int>(shown.action);
  DrawButton(dc, action, action);
  SelectObject(dc, m_caption_font);
  Text(dc, ActionCaption(action), kAction, kWhite, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  SelectObject(dc, old_font);
  RECT place;
  GetWindowRect(m_hwnd, &place);
  // The current window position is passed, so repainting never moves the window, not even during a
  // drag.
  POINT position{place.left, place.top}, origin{0, 0};
  SIZE size{kWindowWidth, kWindowHeight};
  // Per-pixel alpha from the bitmap, with a constant alpha of 255.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(m_hwnd, nullptr, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA);
  // The bitmap is deselected before the DC and the bitmap are deleted.
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

void PatchlingWindow::Changed() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Coalesces repaints: while one kRepaintMessage is pending, further changes only update
    // m_shown, and that single paint shows them all.
    if (m_repaint_posted) return;
    m_repaint_posted = true;
  }
  PostMessage(m_hwnd, kRepaintMessage, 0, 0);
}

// Each Show* stores its value under the lock and calls Changed only after releasing it, since
// Changed takes the same mutex.
void PatchlingWindow::ShowStatus(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown.status = text;
  }
  Changed();
}

void PatchlingWindow::ShowFile(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown.file = name;
  }
  Changed();
}

void PatchlingWindow::ShowChanges(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown.changes = text;
  }
  Changed();
}

void PatchlingWindow::ShowProgress(std::optional<int> percent) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown.progress = percent;
  }
  Changed();
}

void PatchlingWindow::ShowActionButton(ActionButton button) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shown.action = button;
  }
  Changed();
}

bool PatchlingWindow::Ask(const std::string& question) {
  // The box is owned by the window and blocks the caller until answered; its modal loop still
  // dispatches the window's posted repaints meanwhile.
  return MessageBox(m_hwnd, question.c_str(), kQuestionCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool PatchlingWindow::AskToClosePrograms(const std::string& question) { return Ask(question); }
bool PatchlingWindow::AskToCancel(const std::string& question) { return Ask(question); }

// Posted rather than destroyed here, because RequestClose may come from the worker and only the
// window's own thread can destroy it.
void PatchlingWindow::RequestClose() { PostMessage(m_hwnd, kCloseNowMessage, 0, 0); }

}  // namespace patchling
