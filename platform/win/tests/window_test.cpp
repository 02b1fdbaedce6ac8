/*
 * Tests window lifetime, handles, classes and lookup through the helpers in win_test_util.h. Each
 * test registers a class with a process-unique name whose procedure appends every message to a
 * Recorder, found through the window's user data. The test then checks the recorded message order,
 * return values and GetLastError codes. A Recorder's answer hook lets a test change what the
 * procedure returns without changing the class.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "platform/win/tests/win_test_util.h"

using namespace platform;
using namespace wintest;

TEST(Window, CreateAndDestroyRunLifecycleOnTheProcedure) {
  TestClass cls;
  ASSERT_NE(cls.atom(), 0);
  Recorder rec;
  // Create passes &rec as the creation parameter, and RecordingProc stores it on WM_NCCREATE
  // before recording, so even the first message is logged.
  HWND hwnd = cls.Create(&rec);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetParent(hwnd), nullptr);  // message-only windows report no parent
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Window, CreateFailsWhenCreateReturnsMinusOne) {
  TestClass cls;
  Recorder rec;
  // A WM_CREATE answer of -1 refuses creation; the window still receives WM_DESTROY and
  // WM_NCDESTROY before Create returns null.
  rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProc(h, m, w, l);
  };
  EXPECT_EQ(cls.Create(&rec), nullptr);
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  // Create returned null, so the refused handle is known only from the first recorded call,
  // WM_NCCREATE.
  HWND refused = rec.Calls().front().hwnd;
  EXPECT_FALSE(IsWindow(refused));
  // The class has no windows left, so it can go.
  EXPECT_TRUE(UnregisterClass(cls.name(), nullptr));
}

TEST(Window, StaleAndForgedHandlesAreRefusedByEveryCall) {
  TestClass cls;
  Recorder rec;
  HWND stale = cls.Create(&rec);
  ASSERT_TRUE(DestroyWindow(stale));
  // Baseline for the final check: any call below that reached the destroyed window's procedure
  // would grow this count.
  size_t calls_after_destroy = rec.Calls().size();

  // A destroyed handle, an arbitrary integer, the message-only pseudo-parent and a pointer to an
  // object that is not a window; none names a live window.
  const HWND handles[] = {stale, reinterpret_cast<HWND>(uintptr_t{0x7fff1234}), HWND_MESSAGE,
                          reinterpret_cast<HWND>(&rec)};
  struct Op {
    const char* name;
    std::function<bool(HWND)> fails;
  };
  const Op ops[] = {
      {"IsWindow", [](HWND h) { return !IsWindow(h); }},
      {"PostMessage", [](HWND h) { return !PostMessage(h, 4025, 1, 2); }},
      {"SendMessage", [](HWND h) { return SendMessage(h, 4025, 1, 2) == 0; }},
      {"SetWindowLongPtr", [](HWND h) { return SetWindowLongPtr(h, GWLP_USERDATA, 5) == 0; }},
      {"GetWindowLongPtr", [](HWND h) { return GetWindowLongPtr(h, GWLP_USERDATA) == 0; }},
      {"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
      {"SetTimer", [](HWND h) { return SetTimer(h, 1, 100, nullptr) == 0; }},
      {"GetWindowThreadProcessId", [](HWND h) {
         // The preset 99 lets the check prove that a failed call also clears the process id to 0.
         DWORD pid = 99;
         return GetWindowThreadProcessId(h, &pid) == 0 && pid == 0;
       }},
  };
  for (HWND h : handles) {
    for (const Op& op : ops) {
      // Cleared so an error code left by an earlier call cannot satisfy the check below.
      SetLastError(0);
      EXPECT_TRUE(op.fails(h)) << op.name << " accepted " << h;
      // IsWindow is only checked for its result; every other call must also set the invalid-handle
      // error.
      if (op.name != std::string("IsWindow")) {
        EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle) << op.name << " on " << h;
      }
    }
  }
  EXPECT_EQ(rec.Calls().size(), calls_after_destroy);  // nothing reached the old procedure
}

TEST(Window, HandleValuesAreNotReusedSoon) {
  TestClass cls;
  std::set<HWND> seen;
  // Top-level windows: nothing is published for them, which keeps the loop fast.
  HWND first = cls.Create(nullptr, nullptr);
  seen.insert(first);
  DestroyWindow(first);
  // Each new window must get a handle value never seen before, counting the first one, across 3001
  // create and destroy cycles.
  for (int i = 0; i < 3000; ++i) {
    HWND h = cls.Create(nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(seen.insert(h).second) << "handle value came back after " << i << " windows";
    DestroyWindow(h);
  }
  EXPECT_FALSE(IsWindow(first));
}

TEST(Window, UserDataAndSubclassing) {
  TestClass cls;
  Recorder rec;
  HWND hwnd = cls.Create(&rec);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&rec));
  EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, 42), reinterpret_cast<LONG_PTR>(&rec));
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 42);
  // Restored at once: RecordingProc treats any nonzero user data as a Recorder pointer, so 42 must
  // not be there when the next message arrives.
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&rec));

  // Static because the lambda must convert to a plain WNDPROC and so cannot capture; it reaches
  // its state and the previous procedure through these.
  static std::vector<UINT> seen_by_subclass;
  static WNDPROC previous;
  seen_by_subclass.clear();
  WNDPROC sub = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    seen_by_subclass.push_back(m);
    // 4130 is answered here with 77 and never passed on; every other message goes to the replaced
    // procedure.
    return m == 4130 ? 77 : previous(h, m, w, l);
  };
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(previous, &RecordingProc);
  EXPECT_EQ(SendMessage(hwnd, 4130, 0, 0), 77);
  SendMessage(hwnd, 4232, 0, 0);
  EXPECT_EQ(seen_by_subclass, (std::vector<UINT>{4130, 4232}));
  // Only 4232 reached the class procedure; 4130 stopped at the subclass.
  EXPECT_EQ(rec.Messages().back(), 4232u);  // passed on to the class procedure

  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtr(hwnd, 1234), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidIndex);
  DestroyWindow(hwnd);
}

TEST(WindowClass, RegistrationRules) {
  TestClass cls;
  ASSERT_NE(cls.atom(), 0);
  WNDCLASS wc;
  wc.lpfnWndProc = RecordingProc;
  // An all-uppercase copy of the registered name, so it differs from it only in case.
  std::string upper = ToLowerAscii(cls.name());
  for (auto& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  wc.lpszClassName = upper.c_str();
  EXPECT_EQ(RegisterClass(&wc), 0);  // names compare without case
  EXPECT_EQ(GetLastError(), kErrorClassAlreadyExists);

  WNDCLASS no_proc;
  no_proc.lpszClassName = "WinTestNoProc";
  EXPECT_EQ(RegisterClass(&no_proc), 0);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_EQ(RegisterClass(nullptr), 0);

  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass-win", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kErrorCannotFindWndClass);

  // Creating through the uppercase name also finds the class; this live window then blocks
  // UnregisterClass.
  HWND hwnd = CreateWindowEx(0, upper.c_str(), "x", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(UnregisterClass(cls.name(), nullptr));
  EXPECT_EQ(GetLastError(), kErrorClassHasWindows);
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass(cls.name(), nullptr));
  EXPECT_FALSE(UnregisterClass(cls.name(), nullptr));
  EXPECT_EQ(GetLastError(), kErrorClassDoesNotExist);
}

TEST(Window, DestroyOnlyOnOwnerThreadAndChildrenGoWithParent) {
  TestClass cls;
  Recorder parent_rec, child_rec;
  HWND parent = cls.Create(&parent_rec, nullptr);
  HWND child = cls.Create(&child_rec, parent);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);

  // Preset to TRUE so the check fails if the other thread never stored a result.
  BOOL from_other = TRUE;
  uint32_t error = 0;
  std::thread([&] {
    // This thread does not own parent, so the call is refused with access denied and the window
    // survives.
    from_other = DestroyWindow(parent);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(from_other);
  EXPECT_EQ(error, kErrorAccessDenied);
  EXPECT_TRUE(IsWindow(parent));

  // Record the order across both windows.
  std::vector<std::pair<char, UINT>> order;
  // Both answers append to the same vector by reference, so messages to the two windows keep one
  // shared order.
  auto track = [&order](char who) {
    return [&order, who](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      order.emplace_back(who, m);
      return DefWindowProc(h, m, w, l);
    };
  };
  parent_rec.answer = track('P');
  child_rec.answer = track('C');
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  // WM_DESTROY goes parent first, then child; WM_NCDESTROY goes child first, then parent.
  EXPECT_EQ(order, (std::vector<std::pair<char, UINT>>{
                       {'P', WM_DESTROY}, {'C', WM_DESTROY}, {'C', WM_NCDESTROY}, {'P', WM_NCDESTROY}}));
}

TEST(Window, CloseGoesThroughDefWindowProcToDestroy) {
  TestClass cls;
  Recorder rec;
  HWND hwnd = cls.Create(&rec);
  // The Recorder has no answer, so WM_CLOSE reaches DefWindowProc, which destroys the window.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(rec.Messages().back(), WM_NCDESTROY);
}

TEST(Window, FindAndDescribeInThisProcess) {
  TestClass cls;
  std::string name = Format("Receiver-%u", GetCurrentProcessId());
  // first and second are message-only windows with the same name; top has the same name but no
  // parent.
  HWND first = cls.Create(nullptr, HWND_MESSAGE, name.c_str());
  HWND second = cls.Create(nullptr, HWND_MESSAGE, name.c_str());
  HWND top = cls.Create(nullptr, nullptr, name.c_str());
  std::string lower = ToLowerAscii(name);
  // Among equal windows the most recently created one is found.
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, cls.name(), lower.c_str()), second);
  // Continuing walks to the older ones, then ends.
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, second, nullptr, name.c_str()), first);
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, first, nullptr, name.c_str()), nullptr);
  // FindWindow returns top, not the newer message-only second.
  EXPECT_EQ(FindWindow(cls.name(), name.c_str()), top);
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, cls.name(), "other name"), nullptr);
  // A failed find sets the file-not-found error.
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);

  DWORD pid = 0;
  // The return value is the creating thread's id, and the process id comes back through the
  // pointer.
  EXPECT_EQ(GetWindowThreadProcessId(first, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());

  // Four characters, each 3 bytes in UTF-8, so 12 bytes in all.
  HWND cjk = cls.Create(nullptr, HWND_MESSAGE, "虚拟视频");
  char buf[8];
  // 7 bytes of room: two 3-byte characters fit, the third would be cut in half.
  EXPECT_EQ(GetWindowText(cjk, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "虚拟");
  char cbuf[128];
  // The count excludes the terminator, and the buffer is large enough for the whole name.
  EXPECT_EQ(GetClassName(cjk, cbuf, sizeof cbuf), static_cast<int>(strlen(cls.name())));
  EXPECT_STREQ(cbuf, cls.name());
  for (HWND h : {first, second, top, cjk}) DestroyWindow(h);
}

TEST(Window, WindowsOfAnEndedThreadAreFreed) {
  TestClass cls;
  Recorder rec;
  HWND hwnd = nullptr;
  // The thread creates a window and ends without running a loop, so its window is freed when it
  // exits.
  std::thread([&] { hwnd = cls.Create(&rec); }).join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, 4025, 0, 0));
  EXPECT_EQ(SendMessage(hwnd, 4025, 0, 0), 0);
  // Procedures are not run from a thread that is going away.
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  // Succeeds because the ended thread's window no longer counts against the class.
  EXPECT_TRUE(UnregisterClass(cls.name(), nullptr));
}
