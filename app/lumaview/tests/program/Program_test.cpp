// The desktop program as a person runs it: the real Lumaview with the real engine (synthetic
// camera), in a temporary data folder, on a private X server, driven through its windows by
// title and control id with real X input. Screenshots of every window in both skins are saved
// as test artefacts.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "platform/registry/profile.h"
#include "platform/registry/registry.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/UiDriver.h"
#include "testing/XDesktop.h"

// Last: Xlib defines macros (None, Status, ...) that other headers use as names.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFileText;
using testing_support::UiDriver;
using testing_support::UiElement;
using testing_support::UiWindow;

namespace {

// Window titles the UI driver matches against the program's tree file; they must equal the
// program's titles exactly.
constexpr const char* kMainTitle = "Orvane虚拟视频";
constexpr const char* kSettingsTitle = "设置";
constexpr const char* kSkinTitle = "换肤";

// SUITE_BIN_DIR is a compile-time macro naming the folder of the built program and its libraries.
std::string BinDir() { return SUITE_BIN_DIR; }

// Any path that stat can reach counts, directories included.
bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Counts overlapping matches, because each search restarts one character after the last hit. For
// example, "aaa" contains "aa" twice.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Moves the pointer to the rect's centre, then clicks with X button number `button` (1 is left, 3
// is right). The && means no click is sent if the move fails.
bool ClickRect(const testing_support::UiRect& r, int button = 1) {
  return testing_support::Xdo({"mousemove", std::to_string(r.CenterX()), std::to_string(r.CenterY())}) &&
         testing_support::Xdo({"click", std::to_string(button)});
}

// One run of the program in a data folder of its own.
class LumaviewRun {
 public:
  // All environment for the program is set here, before Start, so that each child started from
  // this run inherits the private data, registry, documents and runtime folders and the synthetic
  // camera.
  explicit LumaviewRun(const std::string& folder) : m_folder(folder) {
    fs::create_directories(m_folder + "/appdata");
    fs::create_directories(m_folder + "/documents");
    m_env.Set("SUITE_APPDATA", m_folder + "/appdata");
    m_env.Set("SUITE_DOCUMENTS", m_folder + "/documents");
    m_env.Set("SUITE_SYNTHETIC_CAMERA", "1");
    // The program writes its UI tree to this file, and m_driver, built from the same path, reads
    // it back.
    m_env.Set("SUITE_UI_TREE", TreeFile());
    m_env.Set("SUITE_REGISTRY_DIR", m_folder + "/registry");
    m_env.Set("SUITE_CONFIG_SERVICE", "");
    // A runtime folder of its own: a copy left over from another test is not "the running copy".
    fs::create_directories(m_folder + "/runtime");
    ::chmod((m_folder + "/runtime").c_str(), 0700);
    m_env.Set("XDG_RUNTIME_DIR", m_folder + "/runtime");
  }
  std::string TreeFile() const { return m_folder + "/tree.jsonl"; }
  std::string DataDir() const { return m_folder + "/appdata/Lumaview/"; }
  std::string Ini() const { return DataDir() + "vcam.ini"; }
  std::string AutostartEntry() const { return m_folder + "/appdata/autostart/suite-run-Lumaview.desktop"; }
  std::string Stderr(int n = 0) const { return m_folder + "/stderr" + std::to_string(n) + ".txt"; }
  UiDriver& Driver() { return m_driver; }

