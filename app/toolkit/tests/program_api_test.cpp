// What programs write their windows with: typed binding by id, named events, the message map
// with decoded notifications, pages from their own documents made on first selection, radio
// groups, the keys, the tree dump and the driver that reads it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxMessages.h"
#include "app/toolkit/dxPages.h"
#include "app/toolkit/dxUiTree.h"
#include "app/toolkit/dxWindow.h"
#include "platform/ui/web_view.h"
#include "app/toolkit/tests/skin_test_support.h"
#include "testing/ScopedEnvironment.h"
#include "testing/UiDriver.h"
#include "testing/XDesktop.h"

using namespace platform;
using namespace skin_test;
using testing_support::PumpMessages;
using testing_support::RunLater;

namespace {

// The window most tests load. Button 1 and button 2 are the default and cancel buttons, so Return
// ends the keyboard test's dialog with 1 and Escape ends it with 2. In the radio test, 12 has no
// group attribute and acts with 11, while 13 is kept apart from both.
const char* kMain = R"(<Window initSize="420,300" defaultButton="1" cancelButton="2">
  <StackPanel>
    <Button id="1" height="30" text="好"/>
    <Button id="2" height="30" text="取消"/>
    <CheckBox id="3" height="24" text="check"/>
    <Slider id="4" height="20"/>
    <ComboBox id="5" height="28"/>
    <Label id="6" height="20" text="label"/>
    <StackPanel id="7" height="60">
      <RadioButton id="11" height="20" group="1" text="a"/>
      <RadioButton id="12" height="20" text="b"/>
      <RadioButton id="13" height="20" group="1" text="c"/>
    </StackPanel>
  </StackPanel>
</Window>)";

// No archive entry is written for page_missing, so the third tab's include cannot be read and that
// tab gets no page.
const char* kPaged = R"(<Window initSize="400,300">
  <TabControl id="90" tabHeight="30">
    <TabItem width="80" text="one"><Include layout="page_one"/></TabItem>
    <TabItem width="80" text="two"><Include layout="page_two"/></TabItem>
    <TabItem width="80" text="three"><Include layout="page_missing"/></TabItem>
  </TabControl>
</Window>)";

const char* kPageOne = R"(<Page><StackPanel><Button id="101" height="30" text="p1"/></StackPanel></Page>)";
// page_loop includes itself. The paged test only needs LoadLayout to still succeed and button 201
// to be found around that include.
const char* kPageTwo = R"(<Page><Canvas><Button id="201" width="60" height="30" text="p2"/>
  <Include layout="page_loop"/></Canvas></Page>)";
const char* kPageLoop = R"(<Page><Include layout="page_loop"/></Page>)";

// The button style's up skin is the solid 4x4 PNG stored as "up.png" in the archive, in the colour
// 0x34,0x37,0x3D.
const char* kBtn = R"(<Style><Config t="Button"><Prop upSkin="up.png" textColor="#FFFFFF"/></Config></Style>)";

// Each test starts with a freshly opened skin archive and an empty log capture. TearDown detaches
// the sink before closing the skin, so nothing logged during close lands in a later test's lines.
struct ProgramApi : ::testing::Test {
  void SetUp() override {
    // Layout documents are stored under "Window/" keys, and the Include names in the paged
    // documents use the same names.
    ASSERT_TRUE(OpenSkin(WriteArchive("program.rdb", {{"Window/main", Bytes(kMain)},
                                                      {"Window/paged", Bytes(kPaged)},
                                                      {"Window/page_one", Bytes(kPageOne)},
                                                      {"Window/page_two", Bytes(kPageTwo)},
                                                      {"Window/page_loop", Bytes(kPageLoop)},
                                                      {"up.png", SolidPng(4, 4, 0x34, 0x37, 0x3D)},
                                                      {"btn", Bytes(kBtn)}})));
    dxSetLogSink(&ProgramApi::Capture);
    // Logged() is a function-static vector that lives for the whole process, so it must be cleared
    // here or lines from an earlier test would leak in.
    Logged().clear();
  }
  void TearDown() override {
    dxSetLogSink(nullptr);
    CloseSkin();
  }
  static std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(const std::string& line) { Logged().push_back(line); }
};

