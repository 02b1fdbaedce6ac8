// Test helpers: a window class whose procedure records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/sync.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace wintest {

using namespace platform;

struct Call {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  ThreadId thread;
  HWND hwnd;
};

// Reached through the window's user data, which WM_NCCREATE takes from the creation parameter.
struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  // What the procedure answers; defaults to DefWindowProc.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> answer;

  std::vector<UINT> Messages() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<UINT> out;
    for (const auto& c : calls) out.push_back(c.message);
    return out;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> l(lock);
    return calls;
  }
};

inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lparam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* rec = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!rec) return DefWindowProc(hwnd, message, wparam, lparam);
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> answer;
  {
    std::lock_guard<std::mutex> l(rec->lock);
    rec->calls.push_back({message, wparam, lparam, GetCurrentThreadId(), hwnd});
    answer = rec->answer;
  }
  if (answer) return answer(hwnd, message, wparam, lparam);
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Registers a class with a name unique to this process and test; unregisters it at the end.
class TestClass {
 public:
  TestClass() {
    static std::atomic<int> counter{0};
    m_name = Format("WinTestClass-%u-%d", GetCurrentProcessId(), counter++);
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = m_name.c_str();
    m_atom = RegisterClass(&wc);
  }
  ~TestClass() { UnregisterClass(m_name.c_str(), nullptr); }
  const char* name() const { return m_name.c_str(); }
  ATOM atom() const { return m_atom; }

  HWND Create(Recorder* rec, HWND parent = HWND_MESSAGE, const char* window_name = "") const {
    return CreateWindowEx(0, m_name.c_str(), window_name, 0, 0, 0, 0, 0, parent, nullptr, nullptr, rec);
  }

 private:
  std::string m_name;
  ATOM m_atom = 0;
};

// Runs GetMessage/DispatchMessage until WM_QUIT.
inline int RunLoop() {
  MSG msg;
  BOOL r;
  while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return r == 0 ? static_cast<int>(msg.wParam) : -1;
}

// A thread that owns one window and runs a message loop until WM_QUIT.
class LoopThread {
 public:
  explicit LoopThread(const TestClass& cls, Recorder* rec, std::string window_name = {}) {
    m_thread = std::thread([this, &cls, rec, window_name] {
      m_hwnd = cls.Create(rec, HWND_MESSAGE, window_name.c_str());
      m_tid = GetCurrentThreadId();
      m_ready.Set();
      m_exit_code = RunLoop();
    });
    m_ready.Wait();
  }
  ~LoopThread() { Quit(); }
  void Quit() {
    if (!m_thread.joinable()) return;
    PostThreadMessage(m_tid, WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND hwnd() const { return m_hwnd; }
  ThreadId tid() const { return m_tid; }

 private:
  Event m_ready{Event::Reset::Manual};
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  ThreadId m_tid = 0;
  int m_exit_code = 0;
};

}  // namespace wintest