  // Starts the program (from `program`, the program folder's by default).
  std::unique_ptr<ChildProcess> Start(int n = 0, const std::string& program = BinDir() + "/Lumaview") {
    // Each start number n gets its own stdout and stderr files, so a second start does not mix its
    // output with the first. Stderr() with no argument reads start 0.
    return std::make_unique<ChildProcess>(program, std::vector<std::string>{}, m_folder + "/stdout" + std::to_string(n) + ".txt",
                                          Stderr(n));
  }
  // The main window on screen and the program's start-up finished (the engine runs).
  std::optional<UiWindow> WaitMain(int timeout_ms = 20000, uint64_t after = 0) {
    // Waits for two things in turn: the "running" line in start 0's stderr, then a visible main
    // window that has control 1090. The timeout applies to each wait, so the total can reach twice
    // timeout_ms. `after` is passed on to the driver together with a window's seq, as the tests
    // below do.
    if (!testing_support::WaitFor([&] { return ReadFileText(Stderr()).find("lumaview: running") != std::string::npos; },
                                  timeout_ms))
      return std::nullopt;
    return m_driver.WaitFor(kMainTitle, [](const UiWindow& w) { return w.visible && w.Find(1090); }, timeout_ms, after);
  }
  // Creates the data folder so the ini can be seeded before the program first starts.
  void WriteIni(const char* section, const char* key, const char* value) {
    fs::create_directories(DataDir());
    platform::WritePrivateProfileString(section, key, value, Ini().c_str());
  }
  std::string IniValue(const char* section, const char* key) {
    char buffer[64] = {};
    platform::GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, Ini().c_str());
    return buffer;
  }
  // nullopt when either the key or the named value cannot be read.
  std::optional<platform::DWORD> RegistryDword(const char* name) {
    platform::HKEY key = nullptr;
    if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, platform::KEY_READ, &key) !=
        platform::ERROR_SUCCESS)
      return std::nullopt;
    platform::DWORD value = 0;
    const bool ok = platform::RegQueryDwordValue(key, name, &value) == platform::ERROR_SUCCESS;
    platform::RegCloseKey(key);
    if (!ok) return std::nullopt;
    return value;
  }
  // Clicks the tab of the main window that shows `text`.
  bool ClickTab(const std::string& text) {
    // Uses the latest tree snapshot of the main window; it fails when no dxTabItem carries that
    // text.
    auto w = m_driver.Latest(kMainTitle);
    const UiElement* tab = w ? w->FindText("dxTabItem", text) : nullptr;
    return tab && ClickRect(tab->rect);
  }
  // The close button of a window's title band (the last system button).
  bool ClickClose(const std::string& title) {
    auto w = m_driver.Latest(title);
    if (!w) return false;
    const UiElement* close = nullptr;
    // The loop keeps overwriting close, so the last visible dxSysButton in element order wins.
    for (const UiElement& e : w->elements)
      if (e.cls == "dxSysButton" && e.visible) close = &e;
    return close && ClickRect(close->rect);
  }

 private:
  std::string m_folder;
  testing_support::ScopedEnvironment m_env;
  // Declared after m_folder, so m_folder is already set when this initializer uses it.
  UiDriver m_driver{m_folder + "/tree.jsonl"};
};


// A notification area as a panel provides one: it owns the system tray selection of screen 0
// and embeds the icons that ask to dock, at the top-left corner of the screen.
class FakeTrayHost {
 public:
  static constexpr int kIconSize = 24;
  // Opens a connection of its own and makes a 24-pixel window at the screen's top-left corner. It
  // claims the screen 0 tray selection and announces it to the root window with a MANAGER client
  // message, as the system tray convention asks. Only then does it start the docking thread. It
  // returns false when another client keeps the selection; the destructor still closes the display
  // in that case, and no thread is started.
  bool Start() {
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return false;
    const Window root = DefaultRootWindow(m_display);
    m_tray = XCreateSimpleWindow(m_display, root, 0, 0, kIconSize, kIconSize, 0, 0, 0x303030);
    XSelectInput(m_display, m_tray, SubstructureNotifyMask | StructureNotifyMask);
    XMapRaised(m_display, m_tray);
    const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
    m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(m_display, selection, m_tray, CurrentTime);
    // Setting the owner can silently fail; reading it back is how a taken selection is detected.
    if (XGetSelectionOwner(m_display, selection) != m_tray) return false;
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(m_tray);
    XSendEvent(m_display, root, False, StructureNotifyMask, &manager);
    XFlush(m_display);
    // From here on, only the thread uses m_display, until the destructor has joined it.
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  // Stops and joins the thread before closing the display it reads from.
  ~FakeTrayHost() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display) XCloseDisplay(m_display);
  }
  bool Docked() const { return m_docked; }

 private:
  // Polls every 10 ms until stopped. For each dock request it reparents the icon into the tray at
  // 0,0, sizes it to kIconSize, and sends the XEMBED embedded-notify message naming the tray as
  // embedder. It then maps the icon and sets m_docked.
  void Run() {
    const Atom xembed = XInternAtom(m_display, "_XEMBED", False);
    while (!m_stop) {
      while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        // Only tray opcode messages with opcode 0, the dock request, are handled; data.l[2]
        // carries the icon window.
        if (e.type != ClientMessage || e.xclient.message_type != m_opcode || e.xclient.data.l[1] != 0) continue;
        const Window icon = static_cast<Window>(e.xclient.data.l[2]);
        XReparentWindow(m_display, icon, m_tray, 0, 0);
        XResizeWindow(m_display, icon, kIconSize, kIconSize);
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        notify.xclient.data.l[3] = static_cast<long>(m_tray);
        XSendEvent(m_display, icon, False, NoEventMask, &notify);
        XMapRaised(m_display, icon);
        XFlush(m_display);
        m_docked = true;
      }
      usleep(10 * 1000);
    }
  }
  Display* m_display = nullptr;
  Window m_tray = 0;
  Atom m_opcode = 0;
  std::thread m_thread;
  // Both flags are atomic because the test thread reads m_docked and sets m_stop while Run is
  // looping.
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_docked{false};
};

