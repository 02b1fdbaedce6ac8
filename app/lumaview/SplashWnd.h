// The splash window of the start-up: the picture programDir + "Resource/splash/default" with a
// status line in its bottom band. Without the picture there is no splash and texts are ignored.
#pragma once

#include <memory>
#include <string>

#include "platform/win/window.h"

class Image;

namespace lumaview {

class CSplashWnd {
 public:
  explicit CSplashWnd(std::string programDir) : m_strProgramDir(std::move(programDir)) {}
  ~CSplashWnd();
  CSplashWnd(const CSplashWnd&) = delete;
  CSplashWnd& operator=(const CSplashWnd&) = delete;

  // The first call makes the window; every call shows the text at once, while start-up keeps
  // the thread busy.
  void SetText(const std::string& text);
  // Closes the window (once the main window exists).
  void Close();
  platform::HWND Window() const { return m_hWnd; }

 private:
  bool Create();
  void Paint();
  static platform::LRESULT Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                platform::LPARAM lparam);
  std::string m_strProgramDir;
  std::string m_strText;
  std::unique_ptr<Image> m_pImage;
  platform::HWND m_hWnd = nullptr;
  bool m_bTried = false;
};

}  // namespace lumaview