// ---- binding ----

TEST_F(ProgramApi, BindingCallsTypedHandlersInOrderAfterTheNumberedOne) {
  dxWindowImpl w;
  ASSERT_TRUE(w.LoadLayout("main"));
  std::vector<std::string> calls;
  struct Old {
    std::vector<std::string>* calls;
    // This member handler is set after both typed Binds, yet it is expected to run first. The
    // numbered handler comes before the typed ones whatever the order of registration.
    void OnClick(dxControl*) { calls->push_back("numbered"); }
  } old{&calls};
  auto* ok = w.Find<dxButton>(1);
  ASSERT_NE(ok, nullptr);
  // Bind returns the same control pointer that Find gives for the id.
  EXPECT_EQ(w.Bind<dxButton>(1, [&](dxButton& b) { calls.push_back("first " + b.GetText()); }), ok);
  w.Bind<dxButton>(1, [&](dxButton&) { calls.push_back("second"); });
  ok->SetHandler(DXE_CLICK, &old, &Old::OnClick);
  ok->PerformClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"numbered", "first 好", "second"}));

  // Named events are the numbered ones: a slider's release is 8 however it is bound.
  int released = 0, moved = 0;
  // Binding with dxEvent::ValueCommitted reacts to DXE_SLIDER_RELEASED only. released stays 1
  // after the CHANGED event, while the plain Bind sees the position 40 set just before.
  auto* slider = w.Bind<dxSlider>(4, dxEvent::ValueCommitted, [&](dxSlider&) { ++released; });
  w.Bind<dxSlider>(4, [&](dxSlider& s) { moved = s.GetPosition(); });
  ASSERT_NE(slider, nullptr);
  slider->SetPosition(40);
  slider->FireEvent(DXE_SLIDER_RELEASED);
  slider->FireEvent(DXE_SLIDER_CHANGED);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(moved, 40);
  // Successful binds write nothing to the log.
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ProgramApi, MissingOrMistypedControlsAreLoggedOnceAndSkipped) {
  dxWindowImpl w;
  ASSERT_TRUE(w.LoadLayout("main"));
  int called = 0;
  EXPECT_EQ(w.Bind<dxButton>(999, [&](dxButton&) { ++called; }), nullptr);
  // Binding the same missing id twice still produces one log line, and the mistyped bind adds the
  // second. That makes two lines from three failures.
  EXPECT_EQ(w.Bind<dxButton>(999, [&](dxButton&) { ++called; }), nullptr);
  EXPECT_EQ(w.Bind<dxSlider>(1, [&](dxSlider&) { ++called; }), nullptr);  // 1 is a button
  // A Find that succeeds logs nothing, so it does not change the count checked below.
  EXPECT_EQ(w.Find<dxComboBox>(5) != nullptr, true);
  ASSERT_EQ(Logged().size(), 2u);
  EXPECT_NE(Logged()[0].find("999 is not in the layout"), std::string::npos) << Logged()[0];
  EXPECT_NE(Logged()[1].find("1 is not of the class"), std::string::npos) << Logged()[1];
  // The slider bind on button 1 was refused, so clicking the button must not reach any of the
  // handlers given above.
  w.Find<dxButton>(1)->PerformClick();
  EXPECT_EQ(called, 0);
}

TEST_F(ProgramApi, AHandlerThatEndsItsControlStopsTheRest) {
  auto w = std::make_unique<dxWindowImpl>();
  ASSERT_TRUE(w->LoadLayout("main"));
  int after = 0;
  // The first handler destroys the window that owns the button being clicked. Dispatch must notice
  // this and skip the second handler rather than touch the freed window.
  w->Bind<dxButton>(1, [&](dxButton&) { w.reset(); });
  w->Bind<dxButton>(1, [&](dxButton&) { ++after; });
  w->Find<dxButton>(1)->PerformClick();
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(after, 0);
}

// ---- radio groups ----