class LumaviewProgram : public ::testing::Test {
 protected:
  // Skips when no private desktop can be started or the program and engine library are not built.
  // m_folder stays empty in that case, so TearDown removes nothing.
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    if (!Exists(BinDir() + "/Lumaview") || !Exists(BinDir() + "/Hubworks.so")) GTEST_SKIP() << "program not built";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable array rather than a literal.
    char name[] = "/tmp/lumaview-test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    m_folder = name;
  }
  void TearDown() override {
    if (!m_folder.empty()) fs::remove_all(m_folder);
  }
  std::string m_folder;
};

TEST_F(LumaviewProgram, FirstStartWritesDefaultsAndFeedsTheChannel) {
  LumaviewRun run(m_folder);
  auto program = run.Start();
  ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  EXPECT_TRUE(Exists(run.DataDir() + "data.db"));
  // The first start writes its defaults to the ini, but leaves the update key unwritten.
  EXPECT_EQ(run.IniValue("base", "exit"), "0");
  EXPECT_EQ(run.IniValue("Output", "HD"), "1");
  EXPECT_EQ(run.IniValue("Output", "update"), "<none>");
  // The title label carries the version; the default mixer mode and channel are checked.
  // The tree is written at most every 100 ms: wait for the description after the start-up.
  auto main = run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) {
    return w.Find(1052) && w.Find(1052)->checked == std::optional<bool>(true);
  });
  ASSERT_TRUE(main);
  ASSERT_TRUE(main->Find(1001) && main->Find(1001)->text);
  EXPECT_EQ(*main->Find(1001)->text, "Orvane虚拟视频(1.0.0.1)");
  EXPECT_EQ(main->Find(1052)->checked, std::optional<bool>(true));
  EXPECT_EQ(main->Find(1054)->checked, std::optional<bool>(true));
  // A reader of the camera channel gets the engine's frames at the output size.
  ChildProcess reader(BinDir() + "/vcamview", {"--wait-ready", "10000", "--info", "--frames", "3"}, m_folder + "/reader.txt");
  EXPECT_EQ(reader.Wait(20000), 0) << ReadFileText(m_folder + "/reader.txt");
  EXPECT_NE(ReadFileText(m_folder + "/reader.txt").find("640"), std::string::npos) << ReadFileText(m_folder + "/reader.txt");
  testing_support::TakeScreenshot("lumaview_main_black");
  program->Kill();
}

TEST_F(LumaviewProgram, TabsMakeTheirPagesOnce) {
  LumaviewRun run(m_folder);
  auto program = run.Start();
  ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  // Each tab is clicked twice, returning to the camera tab in between. A page made on every click
  // would show up twice in the log.
  struct Case { const char* tab; int index; } cases[] = {{"图片", 2}, {"视频", 3}, {"桌面", 4}, {"特效", 6}};
  for (const Case& c : cases) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(run.ClickTab(c.tab));
      ASSERT_TRUE(run.Driver().WaitFor(kMainTitle, [&](const UiWindow& w) {
        return w.Find(1090) && w.Find(1090)->selected == c.index;
      })) << c.tab;
      ASSERT_TRUE(run.ClickTab("摄像头"));
    }
  }
  // Gives the log up to 3 s to show page 6; the result is not checked here because the loop below
  // reports any miss.
  testing_support::WaitFor([&] { return CountOf(ReadFileText(run.Stderr()), "page 6 created") == 1; }, 3000);
  const std::string log = ReadFileText(run.Stderr());
  // All seven pages, 0 to 6, must be logged exactly once, including indices that no case clicks.
  for (int page = 0; page < 7; ++page)
    EXPECT_EQ(CountOf(log, "page " + std::to_string(page) + " created"), 1) << "page " << page << "\n" << log;
  program->Kill();
}

