// The controls as a user meets them: the toolkit-gallery program under a private X server,
// driven by real pointer and keyboard input (xdotool), checked through the events it logs and
// through screenshots (saved as artefacts under <build>/tests/artifacts/).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/XDesktop.h"

using namespace platform;
using testing_support::NearColor;
using testing_support::TakeScreenshot;
using testing_support::Xdo;

namespace {

// Holds one element line of the gallery's layout log. Index -1 marks the not-found value returned
// by Nth and ById, which tests check with ASSERT_GE(index, 0).
struct Element {
  int index = -1;
  std::string cls;
  int id = 0;
  RECT rc{0, 0, 0, 0};
};

// One running gallery, placed at a known point of the screen.
class Gallery {
 public:
  // The log path holds the skin, the process id and a per-process counter, so successive galleries
  // and concurrent test processes get separate files. Any old file is removed first so Ready
  // cannot match a stale READY line.
  explicit Gallery(const std::string& skin) {
    static int run = 0;
    m_log = std::string(SUITE_TEST_BIN_DIR) + "/gallery_" + skin + "_" + std::to_string(getpid()) + "_" +
            std::to_string(run++) + ".log";
    std::remove(m_log.c_str());
    // Starts the gallery with its skin, its log path and a fixed position; its stdout and stderr
    // go to files beside the log.
    m_proc = std::make_unique<testing_support::ChildProcess>(
        std::string(SUITE_BIN_DIR) + "/toolkit-gallery",
        std::vector<std::string>{"--skin", skin, "--log", m_log, "--at", "8,8"}, m_log + ".out", m_log + ".err");
  }
  // Kills a gallery that is still running and deletes the log and both output files.
  ~Gallery() {
    if (m_proc && m_proc->Running()) m_proc->Kill();
    for (const char* suffix : {"", ".out", ".err"}) std::remove((m_log + suffix).c_str());
  }

  bool Ready() {
    // Polls the log for up to 20000 until READY appears; only then is the layout description
    // complete enough to parse.
    if (!testing_support::WaitFor([&] { return Text().find("READY") != std::string::npos; }, 20000)) return false;
    Parse();
    // Parks the pointer away from the controls, then pauses, so no hover state shows in the first
    // screenshots.
    Xdo({"mousemove", "1020", "760"});  // out of the way
    // A WaitFor whose predicate is never true waits the full time, so it serves as a plain pause.
    testing_support::WaitFor([] { return false; }, 300);
    return true;
  }

  std::string Text() const { return testing_support::ReadFileText(m_log); }
  // Whether the program ends by itself (with exit code 0) within the time.
  bool Exits(int ms) { return m_proc->Wait(ms) == 0; }

  // Element lines of the latest layout description.
  void Parse() {
    m_elements.clear();
    std::istringstream in(Text());
    std::string line;
    while (std::getline(in, line)) {
      // The READY line gives the window rectangle after one skipped word. Screen adds that
      // rectangle's left and top to element coordinates.
      if (line.rfind("READY", 0) == 0) {
        int l, t, r, b;
        if (std::sscanf(line.c_str(), "READY %*s window=%d,%d,%d,%d", &l, &t, &r, &b) == 4) m_window = RECT{l, t, r, b};
      }
      if (line.rfind("ELEMENT", 0) != 0) continue;
      Element e;
      char cls[64] = {};
      // The class is read into a 63-character buffer with %63s, and a line counts only when all
      // seven fields parse.
      if (std::sscanf(line.c_str(), "ELEMENT %d %63s id=%d rect=%d,%d,%d,%d", &e.index, cls, &e.id, &e.rc.left,
                      &e.rc.top, &e.rc.right, &e.rc.bottom) == 7) {
        e.cls = cls;
        // An index below the vector's size means a new layout description has started, so entries
        // from that index on are dropped. For example, with elements 0 to 5 held, "ELEMENT 0"
        // empties the vector before it is added, leaving only the latest layout.
        if (e.index < static_cast<int>(m_elements.size())) m_elements.resize(static_cast<size_t>(e.index));
        m_elements.push_back(e);
      }
    }
  }

