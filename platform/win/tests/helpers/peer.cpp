// Second process for the window tests.
//   own <class> <name> <outfile> <readyfile>  owns a message-only window and logs what reaches it
//   post <class> <name> <count> <statusfile>  finds a window and posts the suite's messages to it
//   send <class> <name> <statusfile>          finds a window and sends it one message
//   register <outfile> <name>...              writes the registered ids of the names
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

using namespace platform;

namespace {

// The test process posts kQuit to make the owner leave its loop and sends kAsk to get a computed
// answer; both values match the ones in remote_test.cpp.
constexpr UINT kQuit = WM_APP + 0x100;
constexpr UINT kAsk = WM_APP + 7;

// g_out is the log opened by Own; g_owner is the thread that created the window, and Proc compares
// against it to print 1 when a message runs on the owner thread.
FILE* g_out = nullptr;
ThreadId g_owner = 0;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only numbers from 4000 up are logged, so creation messages stay out. Each line is "message
  // wParam lParam on-owner", e.g. 4025 posted with 4026 and -4025 gives "4025 4026 -4025 1".
  if (message >= 4000 && message != kQuit) {
    std::fprintf(g_out, "%u %zu %zd %d\n", message, static_cast<size_t>(wparam), static_cast<ssize_t>(lparam),
                 GetCurrentThreadId() == g_owner ? 1 : 0);
    std::fflush(g_out);
  }
  // 56 and 78 give 56078; 1 and -5 give 995.
  if (message == kAsk) return static_cast<LRESULT>(wparam) * 1000 + lparam;
  if (message == kQuit) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Tries 500 times, 10 ms apart (about 5 s), because the owner may publish its window after this
// process starts.
HWND FindWithRetry(const char* cls, const char* name) {
  for (int i = 0; i < 500; ++i) {
    if (HWND h = FindWindowEx(HWND_MESSAGE, nullptr, cls, name)) return h;
    Sleep(10);
  }
  return nullptr;
}

int Own(char** argv) {
  g_out = std::fopen(argv[4], "w");
  if (!g_out) return 3;
  g_owner = GetCurrentThreadId();
  WNDCLASS wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = argv[2];
  if (!RegisterClass(&wc)) return 4;
  HWND hwnd = CreateWindowEx(0, argv[2], argv[3], 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!hwnd) return 5;
  // The ready file is written only after the window exists, so a non-empty file tells the test the
  // window can be found.
  WriteFileAtomic(argv[5], Format("%u\n", GetCurrentProcessId()));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  DestroyWindow(hwnd);
  // "quit" is the last line, written after the loop ends, so every logged message comes before it.
  std::fprintf(g_out, "quit\n");
  std::fclose(g_out);
  return 0;
}

int Post(char** argv) {
  HWND h = FindWithRetry(argv[2], argv[3]);
  if (!h) return WriteFileAtomic(argv[5], "not found\n") ? 1 : 1;
  // Same seven messages and parameters as the in-process test. A failure overwrites status, so it
  // reports only the last failure.
  const UINT messages[] = {4025, 4026, 4027, 4028, 4029, 4130, 4232};
  std::string status = "ok\n";
  for (UINT m : messages)
    if (!PostMessage(h, m, m + 1, -static_cast<LPARAM>(m))) status = "post failed: " + GetLastErrorText() + "\n";
  // WM_APP + 1 carries its index in wParam so the receiver can check the order.
  int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i)
    if (!PostMessage(h, WM_APP + 1, static_cast<WPARAM>(i), 0)) status = "post failed: " + GetLastErrorText() + "\n";
  WriteFileAtomic(argv[5], status);
  return 0;
}

int Send(char** argv) {
  HWND h = FindWithRetry(argv[2], argv[3]);
  if (!h) return WriteFileAtomic(argv[4], "not found\n") ? 1 : 1;
  LRESULT r = 0;
  if (!SendMessageTimeout(h, kAsk, 56, 78, 10000, &r))
    WriteFileAtomic(argv[4], "send failed: " + GetLastErrorText() + "\n");
  else
    WriteFileAtomic(argv[4], Format("ok %zd\n", static_cast<ssize_t>(r)));
  return 0;
}

int Register(int argc, char** argv) {
  std::string out;
  // One id per line, in argument order from argv[3].
  for (int i = 3; i < argc; ++i) out += Format("%u\n", RegisterWindowMessage(argv[i]));
  WriteFileAtomic(argv[2], out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  // argc includes the program and the mode, so "own" needs exactly four more arguments. Anything
  // else returns 2.
  if (mode == "own" && argc == 6) return Own(argv);
  if (mode == "post" && argc == 6) return Post(argv);
  if (mode == "send" && argc == 5) return Send(argv);
  if (mode == "register" && argc >= 3) return Register(argc, argv);
  return 2;
}