TEST_F(LumaviewProgram, CloseHidesByDefaultAndEndsWithExitOne) {
  {
    LumaviewRun run(m_folder + "/hide");
    auto program = run.Start();
    auto shown = run.WaitMain();
    ASSERT_TRUE(shown) << ReadFileText(run.Stderr());
    ASSERT_TRUE(run.ClickClose(kMainTitle));
    // Passing shown->seq means only a snapshot newer than the one that showed the window can
    // satisfy the wait.
    EXPECT_TRUE(run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return !w.visible; }, 5000, shown->seq));
    usleep(300 * 1000);
    EXPECT_TRUE(program->Running()) << "closing must keep the program in the notification area";
    // A second start brings the hidden window back and ends with 0.
    auto second = run.Start(1);
    EXPECT_EQ(second->Wait(15000), 0) << ReadFileText(run.Stderr(1));
    EXPECT_TRUE(run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return w.visible; }, 5000, shown->seq));
    program->Kill();
  }
  {
    LumaviewRun run(m_folder + "/exit");
    // exit = 1 is written before the start, so the close button ends the program instead of hiding
    // it.
    run.WriteIni("base", "exit", "1");
    auto program = run.Start();
    ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
    ASSERT_TRUE(run.ClickClose(kMainTitle));
    EXPECT_EQ(program->Wait(15000), 0) << ReadFileText(run.Stderr());
  }
}

TEST_F(LumaviewProgram, SecondStartWhileTheFirstHasNoWindowStartsNormally) {
  // Constructed before the holder, so the holder inherits this run's runtime folder and holds the
  // very instance the program will try to take.
  LumaviewRun run(m_folder);
  // A copy that holds the instance but has no main window yet, as one still starting up.
  const std::string report = m_folder + "/holder.txt";
  ChildProcess holder(std::string(SUITE_TEST_BIN_DIR) + "/lumaview_instance_child", {"hold", report});
  ASSERT_TRUE(testing_support::WaitFor([&] { return ReadFileText(report).find("holding") != std::string::npos; }, 5000));
  auto program = run.Start();
  EXPECT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  EXPECT_TRUE(program->Running());
  program->Kill();
  holder.Kill();
}


// The start-with-the-session box shows what the session will do: the autostart entry decides,
// also when the desktop's own settings hid or removed it behind the registry's back.
TEST_F(LumaviewProgram, StartWithSessionBoxFollowsTheAutostartEntry) {
  // registry says whether the session run value is written through the registry. entry is then
  // appended to the autostart entry, or nullptr removes the entry. checked is what the settings
  // box must show.
  struct Case { const char* name; bool registry; const char* entry; bool checked; } cases[] = {
      {"registry and entry", true, "", true},
      {"entry hidden by the desktop", true, "Hidden=true\n", false},
      {"entry removed by the desktop", true, nullptr, false},
      {"nothing", false, nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LumaviewRun run(m_folder + "/" + std::to_string(n++));
    const std::string entry = run.AutostartEntry();
    if (c.registry) {
      platform::HKEY key = nullptr;
      ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                         nullptr, 0, platform::KEY_WRITE, nullptr, &key, nullptr),
                platform::ERROR_SUCCESS);
      ASSERT_EQ(platform::RegSetStringValue(key, "Lumaview", BinDir() + "/Lumaview"), platform::ERROR_SUCCESS);
      platform::RegCloseKey(key);
      // Writing the registry run value must itself create the autostart entry.
      ASSERT_TRUE(Exists(entry)) << "the registry writes the entry with the value";
      // An empty entry string appends nothing, leaving the entry as the registry wrote it.
      if (!c.entry) fs::remove(entry);
      else std::ofstream(entry, std::ios::app) << c.entry;
    }
    auto program = run.Start();
    ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
    auto dialog = run.Driver().WaitFor(kSettingsTitle, [](const UiWindow& w) { return w.visible && w.Find(1501); });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Find(1501)->checked, std::optional<bool>(c.checked));
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1506));
    program->Kill();
  }
}