TEST_F(ProgramApi, ARadioButtonClearsTheOthersOfItsGroupOnly) {
  dxWindowImpl w;
  ASSERT_TRUE(w.LoadLayout("main"));
  auto* a = w.Find<dxRadioButton>(11);
  auto* b = w.Find<dxRadioButton>(12);
  auto* c = w.Find<dxRadioButton>(13);
  ASSERT_TRUE(a && b && c);
  // a and c are both checked at once, which shows they are not in one group.
  a->SetCheck(true);
  c->SetCheck(true);  // the next group
  int clicks = 0;
  w.Bind<dxRadioButton>(12, [&](dxRadioButton& r) {
    ++clicks;
    EXPECT_TRUE(r.GetCheck());
    // Inside b's handler, a is already unchecked: the group is cleared before handlers run.
    EXPECT_FALSE(a->GetCheck()) << "the group is cleared before the handler runs";
  });
  b->PerformClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(a->GetCheck());
  EXPECT_TRUE(b->GetCheck());
  EXPECT_TRUE(c->GetCheck());
  // Clicking a unchecks b in return, and c stays checked throughout.
  a->PerformClick();
  EXPECT_FALSE(b->GetCheck());
  EXPECT_TRUE(c->GetCheck());
}

// ---- pages ----

struct CountingPage : CBasePage {
  // The constructor bumps the per-tab counter, so each made[i] counts how many pages were built
  // for tab i.
  explicit CountingPage(int* made, std::vector<int>* commands) : commands(commands) { ++*made; }
  void OnCommand(int id) override { commands->push_back(id); }
  std::vector<int>* commands;
};

TEST_F(ProgramApi, PagesComeFromTheirOwnDocumentsAndAreMadeOnceOnFirstSelection) {
  dxWindowImpl w;
  ASSERT_TRUE(w.LoadLayout("paged"));
  // The included documents built into the window: their ids are the window's.
  auto* one = w.Find<dxButton>(101);
  auto* two = w.Find<dxButton>(201);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->GetText(), "p1");
  auto* tabs = w.Find<dxTabControl>(90);
  ASSERT_NE(tabs, nullptr);
  // The unreadable include leaves tab 2 with no page of its own, yet the window still loads.
  EXPECT_EQ(tabs->GetPage(2), nullptr) << "an include that cannot be read builds nothing";

  int made[3] = {0, 0, 0};
  std::vector<int> commands;
  dxPageHost host;
  for (int tab = 0; tab < 3; ++tab)
    host.SetFactory(tab, [&, tab] { return std::make_unique<CountingPage>(&made[tab], &commands); });
  ASSERT_TRUE(host.Attach(w, tabs));
  // Attaching builds no page; pages appear only when a tab is selected.
  EXPECT_EQ(made[0] + made[1] + made[2], 0) << "nothing is selected before the first layout";

  tabs->SetCurSel(1);
  tabs->SetCurSel(0);
  // Reselecting tab 1 reuses its page. Each counter ends at exactly 1 after four selections.
  tabs->SetCurSel(1);
  tabs->SetCurSel(2);
  EXPECT_EQ(made[0], 1);
  EXPECT_EQ(made[1], 1);
  EXPECT_EQ(made[2], 1);
  EXPECT_EQ(host.CurrentTab(), 2);
  // A page made earlier is still held after another tab is selected.
  EXPECT_NE(host.GetAs<CountingPage>(0), nullptr);

  // A command no handler of the window takes goes to the current page.
  bool settings = false;
  w.OnCommand(32780, [&] { settings = true; });
  LRESULT result = 0;
  w.ProcessWindowMessage(WM_COMMAND, 32780, 0, result);
  // 32780 has a window handler and is consumed there. 32791 has none and is the only command
  // forwarded to the current page, tab 2.
  w.ProcessWindowMessage(WM_COMMAND, 32791, 0, result);
  EXPECT_TRUE(settings);
  EXPECT_EQ(commands, std::vector<int>{32791});

  // A skin switch applies the same documents again, includes and all.
  EXPECT_TRUE(w.ReloadLayout("paged"));
  // After reloading the same documents, Find returns the very object it returned for 201 before.
  EXPECT_EQ(w.Find<dxButton>(201), two);
}