  // The n-th element of a class, or the element with an id.
  const Element& Nth(const std::string& cls, int n = 0) const {
    // n counts down on each element of the class, so Nth("RadioButton", 1) skips the first radio
    // and returns the second. A miss returns a shared static Element whose index is -1.
    for (const Element& e : m_elements)
      if (e.cls == cls && n-- == 0) return e;
    static Element none;
    return none;
  }
  const Element& ById(int id) const {
    for (const Element& e : m_elements)
      if (e.id == id) return e;
    static Element none;
    return none;
  }

  // Layout rectangles are relative to the window; adding the window's top-left turns them into
  // screen points for xdotool. Centre halves with integers, so 10..31 gives 20.
  POINT Screen(int x, int y) const { return POINT{m_window.left + x, m_window.top + y}; }
  POINT Centre(const Element& e) const { return Screen((e.rc.left + e.rc.right) / 2, (e.rc.top + e.rc.bottom) / 2); }

  // Lines logged since the last Mark().
  void Mark() { m_mark = Text().size(); }
  std::vector<std::string> Since(const char* prefix = "EVENT") const {
    std::vector<std::string> out;
    std::istringstream in(Text().substr(m_mark));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  // Polls until at least count matching lines have arrived since the mark, for up to ms.
  bool WaitForLines(size_t count, const char* prefix = "EVENT", int ms = 5000) const {
    return testing_support::WaitFor([&] { return Since(prefix).size() >= count; }, ms);
  }

  RECT m_window{0, 0, 0, 0};
  std::vector<Element> m_elements;

 private:
  std::string m_log;
  std::unique_ptr<testing_support::ChildProcess> m_proc;
  size_t m_mark = 0;
};

void Pause(int ms) { testing_support::WaitFor([] { return false; }, ms); }

void MoveTo(POINT p) { Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }

// The pauses between move, press and release let the program see hover, press and release as
// separate inputs.
void ClickAt(POINT p) {
  MoveTo(p);
  Pause(60);
  Xdo({"mousedown", "1"});
  Pause(40);
  Xdo({"mouseup", "1"});
  Pause(150);
}

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

class GalleryControls : public ::testing::TestWithParam<const char*> {
 protected:
  // Without an X server the test is skipped. Otherwise each test gets a fresh gallery in the
  // parameter's skin and fails, printing the log, if READY never appears.
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    gallery = std::make_unique<Gallery>(GetParam());
    ASSERT_TRUE(gallery->Ready()) << gallery->Text();
  }
  // Screenshot names carry the skin so that both runs keep their own images.
  std::string Shot(const std::string& what) { return std::string("controls_") + GetParam() + "_" + what; }
  std::unique_ptr<Gallery> gallery;
};

TEST_P(GalleryControls, ButtonsRaiseTheirClickOnlyWhenReleasedOverThem) {
  Gallery& g = *gallery;
  TakeScreenshot(Shot("start"));
  const Element& normal = g.ById(101);
  ASSERT_EQ(normal.cls, "Button");
  MoveTo(g.Centre(normal));
  Pause(200);
  TakeScreenshot(Shot("button_hover"));
  g.Mark();
  // Pressing and releasing at the centre logs one EVENT 0, and only once the button is released.
  Xdo({"mousedown", "1"});
  Pause(150);
  TakeScreenshot(Shot("button_pressed"));
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 0 Button")) << g.Since()[0];

  // Pressed, moved off, released: nothing.
  g.Mark();
  MoveTo(g.Centre(normal));
  Pause(60);
  Xdo({"mousedown", "1"});
  Pause(60);
  // Drags 120 pixels straight down in 6 steps with the button held. The release then happens off
  // the button and nothing is logged.
  testing_support::XdoDrag(g.Centre(normal).x, g.Centre(normal).y, g.Centre(normal).x, g.Centre(normal).y + 120, 6);
  Xdo({"mouseup", "1"});
  Pause(400);
  EXPECT_TRUE(g.Since().empty()) << g.Since()[0];
  TakeScreenshot(Shot("button_released_outside"));
}

TEST_P(GalleryControls, RadioStaysCheckedToggleSeesOldStateCheckBoxToggles) {
  Gallery& g = *gallery;
  const Element& checked_radio = g.Nth("RadioButton", 1);  // "高清 HD", checked in the layout
  const Element& other_radio = g.Nth("RadioButton", 0);
  const Element& toggle = g.Nth("ToggleButton", 0);
  const Element& box = g.Nth("CheckBox", 0);
  ASSERT_GE(toggle.index, 0);
  g.Mark();
  ClickAt(g.Centre(checked_radio));
  // Clicking the radio that is already checked still logs EVENT 0 with checked=1: it stays
  // checked.
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 0 RadioButton index=" + std::to_string(checked_radio.index)) &&
              Has(g.Since()[0], "checked=1"))
      << g.Since()[0];
  ClickAt(g.Centre(toggle));
  ClickAt(g.Centre(toggle));
  ClickAt(g.Centre(box));
  ClickAt(g.Centre(other_radio));
  // The five clicks log five events in click order: ev[0] the first radio, ev[1] and ev[2] the
  // toggle, ev[3] the box and ev[4] the other radio.
  ASSERT_TRUE(g.WaitForLines(5));
  const auto ev = g.Since();
  // The toggle's handler runs before the toggle: off first, then on.
  EXPECT_TRUE(Has(ev[1], "EVENT 0 ToggleButton") && Has(ev[1], "checked=0")) << ev[1];
  EXPECT_TRUE(Has(ev[2], "EVENT 0 ToggleButton") && Has(ev[2], "checked=1")) << ev[2];
  // A check box toggles before its handler runs.
  EXPECT_TRUE(Has(ev[3], "EVENT 0 CheckBox") && Has(ev[3], "checked=1")) << ev[3];
  EXPECT_TRUE(Has(ev[4], "EVENT 0 RadioButton index=" + std::to_string(other_radio.index)) && Has(ev[4], "checked=1"))
      << ev[4];
  MoveTo(g.Centre(box));
  Pause(200);
  TakeScreenshot(Shot("choices_after_clicks"));
}