// The settings dialog's OK: each control changed alone, and what it leaves behind.
TEST_F(LumaviewProgram, SettingsOkAppliesEachControl) {
  // Each case ticks one settings control, presses 1505, and runs check on what that one change
  // left behind.
  struct Case {
    const char* name;
    int control;
    std::function<void(LumaviewRun&)> check;
  };
  const Case cases[] = {
      {"start with the session", 1501,
       [](LumaviewRun& run) {
         EXPECT_TRUE(testing_support::WaitFor(
             [&] { return Exists(run.AutostartEntry()); }, 3000));
       }},
      {"close ends the program", 1503,
       [](LumaviewRun& run) { EXPECT_TRUE(testing_support::WaitFor([&] { return run.IniValue("base", "exit") == "1"; }, 3000)); }},
      {"smaller output, restart declined", 1508,
       [](LumaviewRun& run) {
         // This control brings up a second window whose title is the one given here. Control 1006
         // in it declines the restart, yet the ini must still hold HD = 0 and update = 1.
         ASSERT_TRUE(run.Driver().WaitForControl("更改设置", 1006, 5000));
         testing_support::TakeScreenshot("lumaview_restart_prompt");
         ASSERT_TRUE(run.Driver().Click("更改设置", 1006));
         EXPECT_TRUE(testing_support::WaitFor([&] { return run.IniValue("Output", "HD") == "0"; }, 3000));
         EXPECT_EQ(run.IniValue("Output", "update"), "1");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LumaviewRun run(m_folder + "/" + std::to_string(n++));
    auto program = run.Start();
    ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
    ASSERT_TRUE(run.Driver().WaitForControl(kSettingsTitle, c.control, 5000));
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, c.control));
    // The click must have registered as checked in the tree before OK is pressed.
    ASSERT_TRUE(run.Driver().WaitFor(kSettingsTitle, [&](const UiWindow& w) {
      return w.Find(c.control) && w.Find(c.control)->checked == std::optional<bool>(true);
    }));
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1505));
    c.check(run);
    // Nothing else changed: the other controls keep their defaults.
    if (c.control != 1503) EXPECT_EQ(run.IniValue("base", "exit"), "0");
    if (c.control != 1508) EXPECT_EQ(run.IniValue("Output", "HD"), "1");
    if (c.control != 1501) EXPECT_FALSE(Exists(run.AutostartEntry()));
    EXPECT_TRUE(program->Running());
    program->Kill();
  }
}

TEST_F(LumaviewProgram, SmallerOutputAndAcceptedRestartStartsAgainAt320x240) {
  LumaviewRun run(m_folder);
  auto program = run.Start();
  ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
  ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1508));
  ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1505));
  // Control 1005 in the restart window accepts the restart, so the first copy exits with 0.
  ASSERT_TRUE(run.Driver().Click("更改设置", 1005));
  const int first_pid = program->Pid();
  EXPECT_EQ(program->Wait(15000), 0);
  // The program started itself again; its window and the channel come back at 320 x 240.
  auto restarted = run.Driver().WaitFor(kMainTitle, [&](const UiWindow& w) {
    // A different pid tells the restarted copy's window apart from the first copy's last snapshot.
    return w.pid != first_pid && w.visible && w.Find(1090);
  }, 20000);
  ASSERT_TRUE(restarted) << ReadFileText(run.Stderr());
  // The restarted copy removes the update key, and the registry width and height become 320 and
  // 240.
  EXPECT_TRUE(testing_support::WaitFor([&] { return run.IniValue("Output", "update") == "<none>"; }, 5000));
  EXPECT_EQ(run.RegistryDword("Width"), std::optional<platform::DWORD>(320));
  EXPECT_EQ(run.RegistryDword("Height"), std::optional<platform::DWORD>(240));
  ChildProcess reader(BinDir() + "/vcamview", {"--wait-ready", "10000", "--info", "--frames", "2"}, m_folder + "/reader.txt");
  EXPECT_EQ(reader.Wait(20000), 0);
  EXPECT_NE(ReadFileText(m_folder + "/reader.txt").find("320"), std::string::npos) << ReadFileText(m_folder + "/reader.txt");
  // The restarted copy is not a child of the test.
  ::kill(restarted->pid, SIGKILL);
}

