/*
 * Creates a hidden window whose messages reach a virtual OnMessage of the object that owns it.
 * InitWindow registers a class per object, creates the window and stores the object's address in
 * the window's user data, which the static WndProc reads back for each message. Destroy, run from
 * the destructor, breaks that link before it destroys the window and unregisters the class.
 */
#include "Common/MessageOnlyWnd.h"

#include "Common/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/text.h"

namespace {
constexpr std::size_t kMaxNameChars = 64;

std::string NameFor(const char* format, const void* object) {
  // The name is cut to kMaxNameChars - 1 UTF-16 units, leaving room for a terminator.
  return std::string(platform::CutToUtf16Units(platform::Format(format, object), kMaxNameChars - 1));
}
}  // namespace

CMessageOnlyWnd::~CMessageOnlyWnd() { Destroy(); }

platform::BOOL CMessageOnlyWnd::InitWindow(platform::DWORD style, int x, int y, platform::HWND parent) {
  // A second call while the window exists fails and changes nothing.
  if (m_hWnd) return platform::FALSE;
  m_class_name = NameFor("NimbusMsgOnlyWndClass%p", this);
  m_window_name = NameFor("NimbusMsgOnlyWndWindows%p", this);

  // Window classes carry no module identity on this platform, so no instance handle is needed.
  platform::WNDCLASS wc;
  wc.style = 0;
  wc.lpfnWndProc = &CMessageOnlyWnd::WndProc;
  wc.lpszClassName = m_class_name.c_str();
  if (!platform::RegisterClass(&wc)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CMessageOnlyWnd::InitWindow RegisterClass(%s) Error code(%d)\n", m_class_name.c_str(),
              static_cast<int>(platform::GetLastError()));
    return platform::FALSE;
  }
  m_class_registered = true;
  m_hWnd = platform::CreateWindowEx(0, m_class_name.c_str(), m_window_name.c_str(), style, x, y, 0, 0, parent,
                                    nullptr, nullptr, nullptr);
  if (!m_hWnd) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CMessageOnlyWnd::InitWindow CreateWindowEx(%s) Error code(%d)\n",
              m_window_name.c_str(), static_cast<int>(platform::GetLastError()));
    // The class is unregistered again, so a later InitWindow can register a fresh one.
    platform::UnregisterClass(m_class_name.c_str(), nullptr);
    m_class_registered = false;
    return platform::FALSE;
  }
  // Messages that arrive before this link is set find no object in WndProc and go to the default
  // procedure.
  platform::SetWindowLongPtr(m_hWnd, platform::GWLP_USERDATA, reinterpret_cast<platform::LONG_PTR>(this));
  return platform::TRUE;
}

int CMessageOnlyWnd::OnMessage(platform::UINT, platform::WPARAM, platform::LPARAM) { return 0; }

platform::LRESULT CMessageOnlyWnd::WndProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                          platform::LPARAM lparam) {
  auto* self = reinterpret_cast<CMessageOnlyWnd*>(platform::GetWindowLongPtr(hwnd, platform::GWLP_USERDATA));
  if (self && self->OnMessage(message, wparam, lparam)) return 0;
  return platform::DefWindowProc(hwnd, message, wparam, lparam);
}

void CMessageOnlyWnd::Destroy() {
  if (m_hWnd) {
    // From here on the procedure no longer reaches this (half-destroyed) object.
    platform::SetWindowLongPtr(m_hWnd, platform::GWLP_USERDATA, 0);
    // The window goes before the class, since a class cannot be unregistered while a window of it
    // exists.
    platform::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
  if (m_class_registered) {
    platform::UnregisterClass(m_class_name.c_str(), nullptr);
    m_class_registered = false;
  }
}
