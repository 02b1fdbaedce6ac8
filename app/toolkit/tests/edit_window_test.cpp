// The edit's native entry in a real window: created only while editing, of class "DXEdit",
// single or multi-line by the style, fed by real typing, ending on focus loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "testing/XDesktop.h"

using namespace platform;
using testing_support::PumpMessages;

namespace {

// Skin files are read from the Resource folder beside the suite's binaries.
const std::string kResource = std::string(SUITE_BIN_DIR) + "/Resource/";

// Collects every edit event as "id:text", with the text read from the edit at the moment the
// handler runs.
struct Heard {
  std::vector<std::string> lines;
  // One member template per event id gives each SetHandler call a distinct member pointer that
  // already knows its id.
  template <int N>
  void On(dxControl* c) {
    lines.push_back(std::to_string(N) + ":" + static_cast<dxEdit*>(c)->GetText());
  }
};

class EditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    // Open reads its styles from this skin, so the skin must be open before GetStyle is called;
    // TearDown closes it again.
    ASSERT_TRUE(OpenSkin(kResource + "Black.rdb"));
  }
  void TearDown() override { CloseSkin(); }

  // A window at (40, 40) holding one edit at (20, 20, 260, 20 + height) drawn by `style`.
  dxEdit* Open(dxWindowImpl& w, const char* style, int height) {
    EXPECT_TRUE(w.Create(nullptr, nullptr, "edit", RECT{40, 40, 340, 240}, WS_POPUP | WS_VISIBLE, 0));
    w.m_pWndStyle = GetStyle("Window_Bkgnd");
    auto* edit = new dxEdit;
    edit->m_pStyle = GetStyle(style);
    edit->m_margin[0] = 20;
    edit->m_margin[1] = 20;
    edit->m_nWidth = 240;
    edit->m_nHeight = height;
    edit->SetText("start");
    auto* canvas = new dxCanvas;  // places the edit by its margins and size
    canvas->AddChild(edit);
    w.AddRootChild(canvas);
    // Forces the window to rebuild its buffer and repaint, so the canvas lays the edit out before
    // a test begins editing.
    w.m_bRebuildBuffer = true;
    InvalidateRect(w.m_hWnd, nullptr, FALSE);
    PumpMessages(300);
    // Handlers are attached only after the "start" text and the pump, so heard stays empty until
    // the test acts.
    edit->SetHandler(5, &heard, &Heard::On<5>);
    edit->SetHandler(9, &heard, &Heard::On<9>);
    edit->SetHandler(12, &heard, &Heard::On<12>);
    return edit;
  }

  Heard heard;
};

TEST_F(EditWindow, SingleLineEntryExistsOnlyWhileEditingAndSetTextRaisesOneChange) {
  dxWindowImpl w;
  dxEdit* edit = Open(w, "edit", 32);
  // Before BeginEdit the window has no child of the native entry class.
  EXPECT_EQ(FindWindowEx(w.m_hWnd, nullptr, kDxEditClass, nullptr), nullptr);
  ASSERT_TRUE(edit->BeginEdit());
  HWND entry = FindWindowEx(w.m_hWnd, nullptr, kDxEditClass, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, edit->m_wndEdit.m_hWnd);
  EXPECT_EQ(GetFocus(), entry);
  EXPECT_FALSE(GetWindowLongPtr(entry, GWL_STYLE) & ES_MULTILINE);
  // One line of the default font, centred in the field.
  RECT r;
  GetWindowRect(entry, &r);
  // The bound is the 32-pixel field less 8, so the single-line entry is only about one text line
  // tall.
  EXPECT_LT(r.bottom - r.top, 32 - 8);
  EXPECT_EQ(edit->GetText(), "start");
  // Setting text while editing raises event 5 once, carrying the new text.
  edit->SetText("set");
  PumpMessages(100);
  EXPECT_EQ(heard.lines, std::vector<std::string>{"5:set"});
  // The context menu message goes nowhere.
  EXPECT_EQ(SendMessage(entry, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(entry), MAKELPARAM(60, 60)), 0);
  heard.lines.clear();
  // Moving the focus to the parent ends editing. Event 9 is raised once with the final text, the
  // entry window is destroyed and the edit keeps the text.
  SetFocus(w.m_hWnd);
  PumpMessages(100);
  EXPECT_EQ(heard.lines, std::vector<std::string>{"9:set"});
  EXPECT_FALSE(edit->IsEditing());
  EXPECT_FALSE(IsWindow(entry));
  EXPECT_EQ(edit->GetText(), "set");
  DestroyWindow(w.m_hWnd);
}

