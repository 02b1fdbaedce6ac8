/*
 * Shows a borderless topmost splash picture with one line of status text. The window is created
 * lazily on the first SetText. The picture is read whole from Resource/splash/default and rejected
 * when empty, over 16 MiB or not decodable; the window is then centred at the picture's size. The
 * object pointer travels through CreateWindowEx into WM_CREATE, where it is stored as a window
 * property for the static Proc. SetText then repaints and drains the window's pending messages at
 * once.
 */
#include "app/lumaview/SplashWnd.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "app/toolkit/SkinImage.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/ui.h"

using namespace platform;

namespace lumaview {
namespace {
constexpr const char* kSplashClass = "LumaviewSplash";
constexpr int kTextBand = 23;
constexpr int kTextRightMargin = 4;
// A splash picture is a few hundred kilobytes; a bigger file is not one.
constexpr std::streamsize kMaxPictureBytes = 16 << 20;
}  // namespace

CSplashWnd::~CSplashWnd() { Close(); }

bool CSplashWnd::Create() {
  std::ifstream in(m_strProgramDir + "Resource/splash/default", std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || static_cast<std::streamsize>(bytes.size()) > kMaxPictureBytes) return false;
  auto image = std::make_unique<Image>();
  if (!image->Reload(bytes.data(), bytes.size()) || image->IsEmpty()) return false;
  m_pImage = std::move(image);
  // The class is registered once per process; a failed registration stays failed for every later
  // splash.
  static bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = &CSplashWnd::Proc;
    wc.lpszClassName = kSplashClass;
    return RegisterClass(&wc) != 0;
  }();
  if (!registered) return false;
  const int width = m_pImage->m_nWidth, height = m_pImage->m_nHeight;
  // Centred on the screen: a 600x400 picture on 1920x1080 sits at 660,340.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  m_hWnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kSplashClass, "", WS_POPUP | WS_VISIBLE, x, y, width, height,
                          nullptr, nullptr, nullptr, this);
  return m_hWnd != nullptr;
}

void CSplashWnd::SetText(const std::string& text) {
  if (!m_hWnd) {
    // Creation is tried only once; after a failed attempt every later SetText returns without
    // drawing.
    if (m_bTried) return;
    m_bTried = true;
    if (!Create()) return;
  }
  m_strText = text;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  // Paints now and then dispatches what is queued for this window, so the text shows even when no
  // message loop is running.
  UpdateWindow(m_hWnd);
  MSG msg;
  while (PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void CSplashWnd::Close() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  // After Close, m_bTried stays set, so a later SetText does not recreate the window.
  m_hWnd = nullptr;
}

void CSplashWnd::Paint() {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  DrawImage(hdc, client, m_pImage.get());
  if (!m_strText.empty()) {
    LOGFONT lf;
    lf.lfHeight = -12;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "微软雅黑");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(hdc, font);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    // Text sits right-aligned and white in a 23-pixel band along the bottom, 4 pixels from the
    // right edge.
    RECT band{client.left, client.bottom - kTextBand, client.right - kTextRightMargin, client.bottom};
    DrawText(hdc, m_strText.c_str(), -1, &band, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    SelectObject(hdc, old);
    DeleteObject(font);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT CSplashWnd::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lparam);
    // Stores the object passed as the creation parameter. Messages before this find no property
    // and fall through to DefWindowProc.
    SetProp(hwnd, "CSplashWnd", create->lpCreateParams);
    return 0;
  }
  auto* self = static_cast<CSplashWnd*>(GetProp(hwnd, "CSplashWnd"));
  // Paints only when there is an object and a loaded picture; otherwise DefWindowProc handles
  // WM_PAINT.
  if (message == WM_PAINT && self && self->m_pImage) {
    self->Paint();
    return 0;
  }
  // The property is removed on destroy so it does not outlive the window.
  if (message == WM_DESTROY) RemoveProp(hwnd, "CSplashWnd");
  return DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace lumaview
