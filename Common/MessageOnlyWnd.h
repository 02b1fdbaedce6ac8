// A hidden window that hands its messages to a virtual OnMessage. Subclasses receive
// notifications on the thread that called InitWindow; whatever message loop runs on that
// thread dispatches them. Pass platform::HWND_MESSAGE as parent for a message-only window.
//
// The class and window names are built from the object's address, so every object registers a
// class of its own and several can live in one process.
#pragma once

#include <string>

#include "platform/win/message.h"
#include "platform/win/window.h"

class CMessageOnlyWnd {
 public:
  CMessageOnlyWnd() = default;
  // Clears the window's link to this object, destroys the window and unregisters the class.
  // Must run on the thread that called InitWindow (windows are destroyed by their owner thread).
  virtual ~CMessageOnlyWnd();
  CMessageOnlyWnd(const CMessageOnlyWnd&) = delete;
  CMessageOnlyWnd& operator=(const CMessageOnlyWnd&) = delete;

  // Registers the class and creates the window (size 0 x 0). False on failure (logged).
  platform::BOOL InitWindow(platform::DWORD style, int x, int y, platform::HWND parent);

  // Nonzero when the message was handled (the window procedure then returns 0); zero lets the
  // default procedure handle it.
  virtual int OnMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);

  platform::HWND GetHwnd() const { return m_hWnd; }
  const std::string& ClassName() const { return m_class_name; }
  const std::string& WindowName() const { return m_window_name; }

 private:
  static platform::LRESULT WndProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                   platform::LPARAM lparam);
  void Destroy();

  platform::HWND m_hWnd = nullptr;
  std::string m_class_name;   // at most 64 characters
  std::string m_window_name;  // at most 64 characters
  bool m_class_registered = false;
};