TEST_P(GalleryControls, CloseGlyphRaisesClickThenCloseAndTheBodyOnlyClick) {
  Gallery& g = *gallery;
  const Element& chip = g.Nth("CloButton", 0);
  ASSERT_GE(chip.index, 0);
  // The glyph is the style's 16 x 16 picture at the top right.
  const POINT glyph = g.Screen(chip.rc.right - 8, chip.rc.top + 8);
  MoveTo(glyph);
  Pause(200);
  TakeScreenshot(Shot("clo_glyph_hover"));
  g.Mark();
  Xdo({"mousedown", "1"});
  Pause(120);
  TakeScreenshot(Shot("clo_glyph_pressed"));
  Xdo({"mouseup", "1"});
  // A press and release on the glyph logs two events, 0 and then 10.
  ASSERT_TRUE(g.WaitForLines(2));
  auto ev = g.Since();
  EXPECT_TRUE(Has(ev[0], "EVENT 0 CloButton")) << ev[0];
  EXPECT_TRUE(Has(ev[1], "EVENT 10 CloButton")) << ev[1];
  // Clicking the body raises only the click.
  g.Mark();
  // A point 12 pixels in from the left at mid-height is off the glyph.
  ClickAt(g.Screen(chip.rc.left + 12, (chip.rc.top + chip.rc.bottom) / 2));
  Pause(300);
  ev = g.Since();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(Has(ev[0], "EVENT 0 CloButton")) << ev[0];
}