// ---- the message map ----

struct MapWindow : dxWindowImpl {
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> players;
  std::vector<bool> failures;
  int frames = 0, plugged = 0, unplugged = 0, pictures = 0, levels = 0;
  std::vector<std::string> paths;
  void OnFrame() { ++frames; }
  void OnPlugged(const dxCameraPlugged&) { ++plugged; }
  void OnUnplugged(const dxCameraUnplugged&) { ++unplugged; }
  void OnPicture(const dxNewPicture&) { ++pictures; }
  void OnSize(const dxSizeRequest& s) { sizes.emplace_back(s.width, s.height); }
  void OnLevel(const dxLevelChanged&) { ++levels; }
  void OnEnded(const dxPlaybackEnded& e) {
    players.push_back(e.player_id);
    failures.push_back(e.failed);
  }
  void OnPath(const dxPathMessage& m) { paths.push_back(m.path); }
  MapWindow() {
    // Frames are registered as coalesced, which the flood test checks: many posted frames give one
    // call per pumping turn.
    OnMessage(4025, &MapWindow::OnFrame, Delivery::kCoalesced);
    OnMessage(4026, &MapWindow::OnPlugged);
    OnMessage(4027, &MapWindow::OnUnplugged);
    OnMessage(4028, &MapWindow::OnPicture);
    OnMessage(4029, &MapWindow::OnSize);
    OnMessage(4130, &MapWindow::OnLevel);
    OnMessage(4232, &MapWindow::OnEnded);
    OnMessage(1135, &MapWindow::OnPath);
  }
};

class MessageMap : public ProgramApi {
 protected:
  void SetUp() override {
    // The desktop check runs before the base SetUp opens the skin.
    REQUIRE_DESKTOP();
    ProgramApi::SetUp();
  }
};

TEST_F(MessageMap, DecodesEachNotification) {
  MapWindow w;
  ASSERT_TRUE(w.Create(nullptr, nullptr, "map", RECT{10, 10, 210, 110}, WS_POPUP, 0));
  LRESULT r = 0;
  // Messages whose handler takes no data from the parameters each reach their handler once, even
  // with zero parameters.
  for (UINT m : {4026u, 4027u, 4028u, 4130u}) w.ProcessWindowMessage(m, 0, 0, r);
  EXPECT_EQ(w.plugged + w.unplugged + w.pictures + w.levels, 4);
  EXPECT_EQ(w.plugged, 1);

  struct Case {
    WPARAM w;
    LPARAM l;
    int width, height;
  };
  // Sizes come from whoever reaches the camera: 0 x 0 is the default, nonsense is bounded.
  const Case cases[] = {{0, 0, 400, 300},       {320, 240, 320, 240}, {1280, 720, 1280, 720},
                        {9000, 70000, 4096, 4096}, {static_cast<WPARAM>(-5), 10, 400, 300}, {640, 0, 400, 300}};
  for (const Case& c : cases) w.ProcessWindowMessage(4029, c.w, c.l, r);
  ASSERT_EQ(w.sizes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(w.sizes[i], std::make_pair(cases[i].width, cases[i].height)) << "case " << i;

  // wParam carries the player id and lParam the failure flag. The first call gives player 1 with
  // no failure; the second gives player 0 with failure.
  w.ProcessWindowMessage(4232, 1, 0, r);
  w.ProcessWindowMessage(4232, 0, 1, r);
  EXPECT_EQ(w.players, (std::vector<int>{1, 0}));
  EXPECT_EQ(w.failures, (std::vector<bool>{false, true}));

  // The path travels through the message queue, so nothing arrives until messages are pumped. The
  // UTF-8 text must come back unchanged.
  ASSERT_TRUE(dxPostPath(w.m_hWnd, 1135, "/music/歌.qmz"));
  PumpMessages(50);
  EXPECT_EQ(w.paths, std::vector<std::string>{"/music/歌.qmz"});
}

TEST_F(MessageMap, AFloodOfFramesIsHandledOncePerTurn) {
  MapWindow w;
  ASSERT_TRUE(w.Create(nullptr, nullptr, "frames", RECT{10, 10, 210, 110}, WS_POPUP, 0));
  // 30 frames posted before one pump give one call; 5 more before the next pump give exactly one
  // more.
  for (int i = 0; i < 30; ++i) PostMessage(w.m_hWnd, 4025, 0, 0);
  PumpMessages(60);
  EXPECT_EQ(w.frames, 1);
  for (int i = 0; i < 5; ++i) PostMessage(w.m_hWnd, 4025, 0, 0);
  PumpMessages(60);
  EXPECT_EQ(w.frames, 2);
}

// ---- the keys, the tree dump and the driver ----

class Driven : public ProgramApi {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    ProgramApi::SetUp();
    // The dump file name includes the process id, and any old file is removed first, so WaitFor
    // cannot read a stale tree.
    tree = std::filesystem::path(::testing::TempDir()) / ("tree-" + std::to_string(getpid()) + ".jsonl");
    std::filesystem::remove(tree);
    env = std::make_unique<testing_support::ScopedEnvironment>();
    // SUITE_UI_TREE tells windows where to write their tree dump. ScopedEnvironment is reset in
    // TearDown, before the skin is closed.
    env->Set("SUITE_UI_TREE", tree.string());
  }
  void TearDown() override {
    env.reset();
    ProgramApi::TearDown();
  }
  testing_support::UiDriver Driver() const {
    // The driver waits by pumping this thread's messages, so the window it inspects keeps running
    // and writing its dump while the test waits.
    return testing_support::UiDriver(tree.string(), [](int ms) { PumpMessages(ms); });
  }
  std::filesystem::path tree;
  std::unique_ptr<testing_support::ScopedEnvironment> env;
};