TEST_F(LumaviewProgram, SkinSwitchRelaysEveryWindowBothWays) {
  LumaviewRun run(m_folder);
  auto program = run.Start();
  auto shown = run.WaitMain();
  ASSERT_TRUE(shown) << ReadFileText(run.Stderr());
  // Captions the program set survive the switch.
  ASSERT_TRUE(run.Driver().Click(kMainTitle, 1034));
  // Clicking 1034 makes the program change that button's caption, and this caption must survive
  // each skin switch below.
  ASSERT_TRUE(run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return w.Find(1034)->text == std::optional<std::string>("打开麦克风"); }));
  // Each step picks a skin from the skin window. The registry Skin value must become 0 for blue
  // and 1 for black, and the log must say "skin" and the name.
  struct Step { int button; const char* skin; const char* from; platform::DWORD value; } steps[] = {
      {1011, "blue", "black", 0}, {1012, "black", "blue", 1}};
  for (const Step& s : steps) {
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1004));
    ASSERT_TRUE(run.Driver().WaitForControl(kSkinTitle, s.button, 5000));
    testing_support::TakeScreenshot(std::string("lumaview_skinmenu_") + s.from);
    ASSERT_TRUE(run.Driver().Click(kSkinTitle, s.button));
    EXPECT_TRUE(testing_support::WaitFor([&] { return ReadFileText(run.Stderr()).find(std::string("skin ") + s.skin) != std::string::npos; }, 5000));
    EXPECT_EQ(run.RegistryDword("Skin"), std::optional<platform::DWORD>(s.value));
    auto main = run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return w.visible; });
    ASSERT_TRUE(main);
    EXPECT_EQ(main->Find(1034)->text, std::optional<std::string>("打开麦克风"));
    EXPECT_EQ(main->Find(1001)->text, std::optional<std::string>("Orvane虚拟视频(1.0.0.1)"));
    usleep(300 * 1000);
    testing_support::TakeScreenshot(std::string("lumaview_main_") + s.skin);
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
    ASSERT_TRUE(run.Driver().WaitForControl(kSettingsTitle, 1505, 5000));
    testing_support::TakeScreenshot(std::string("lumaview_settings_") + s.skin);
    // 1510 holds the text shown when no loopback camera device is found, which is the case on the
    // test desktop.
    EXPECT_EQ(run.Driver().Read(kSettingsTitle, 1510)->text, std::optional<std::string>("未发现可供其他程序使用的摄像头设备"))
        << "no loopback device here";
    // The message box in this skin: the restart prompt, declined.
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1508));  // the running program keeps 640 x 480 until it restarts
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1505));
    ASSERT_TRUE(run.Driver().WaitForControl("更改设置", 1006, 5000));
    testing_support::TakeScreenshot(std::string("lumaview_messagebox_") + s.skin);
    ASSERT_TRUE(run.Driver().Click("更改设置", 1006));
  }
  program->Kill();
}


// The tray: a left click on the icon brings the hidden window back; a right click opens the
// three commands and the separator; "设置" opens the settings, "退出" ends the program.
TEST_F(LumaviewProgram, TrayIconShowsTheWindowAndItsMenuCommandsWork) {
  FakeTrayHost tray;
  if (!tray.Start()) GTEST_SKIP() << "the tray selection is taken";
  LumaviewRun run(m_folder);
  auto program = run.Start();
  auto shown = run.WaitMain();
  ASSERT_TRUE(shown) << ReadFileText(run.Stderr());
  ASSERT_TRUE(testing_support::WaitFor([&] { return tray.Docked(); }, 5000)) << ReadFileText(run.Stderr());
  ASSERT_TRUE(run.ClickClose(kMainTitle));
  auto hidden = run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return !w.visible; }, 5000, shown->seq);
  ASSERT_TRUE(hidden);
  // The tray host docks the icon at 0,0 with kIconSize sides, so this rect is the icon on screen.
  const testing_support::UiRect icon{0, 0, FakeTrayHost::kIconSize, FakeTrayHost::kIconSize};
  // A pause after hiding before the left click that must show the window again.
  usleep(300 * 1000);
  ASSERT_TRUE(ClickRect(icon, 1));
  auto back = run.Driver().WaitFor(kMainTitle, [](const UiWindow& w) { return w.visible; }, 5000, hidden->seq);
  ASSERT_TRUE(back) << "a left click on the tray icon shows the window";
  // Right-clicks the icon and waits for any visible window, whatever its title, that has the menu
  // item the code looks for.
  auto open_menu = [&]() -> std::optional<UiWindow> {
    if (!ClickRect(icon, 3)) return std::nullopt;
    return run.Driver().WaitFor("", [](const UiWindow& w) { return w.visible && w.FindText("dxMenuItem", "退出"); }, 5000);
  };
  auto menu = open_menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> items;
  // Elements of depth 2 and more are the menu's entries. Each one is listed by its text, by
  // "<separator>" when its class contains Separator, or else by its class.
  for (const UiElement& e : menu->elements)
    if (e.depth >= 2) items.push_back(e.text ? *e.text : e.cls.find("Separator") != std::string::npos ? "<separator>" : e.cls);
  testing_support::TakeScreenshot("lumaview_tray_menu");
  EXPECT_EQ(items, (std::vector<std::string>{"打开虚拟视频主窗口", "设置", "<separator>", "退出"}))
      << "menu: " << items.size();
  ASSERT_TRUE(ClickRect(menu->FindText("dxMenuItem", "设置")->rect));
  ASSERT_TRUE(run.Driver().WaitForControl(kSettingsTitle, 1506, 5000));
  ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1506));
  // A pause after closing the settings dialog before the menu is opened again.
  usleep(300 * 1000);
  menu = open_menu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(ClickRect(menu->FindText("dxMenuItem", "退出")->rect));
  EXPECT_EQ(program->Wait(15000), 0);
}