TEST_P(GalleryControls, ComboDropsPicksAndClearsWithoutAnEvent) {
  Gallery& g = *gallery;
  const Element& combo = g.Nth("ComboBox", 0);
  const Element& droplist = g.Nth("ComboBox", 1);
  ASSERT_GE(droplist.index, 0);
  // A drop-list combo does not open: the screen below it stays as it was.
  const auto before = TakeScreenshot(Shot("combo_before"));
  // This point lies 40 pixels below the drop-list; an open pop-up would change its colour.
  const POINT under_droplist = g.Screen((droplist.rc.left + droplist.rc.right) / 2, droplist.rc.bottom + 40);
  ClickAt(g.Centre(droplist));
  Pause(300);
  const auto after_droplist = TakeScreenshot(Shot("combo_droplist_clicked"));
  EXPECT_EQ(after_droplist.At(under_droplist.x, under_droplist.y), before.At(under_droplist.x, under_droplist.y));

  // The first combo drops its list of four 30-pixel items under itself.
  g.Mark();
  ClickAt(g.Centre(combo));
  Pause(400);
  // Below the combo come a 2-pixel gap and then 30-pixel items, so bottom + 2 + 30 * 2 + 15 is the
  // middle of item 2, which the pick reports as sel=2.
  const POINT third = g.Screen((combo.rc.left + combo.rc.right) / 2, combo.rc.bottom + 2 + 30 * 2 + 15);
  MoveTo(third);
  Pause(250);
  const auto dropped = TakeScreenshot(Shot("combo_dropped"));
  // The middle of item 3, near the left edge, is covered only while the list is open. It differs
  // from the start screenshot while dropped and matches it again after the pick.
  const POINT probe = g.Screen(combo.rc.left + 6, combo.rc.bottom + 2 + 30 * 3 + 15);
  EXPECT_NE(dropped.At(probe.x, probe.y), before.At(probe.x, probe.y)) << "no pop-up under the combo box";
  Xdo({"mousedown", "1"});
  Pause(40);
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 6 ComboBox") && Has(g.Since()[0], "sel=2") &&
              Has(g.Since()[0], "text=\"1920 × 1080\""))
      << g.Since()[0];
  Pause(300);
  const auto closed = TakeScreenshot(Shot("combo_picked"));
  EXPECT_EQ(closed.At(probe.x, probe.y), before.At(probe.x, probe.y)) << "the pop-up stayed open";

  // Picking the selected item again raises nothing.
  g.Mark();
  // Opens the list again and clicks the same item; with sel already 2, nothing is logged.
  ClickAt(g.Centre(combo));
  Pause(300);
  ClickAt(third);
  Pause(300);
  EXPECT_TRUE(g.Since().empty()) << g.Since()[0];

  // SetCurSel(-1) from the program's button clears the text and raises no event 6.
  g.Mark();
  // Element 901 is the gallery's button whose click is logged as an OP line.
  ClickAt(g.Centre(g.ById(901)));
  ASSERT_TRUE(g.WaitForLines(1, "OP"));
  Pause(200);
  for (const std::string& line : g.Since()) EXPECT_FALSE(Has(line, "ComboBox")) << line;
  TakeScreenshot(Shot("combo_cleared"));
}

TEST_P(GalleryControls, EditTypesInANativeEntryAndEndsOnceOnFocusLoss) {
  Gallery& g = *gallery;
  const Element& edit = g.Nth("Edit", 0);
  ASSERT_GE(edit.index, 0);
  g.Mark();
  ClickAt(g.Centre(edit));
  Pause(300);
  // End with modifiers cleared puts the caret after the existing text, so the typed letters are
  // appended.
  Xdo({"key", "--clearmodifiers", "End"});
  Xdo({"type", "--delay", "40", "ab"});
  // Each of the two typed letters logs its own EVENT 5, and every line names DXEdit as the native
  // entry.
  ASSERT_TRUE(g.WaitForLines(2)) << g.Text();
  for (const std::string& line : g.Since()) {
    EXPECT_TRUE(Has(line, "EVENT 5 Edit")) << line;
    EXPECT_TRUE(Has(line, "native=DXEdit")) << line;
  }
  // Chinese text through the keyboard reaches the entry.
  Xdo({"type", "--delay", "60", "中文"});
  Pause(300);
  TakeScreenshot(Shot("edit_typing"));
  g.Mark();
  Xdo({"key", "Return"});
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 12 Edit")) << g.Since()[0];
  // Clicking elsewhere ends the editing once, keeping the typed text.
  g.Mark();
  // A click 60 pixels under the edit moves the focus away. It must log exactly one EVENT 9, whose
  // text ends with the typed characters.
  ClickAt(g.Screen(edit.rc.left + 20, edit.rc.bottom + 60));
  Pause(400);
  const auto ev = g.Since();
  ASSERT_EQ(ev.size(), 1u) << g.Text();
  EXPECT_TRUE(Has(ev[0], "EVENT 9 Edit")) << ev[0];
  EXPECT_TRUE(Has(ev[0], "ab中文\"")) << ev[0];
  TakeScreenshot(Shot("edit_done"));
}