TEST_F(Driven, TheDriverReadsTheTreeAndPressesControlsWithRealInput) {
  dxWindowImpl w;
  ASSERT_TRUE(w.Create(nullptr, nullptr, "驱动", RECT{100, 100, 520, 400}, WS_POPUP, 0));
  ASSERT_TRUE(w.LoadLayout("main"));
  int clicks = 0;
  w.Bind<dxButton>(2, [&](dxButton&) { ++clicks; });
  w.Find<dxCheckBox>(3)->SetCheck(true);
  ShowWindow(w.m_hWnd, SW_SHOW);
  auto driver = Driver();
  auto shown = driver.WaitFor("驱动", [](const testing_support::UiWindow& t) { return t.visible; });
  ASSERT_TRUE(shown) << "no tree for the window in " << tree;
  // The dump records the window's X window id, which the driver uses for its real input.
  EXPECT_EQ(shown->xid, XWindowOf(w.m_hWnd));
  const auto* ok = shown->Find(1);
  const auto* check = shown->Find(3);
  ASSERT_TRUE(ok && check);
  EXPECT_EQ(ok->cls, "dxButton");
  EXPECT_EQ(ok->text, "好");
  EXPECT_EQ(check->checked, true);
  // Screen rectangles: inside the window, where the layout put them.
  EXPECT_GE(ok->rect.left, shown->rect.left);
  EXPECT_EQ(ok->rect.Height(), 30);
  // The vertical stack panel places button 2 directly under button 1 with no gap.
  EXPECT_EQ(shown->Find(2)->rect.top, ok->rect.bottom);

  // The click goes through real input found from the dump, not through PerformClick, and it
  // reaches the bound handler.
  ASSERT_TRUE(driver.Click("驱动", 2));
  PumpMessages(100);
  EXPECT_EQ(clicks, 1);
  w.Find<dxCheckBox>(3)->SetCheck(false);
  auto changed = driver.WaitFor("驱动", [](const testing_support::UiWindow& t) {
    const auto* c = t.Find(3);
    return c && c->checked == false;
  });
  // Changing a control's state without any input must still reach the dump, which is rewritten
  // periodically.
  EXPECT_TRUE(changed) << "a change is written within the dump interval";

  ShowWindow(w.m_hWnd, SW_HIDE);
  EXPECT_TRUE(driver.WaitFor("驱动", [](const testing_support::UiWindow& t) { return !t.visible; }));
}