// A program folder with everything but `left_out`: the program itself copied (it finds its
// folder from its own path), the rest linked.
std::string FolderWithout(const std::string& folder, const std::string& left_out) {
  // The program is copied and every other file is linked. The folder must be new, because
  // copy_file and create_symlink fail on names that already exist.
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(BinDir())) {
    const std::string name = entry.path().filename();
    if (name == left_out) continue;
    if (name == "Lumaview") fs::copy_file(entry.path(), folder + "/" + name);
    else fs::create_symlink(entry.path(), folder + "/" + name);
  }
  // The path to start: the copied program inside the new folder.
  return folder + "/Lumaview";
}


// Output sizes other programs ask for: nonsense (no size, a negative side, more than a frame
// buffer is made for) never reaches the preview; a plausible size does.
TEST_F(LumaviewProgram, OutputSizeRequestsOfOtherProgramsReachThePreviewWhenPlausible) {
  LumaviewRun run(m_folder);
  auto program = run.Start();
  ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  // The requests are sent one after another, each by its own sender process that must exit 0.
  for (const char* request : {"0x0", "-5x10", "9000x5000", "640x360"}) {
    ChildProcess sender(BinDir() + "/vcamview", {"--request", request}, m_folder + "/request.txt", m_folder + "/request-err.txt");
    EXPECT_EQ(sender.Wait(20000), 0) << request << ": " << ReadFileText(m_folder + "/request-err.txt");
  }
  EXPECT_TRUE(testing_support::WaitFor([&] { return ReadFileText(run.Stderr()).find("preview size 640x360") != std::string::npos; }, 5000))
      << ReadFileText(run.Stderr());
  // Exactly one "preview size" line means the three implausible requests produced none.
  EXPECT_EQ(CountOf(ReadFileText(run.Stderr()), "preview size"), 1) << ReadFileText(run.Stderr());
  program->Kill();
}

// The camera's name in the settings changes only when the renamer could be started with it.
TEST_F(LumaviewProgram, CameraNameChangesOnlyWhenTheRenameStarted) {
  // An empty left_out runs the normal program folder. Leaving out the renamer makes the rename
  // fail to start, so the old name must remain.
  struct Case { const char* left_out; bool renamed; } cases[] = {{"", true}, {"Relabel", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out);
    LumaviewRun run(m_folder + "/" + std::to_string(n++));
    // n was already incremented at the line above, so the folders are bin1 and bin2, one per case.
    const std::string program_path = *c.left_out ? FolderWithout(m_folder + "/bin" + std::to_string(n), c.left_out)
                                                  : BinDir() + "/Lumaview";
    auto program = run.Start(0, program_path);
    ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
    auto before = run.Driver().WaitFor(kSettingsTitle, [](const UiWindow& w) { return w.visible && w.Find(1504); });
    ASSERT_TRUE(before);
    const std::string old_name = before->Find(1504)->text.value_or("");
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1504));
    // Selecting all before typing replaces the old name rather than appending to it.
    ASSERT_TRUE(run.Driver().Key("ctrl+a"));
    ASSERT_TRUE(run.Driver().Type("新名字"));
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1505));
    usleep(500 * 1000);
    ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
    // Passing before->seq forces a fresh snapshot of the reopened dialog.
    auto after = run.Driver().WaitFor(kSettingsTitle, [](const UiWindow& w) { return w.visible && w.Find(1504); }, 5000,
                                      before->seq);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Find(1504)->text.value_or(""), c.renamed ? "新名字" : old_name);
    ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1506));
    program->Kill();
  }
}