TEST_P(GalleryControls, TheSkinButtonSwitchesSkinsInPlace) {
  Gallery& g = *gallery;
  const auto before = TakeScreenshot(Shot("before_switch"));
  // Samples a point 4 pixels in from the window's left and bottom edges, before and after the
  // switch.
  const POINT corner = g.Screen(4, g.m_window.bottom - g.m_window.top - 4);
  g.Mark();
  // Element 900 switches the skin, and the gallery logs SKIN with the new name.
  ClickAt(g.Centre(g.ById(900)));
  ASSERT_TRUE(g.WaitForLines(1, "SKIN"));
  const std::string other = std::string(GetParam()) == "black" ? "blue" : "black";
  EXPECT_EQ(g.Since("SKIN")[0], "SKIN " + other);
  Pause(400);
  const auto after = TakeScreenshot(Shot("after_switch"));
  // The background colour of each skin; a tolerance of 2 allows small differences in the captured
  // pixels.
  const COLORREF black_bg = RGB(0x1F, 0x20, 0x23), blue_bg = RGB(0xF6, 0xF8, 0xFB);
  const bool from_black = std::string(GetParam()) == "black";
  EXPECT_TRUE(NearColor(before.At(corner.x, corner.y), from_black ? black_bg : blue_bg, 2));
  EXPECT_TRUE(NearColor(after.At(corner.x, corner.y), from_black ? blue_bg : black_bg, 2));
}

TEST_P(GalleryControls, TextOnTopPlacesTheTextAboveTheIcon) {
  Gallery& g = *gallery;
  // The first button of the row shows the accent-coloured sparkle under its label.
  const Element* top = nullptr;
  int icon_buttons = 0;
  // Picks the fourth IconButton in layout order.
  for (const Element& e : g.m_elements)
    if (e.cls == "IconButton" && ++icon_buttons == 4) top = &e;
  ASSERT_NE(top, nullptr);
  const auto shot = TakeScreenshot(Shot("text_on_top"));
  const COLORREF accent = RGB(0x3D, 0x8B, 0xFF), accent_blue = RGB(0x2D, 0x6F, 0xE0);
  const COLORREF want = std::string(GetParam()) == "black" ? accent : accent_blue;
  // Pixels within 40 of the accent colour count as icon, and other pixels that differ from the
  // surface count as text. Summing their rows gives the mean row of each group.
  long icon_rows = 0, icon_count = 0, other_rows = 0, other_count = 0;
  // Takes the surface colour from a point 2 pixels inside the button's top-left corner.
  const COLORREF surface = shot.At(g.m_window.left + top->rc.left + 2, g.m_window.top + top->rc.top + 2);
  for (int y = top->rc.top; y < top->rc.bottom; ++y)
    for (int x = top->rc.left; x < top->rc.right; ++x) {
      const COLORREF c = shot.At(g.m_window.left + x, g.m_window.top + y);
      if (NearColor(c, want, 40)) {
        icon_rows += y;
        ++icon_count;
      } else if (!NearColor(c, surface, 40)) {
        other_rows += y;
        ++other_count;
      }
    }
  ASSERT_GT(icon_count, 10);
  ASSERT_GT(other_count, 10);
  // Uses integer means: the text sits above the icon when its mean row is smaller.
  EXPECT_LT(other_rows / other_count, icon_rows / icon_count) << "the text is not above the icon";
}

TEST_P(GalleryControls, TheCloseButtonClosesTheProgram) {
  Gallery& g = *gallery;
  const Element* close = nullptr;
  // Each match overwrites close, so the loop ends with the last SysButton in element order.
  for (const Element& e : g.m_elements)
    if (e.cls == "SysButton") close = &e;  // the last one of the title band
  ASSERT_NE(close, nullptr);
  MoveTo(g.Centre(*close));
  Pause(250);
  TakeScreenshot(Shot("close_hover"));
  g.Mark();
  ClickAt(g.Centre(*close));
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 0 SysButton")) << g.Since()[0];
  // After the click's EVENT 0, the gallery logs the system command it received and must then exit
  // with code 0 within 5000.
  ASSERT_TRUE(g.WaitForLines(1, "SYSCOMMAND"));
  EXPECT_EQ(g.Since("SYSCOMMAND")[0], "SYSCOMMAND 0xF060");
  EXPECT_TRUE(g.Exits(5000));
}