TEST_F(EditWindow, MultiLineStyleGivesATextViewThatKeepsTypedLines) {
  dxWindowImpl w;
  dxEdit* edit = Open(w, "edit_multiline", 96);
  ASSERT_TRUE(edit->BeginEdit());
  HWND entry = edit->m_wndEdit.m_hWnd;
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(GetWindowLongPtr(entry, GWL_STYLE) & ES_MULTILINE);
  RECT r;
  GetWindowRect(entry, &r);
  EXPECT_GT(r.bottom - r.top, 60);  // the whole text area, not one line
  PumpMessages(200);
  // Puts the pointer inside the entry before keyboard input is sent.
  testing_support::Xdo({"mousemove", std::to_string(r.left + 200), std::to_string(r.top + 60)});
  // ctrl+End puts the caret after "start", so the typed x, newline and y give "startx\ny".
  testing_support::Xdo({"key", "ctrl+End"});
  testing_support::Xdo({"type", "--delay", "30", "x"});
  testing_support::Xdo({"key", "Return"});
  testing_support::Xdo({"type", "--delay", "30", "y"});
  PumpMessages(400);
  testing_support::TakeScreenshot("edit_multiline_typing");
  EXPECT_EQ(edit->GetText(), "startx\ny");
  bool entered = false;
  // Typing raises other events too, so the check only requires some line starting with "12:",
  // using a prefix match at position 0.
  for (const std::string& l : heard.lines) entered |= l.rfind("12:", 0) == 0;
  EXPECT_TRUE(entered);
  heard.lines.clear();
  SetFocus(w.m_hWnd);
  PumpMessages(100);
  EXPECT_EQ(heard.lines, std::vector<std::string>{"9:startx\ny"});
  DestroyWindow(w.m_hWnd);
}

}  // namespace

namespace {

// A system button in a dialog ends the dialog with 0 whatever its command; elsewhere it posts
// its command to its window.
TEST(SysButtonWindow, EndsADialogWithZeroOrPostsItsCommand) {
  std::string why;
  if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
  // Records each WM_SYSCOMMAND's wParam and reports it handled with result 0, so the command does
  // not close the window.
  struct Recorder : dxWindowImpl {
    std::vector<WPARAM> commands;
    bool ProcessWindowMessage(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
      if (m == WM_SYSCOMMAND) {
        commands.push_back(w);
        r = 0;
        return true;
      }
      return dxWindowImpl::ProcessWindowMessage(m, w, l, r);
    }
  };
  Recorder plain;
  ASSERT_TRUE(plain.Create(nullptr, nullptr, "plain", RECT{10, 10, 110, 110}, WS_POPUP | WS_VISIBLE, 0));
  auto* close = new dxSysButton;
  close->OnAttribute(dxHash("type"), "close");
  close->m_rc = RECT{0, 0, 40, 40};
  plain.AddRootChild(close);
  // Input is fed straight to the button. (5, 5) lies inside its 40 x 40 rectangle, so a press
  // followed by a release there makes a click.
  close->OnInput(dxInput{DXI_LBUTTONDOWN, 5, 5, 0});
  close->OnInput(dxInput{DXI_LBUTTONUP, 5, 5, 0});
  PumpMessages(100);
  EXPECT_EQ(plain.commands, std::vector<WPARAM>{SC_CLOSE});

  dxDialogImpl dialog;
  // The DXW_DIALOG flag and the preset result 7 set up the case: the "max" button ends the modal
  // loop with 0 instead of 7.
  dialog.m_dwWndFlags |= DXW_DIALOG;
  dialog.m_nDialogResult = 7;
  auto* sys = new dxSysButton;
  sys->OnAttribute(dxHash("type"), "max");
  sys->m_rc = RECT{0, 0, 40, 40};
  dialog.AddRootChild(sys);
  // The click has to happen from inside DoModal's loop, because DoModal does not return until the
  // dialog ends.
  testing_support::RunLater(150, [&] {
    sys->OnInput(dxInput{DXI_LBUTTONDOWN, 5, 5, 0});
    sys->OnInput(dxInput{DXI_LBUTTONUP, 5, 5, 0});
  });
  EXPECT_EQ(dialog.DoModal(plain.m_hWnd, "dialog", RECT{150, 150, 350, 300}), 0);
  DestroyWindow(plain.m_hWnd);
}

}  // namespace