TEST_F(LumaviewProgram, MissingEngineOrFailedInitShowsWhyAndEndsWithZero) {
  // A failed Init still releases the engine (its last log line says so).
  struct Case { const char* left_out; const char* expected_text; const char* shot; bool engine_released; } cases[] = {
      {"Hubworks.so", "Hubworks.so", "lumaview_engine_missing", false},
      {"Reelcast.so", "Reelcast", "lumaview_init_failed", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left_out);
    LumaviewRun run(m_folder + "/" + std::to_string(n++));
    const std::string program_path = FolderWithout(m_folder + "/bin" + std::to_string(n), c.left_out);
    auto program = run.Start(0, program_path);
    auto box = run.Driver().WaitFor("提示", [](const UiWindow& w) { return w.visible && w.Find(1003); }, 20000);
    ASSERT_TRUE(box) << ReadFileText(run.Stderr());
    ASSERT_TRUE(box->Find(1003)->text);
    EXPECT_NE(box->Find(1003)->text->find(c.expected_text), std::string::npos) << *box->Find(1003)->text;
    testing_support::TakeScreenshot(c.shot);
    ASSERT_TRUE(run.Driver().Click("提示", 1005));
    EXPECT_EQ(program->Wait(15000), 0);
    // Only the failed-init case loaded the engine, so only its log must show the engine's quit
    // line.
    if (c.engine_released)
      EXPECT_NE(ReadFileText(run.Stderr()).find("Hubworks.dll Quit Completed!"), std::string::npos) << ReadFileText(run.Stderr());
  }
}

// The installed suite: the launcher starts the program from P/lib/orvane, the metainfo
// validates, and the session start the settings write runs the launcher.
TEST_F(LumaviewProgram, InstalledSuiteRunsFromItsLauncher) {
  const std::string prefix = m_folder + "/prefix";
  // Installs the build into a private prefix with cmake --install and checks the expected files
  // and the desktop entry names.
  ChildProcess install(SUITE_CMAKE_COMMAND, {"--install", SUITE_BUILD_DIR, "--prefix", prefix}, m_folder + "/install.txt",
                       m_folder + "/install-err.txt");
  ASSERT_EQ(install.Wait(120000), 0) << ReadFileText(m_folder + "/install-err.txt");
  for (const char* file : {"/bin/lumaview", "/lib/orvane/Lumaview", "/lib/orvane/Hubworks.so", "/lib/orvane/Resource/Blue.rdb",
                           "/share/applications/org.orvane.Lumaview.desktop",
                           "/share/icons/hicolor/16x16/apps/org.orvane.Lumaview.png",
                           "/share/icons/hicolor/256x256/apps/org.orvane.Lumaview.png",
                           "/share/icons/hicolor/scalable/apps/org.orvane.Lumaview.svg"})
    EXPECT_TRUE(Exists(prefix + file)) << file;
  const std::string desktop = ReadFileText(prefix + "/share/applications/org.orvane.Lumaview.desktop");
  EXPECT_NE(desktop.find("Name[zh_CN]=Orvane虚拟视频"), std::string::npos);
  EXPECT_NE(desktop.find("Name=Orvane Virtual Video"), std::string::npos);
  // The metainfo is validated only where the validator is installed, without network access.
  if (Exists("/usr/bin/appstreamcli")) {
    ChildProcess validate("/usr/bin/appstreamcli", {"validate", "--no-net", prefix + "/share/metainfo/org.orvane.Lumaview.metainfo.xml"},
                          m_folder + "/validate.txt");
    EXPECT_EQ(validate.Wait(60000), 0) << ReadFileText(m_folder + "/validate.txt");
  }
  LumaviewRun run(m_folder + "/run");
  // Starts through the installed launcher rather than the build folder.
  auto program = run.Start(0, prefix + "/bin/lumaview");
  ASSERT_TRUE(run.WaitMain()) << ReadFileText(run.Stderr());
  ASSERT_TRUE(run.Driver().Click(kMainTitle, 1003));
  ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1501));
  ASSERT_TRUE(run.Driver().WaitFor(kSettingsTitle, [](const UiWindow& w) { return w.Find(1501)->checked == std::optional<bool>(true); }));
  ASSERT_TRUE(run.Driver().Click(kSettingsTitle, 1505));
  const std::string entry = run.AutostartEntry();
  ASSERT_TRUE(testing_support::WaitFor([&] { return Exists(entry); }, 3000));
  // The entry is expected to hold the resolved prefix path, hence fs::canonical before the search.
  EXPECT_NE(ReadFileText(entry).find(fs::canonical(prefix).string() + "/bin/lumaview"), std::string::npos) << ReadFileText(entry);
  program->Kill();
}

}  // namespace