TEST_P(GalleryControls, TabsStartOnTabZeroAndSlideToTheClickedOne) {
  Gallery& g = *gallery;
  // The first layout selected tab 0: clicking it, the current tab, raises nothing.
  const Element& third = g.Nth("TabItem", 2);
  const Element& current = g.Nth("TabItem", 0);
  ASSERT_GE(third.index, 0);
  g.Mark();
  // Tab 0 is current from the start, so clicking it must log no EVENT 6.
  ClickAt(g.Centre(current));
  Pause(200);
  for (const std::string& line : g.Since()) EXPECT_FALSE(Has(line, "EVENT 6")) << line;
  g.Mark();
  ClickAt(g.Centre(third));
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 6 TabControl") && Has(g.Since()[0], "sel=2")) << g.Since()[0];
  Pause(300);
  TakeScreenshot(Shot("tabs_third"));
}

TEST_P(GalleryControls, SliderJumpRaisesSevenThenTheReleaseEight) {
  Gallery& g = *gallery;
  const Element& slider = g.Nth("Slider", 0);  // at 30 of 100
  ASSERT_GE(slider.index, 0);
  g.Mark();
  // A point 20 pixels from the right end at mid-height makes the thumb jump. The jump logs EVENT 7
  // with the new position and the release logs EVENT 8, exactly two lines.
  ClickAt(g.Screen(slider.rc.right - 20, (slider.rc.top + slider.rc.bottom) / 2));
  ASSERT_TRUE(g.WaitForLines(2));
  const auto ev = g.Since();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(Has(ev[0], "EVENT 7 Slider")) << ev[0];
  EXPECT_TRUE(Has(ev[1], "EVENT 8 Slider")) << ev[1];
  int pos = -1;
  // pos is read from the text after "pos=" in the first line.
  ASSERT_EQ(std::sscanf(ev[0].substr(ev[0].find("pos=")).c_str(), "pos=%d", &pos), 1);
  EXPECT_GT(pos, 80);
  TakeScreenshot(Shot("slider_jumped"));
}

TEST_P(GalleryControls, ListScrollsByTheWheelAndADoubleClickRaisesOne) {
  Gallery& g = *gallery;
  const Element& list = g.Nth("ListBox", 0);
  ASSERT_GE(list.index, 0);
  MoveTo(g.Screen(list.rc.left + 40, list.rc.top + 45));
  Pause(100);
  // Button 5 is the X wheel-down button, so this scrolls the list once.
  Xdo({"click", "5"});
  Pause(200);
  g.Mark();
  // Scrolled by 84: the row under the pointer is the fourth (content y 129).
  Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(g.WaitForLines(1));
  EXPECT_TRUE(Has(g.Since()[0], "EVENT 1 ListBox") && Has(g.Since()[0], "sel=4")) << g.Since()[0];
  TakeScreenshot(Shot("list_scrolled"));
}

TEST_P(GalleryControls, MenuOpensBelowItsButtonAndPostsTheCommandOfTheClickedItem) {
  Gallery& g = *gallery;
  const Element& button = g.ById(902);
  ASSERT_EQ(button.cls, "Button");
  g.Mark();
  ClickAt(g.Centre(button));
  // The gallery logs the opened menu's screen rectangle on a MENU line.
  ASSERT_TRUE(g.WaitForLines(1, "MENU"));
  RECT menu{0, 0, 0, 0};
  ASSERT_EQ(std::sscanf(g.Since("MENU")[0].c_str(), "MENU %d,%d,%d,%d", &menu.left, &menu.top, &menu.right, &menu.bottom), 4);
  // The menu's left edge must meet the button's left edge and its top the button's bottom, with a
  // width of 168.
  EXPECT_EQ(menu.left, g.Screen(button.rc.left, 0).x);
  EXPECT_EQ(menu.top, g.Screen(0, button.rc.bottom).y);
  EXPECT_EQ(menu.right - menu.left, 168);
  // Hover the second item (below the menu's 12-pixel border, items of 30).
  MoveTo(POINT{menu.left + 60, menu.top + 12 + 30 + 15});
  Pause(250);
  TakeScreenshot(Shot("menu_open"));
  Xdo({"mousedown", "1"});
  Pause(40);
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(g.WaitForLines(1, "COMMAND"));
  EXPECT_EQ(g.Since("COMMAND")[0], "COMMAND 202");
}

// Runs every GalleryControls test once per skin, with GetParam returning "black" or "blue".
INSTANTIATE_TEST_SUITE_P(Skins, GalleryControls, ::testing::Values("black", "blue"));

}  // namespace