TEST_F(Driven, TabEnterAndEscapeWorkADialogFromTheKeyboard) {
  struct Dialog : dxDialogImpl {
    bool Setup() {
      if (!LoadLayout("main")) return false;
      Bind<dxButton>(1, [this](dxButton&) { EndDialog(1); });
      Bind<dxButton>(2, [this](dxButton&) { EndDialog(2); });
      return true;
    }
  };
  auto driver = Driver();
  auto focused = [&](int id) {
    return driver.WaitFor("键盘", [id](const testing_support::UiWindow& t) {
      const auto* e = t.Find(id);
      return e && e->focused;
    }).has_value();
  };
  // Each pass builds a fresh dialog and finishes it with one key. Return should end it through
  // default button 1 and Escape through cancel button 2.
  for (const char* finish : {"Return", "Escape"}) {
    SCOPED_TRACE(finish);
    Dialog d;
    ASSERT_TRUE(d.Setup());
    bool tab_order = false, space_checked = false;
    // Should the keys never arrive, the dialog still ends, and the test fails instead of hanging.
    // The watchdog outlives the dialog when the keys work: it must not touch it then.
    auto watched = std::make_shared<Dialog*>(&d);
    RunLater(15000, [watched] {
      if (*watched) (*watched)->EndDialog(-2);
    });
    // This runs 300 ms into the modal loop, and every key and check in it happens while DoModal is
    // pumping.
    RunLater(300, [&] {
      ASSERT_TRUE(driver.Focus("键盘"));
      // The dialog has the keyboard: Tab walks the controls in layout order, Shift+Tab back.
      driver.Key("Tab");
      const bool first = focused(1);
      driver.Key("Tab");
      driver.Key("Tab");
      const bool third = focused(3);
      driver.Key("shift+Tab");
      const bool back = focused(2);
      tab_order = first && third && back;
      driver.Key("Tab");
      driver.Key("space");
      space_checked = d.Find<dxCheckBox>(3)->GetCheck();
      driver.Key(finish);
    });
    // DoModal returns the value passed to EndDialog: 1 or 2 from the bound buttons, or -2 from the
    // watchdog.
    const int result = d.DoModal(nullptr, "键盘", RECT{200, 150, 620, 450});
    *watched = nullptr;
    EXPECT_TRUE(tab_order);
    EXPECT_TRUE(space_checked);
    EXPECT_EQ(result, std::string(finish) == "Return" ? 1 : 2);
  }
}

TEST(UiTreeLines, BadLinesAreRefusedWithAReason) {
  const char* bad[] = {"", "{", "[1,2]", R"({"window":{}})", R"({"window":{},"elements":[{]})",
                       R"({"window":{"title":"\u00"},"elements":[]})"};
  for (const char* line : bad) {
    std::string why;
    EXPECT_FALSE(testing_support::ParseUiTreeLine(line, &why)) << line;
    EXPECT_FALSE(why.empty()) << line;
  }
  auto ok = testing_support::ParseUiTreeLine(
      R"({"seq":3,"pid":9,"reason":"shown","window":{"xid":77,"class":"DXWindow","title":"\u4e3b \"x\"",)"
      R"("rect":[1,2,3,4],"visible":true},"elements":[{"id":5,"class":"dxLabel","depth":1,"text":"a\nb",)"
      R"("rect":[10,20,30,40],"visible":true,"enabled":false,"focused":false,"value":-3}]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->title, "主 \"x\"");
  EXPECT_EQ(ok->xid, 77u);
  ASSERT_EQ(ok->elements.size(), 1u);
  EXPECT_EQ(ok->elements[0].text, "a\nb");
  EXPECT_EQ(ok->elements[0].value, -3);
  EXPECT_FALSE(ok->elements[0].enabled);
  // This element has no "checked" field, so checked stays an empty optional rather than false.
  EXPECT_FALSE(ok->elements[0].checked.has_value());
}

}  // namespace
