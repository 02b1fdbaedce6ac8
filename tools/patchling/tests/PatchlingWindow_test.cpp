// The updater's window on a private X server, used as a person uses it: real clicks and keys
// through xdotool, the update served by the local update server, and screenshots of the
// listing, the download and the end saved as test artefacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "testing/XDesktop.h"
#include "tools/patchling/PatchlingWindow.h"
#include "tools/patchling/tests/PatchlingFixture.h"

namespace fs = std::filesystem;
using namespace platform;
using patchling::PatchlingWindow;
using patchling_test::PatchlingTest;
using testing_support::NearColor;
using testing_support::Screenshot;
using testing_support::TakeScreenshot;
using testing_support::Xdo;

namespace {

// Colours of the pictures (the SVG artwork), as the screen shows them.
constexpr COLORREF kStartFace = RGB(0x3D, 0x7B, 0xEA);
constexpr COLORREF kStopFace = RGB(0x35, 0x40, 0x51);
constexpr COLORREF kDoneFace = RGB(0x2F, 0x9E, 0x6B);
constexpr COLORREF kBarFill = RGB(0x4A, 0x8A, 0xF4);
constexpr COLORREF kBarTrack = RGB(0xD5, 0xDC, 0xE6);

class PatchlingWindowTest : public PatchlingTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    PatchlingTest::SetUp();
  }

  // One step of what the user does: when `ready` holds, `act` runs.
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };

  // Shows the window and runs its message loop; the steps run in order from inside it (message
  // boxes included). The window is closed when the steps have not all run within `timeout_ms`.
  void RunWindow(patchling::CPatchling& updater, std::vector<Step> steps, int timeout_ms = 20000) {
    ASSERT_TRUE(m_window.Create());
    ASSERT_TRUE(updater.Prepare());
    size_t next = 0;
    int waited = 0;
    std::function<void()> poll = [&] {
      if (next < steps.size() && steps[next].ready()) {
        steps[next++].act();
      } else if ((waited += 100) > timeout_ms) {
        ADD_FAILURE() << "step " << next << " never became ready";
        m_window.RequestClose();
        return;
      }
      if (next < steps.size()) testing_support::RunLater(100, poll);
    };
    testing_support::RunLater(300, poll);
    m_window.Run(updater);
    EXPECT_EQ(next, steps.size());
    EXPECT_FALSE(IsWindow(m_window.Hwnd()));
  }

  // Step readiness by time: true once `ms` have passed since the last Mark(), counted in the
  // steps' 100 ms polls.
  std::function<bool()> After(int ms) {
    return [this, ms] { return (m_ticks += 100) - m_mark >= ms; };
  }
  void Mark() { m_mark = m_ticks; }

  // A point of the window in screen coordinates.
  POINT At(int x, int y) const {
    RECT place;
    GetWindowRect(m_window.Hwnd(), &place);
    return POINT{place.left + x, place.top + y};
  }
  COLORREF Pixel(const Screenshot& shot, int x, int y) const {
    const POINT p = At(x, y);
    return shot.At(p.x, p.y);
  }
  // A point inside button `button`'s face, clear of its caption.
  POINT FaceSpot(int button) const {
    const RECT r = PatchlingWindow::ButtonRect(button);
    return POINT{r.left + 6, (r.top + r.bottom) / 2};
  }
  void Click(int button) {
    const RECT r = PatchlingWindow::ButtonRect(button);
    const POINT p = At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
    Xdo({"click", "1"});
  }
  // Pixels of the progress bar at `percent` of its width.
  COLORREF BarAt(const Screenshot& shot, int percent) const {
    return Pixel(shot, 22 + (481 - 22) * percent / 100, 152);
  }
  // How many near-white pixels the rectangle holds (text drawn in white).
  int WhitePixels(const Screenshot& shot, RECT r) const {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) count += NearColor(Pixel(shot, x, y), RGB(255, 255, 255), 40) ? 1 : 0;
    return count;
  }

  PatchlingWindow m_window{std::string(SUITE_BIN_DIR) + "/" + patchling::kPictureFolder};
  int m_ticks = 0;
  int m_mark = 0;
};

}  // namespace

TEST_F(PatchlingWindowTest, ListsTheChangesDownloadsWhenStartIsClickedAndFinishes) {
  // The new desktop program: the stand-in with a large tail (still runs: the tail is not loaded).
  std::string big;
  ASSERT_TRUE(ReadFileBytes(m_program, big));
  big += std::string(200000, 'v');
  m_server.Put("/1.0.0.6/filters.xml", "<filters/>");
  m_server.PutHeld("/1.0.1.0/Lumaview", big, big.size() * 2 / 5);  // holds at 40% until released
  auto updater = Updater({{"normal", "1.0.0.6", "/1.0.0.6/filters.xml", "播放规则"},
                          {"normal", "1.0.1.0", "/1.0.1.0/Lumaview", "新版本"}},
                         "1.0.0.5", "1.0.1.0", &m_window);
  RunWindow(*updater, {
      {[] { return true; },
       [&] {
         const Screenshot shot = TakeScreenshot("patchling_window_listing");
         EXPECT_TRUE(NearColor(Pixel(shot, FaceSpot(4).x, FaceSpot(4).y), kStartFace, 24));
         EXPECT_GT(WhitePixels(shot, RECT{22, 56, 481, 122}), 40) << "the changes are listed";
         EXPECT_GT(WhitePixels(shot, RECT{52, 10, 420, 38}), 40) << "the title is shown";
         EXPECT_TRUE(NearColor(BarAt(shot, 50), kBarTrack, 24));
         // The window is shaped: the rounded corner lets the desktop through.
         EXPECT_FALSE(NearColor(Pixel(shot, 0, 0), Pixel(shot, 20, 100), 8));
         EXPECT_TRUE(m_server.Requests().empty());
         Click(4);
       }},
      // The download of the program stands at 40%: the bar is filled to there.
      {[&] {
         return m_server.RequestCount("/1.0.1.0/Lumaview") > 0 &&
                NearColor(BarAt(TakeScreenshot("patchling_window_poll"), 20), kBarFill, 24);
       },
       [&] {
         const Screenshot shot = TakeScreenshot("patchling_window_downloading");
         EXPECT_EQ(updater->State(), patchling::UpdateState::Updating);
         EXPECT_TRUE(NearColor(Pixel(shot, FaceSpot(3).x, FaceSpot(3).y), kStopFace, 24));
         EXPECT_TRUE(NearColor(BarAt(shot, 80), kBarTrack, 24));
         EXPECT_GT(WhitePixels(shot, RECT{22, 128, 481, 146}), 20) << "the status is shown";
         m_server.Release("/1.0.1.0/Lumaview");
       }},
      {[&] { return updater->State() == patchling::UpdateState::Finished; },
       [&] {
         testing_support::PumpMessages(200);
         const Screenshot shot = TakeScreenshot("patchling_window_finished");
         EXPECT_TRUE(updater->Succeeded());
         EXPECT_TRUE(NearColor(Pixel(shot, FaceSpot(5).x, FaceSpot(5).y), kDoneFace, 24));
         EXPECT_TRUE(NearColor(BarAt(shot, 95), kBarFill, 24));
         Click(5);
       }},
  });
  EXPECT_EQ(Installed("filters.xml"), "<filters/>");
  EXPECT_TRUE(Installed("Lumaview") == big);
  EXPECT_EQ(RegistryVersion(), "1.0.1.0");
  updater->Shutdown();
  EXPECT_TRUE(testing_support::WaitFor([&] { return ProgramStarts().size() == 2; }, 5000));
}

TEST_F(PatchlingWindowTest, TheInUseQuestionAnsweredNoKeepsTheProgramsAndYesEndsThem) {
  const std::string chat = m_root + "/other/Chat";
  testing_support::ChildProcess& chat_process = StartProgram(chat);
  SetInUseList(Utf8ToUtf16(chat + ";"));
  m_server.Put("/a.txt", "a");
  auto updater = Updater({{"normal", "1.0.0.6", "/a.txt", "一个文件"}}, "1.0.0.5", "1.0.1.0", &m_window);
  RunWindow(*updater, {
      {[] { return true; }, [&] { Mark(); Click(4); }},
      // The question is open (its loop runs these steps): No.
      {After(600),
       [&] {
         TakeScreenshot("patchling_window_in_use_question");
         Xdo({"key", "Escape"});
         Mark();
       }},
      {After(400),
       [&] {
         EXPECT_EQ(updater->State(), patchling::UpdateState::Listing);
         EXPECT_TRUE(chat_process.Running());
         EXPECT_TRUE(m_children.front()->Running());
         EXPECT_TRUE(m_server.Requests().empty());
         Mark();
         Click(4);
       }},
      {After(600), [&] { Xdo({"key", "Return"}); }},  // Yes
      {[&] { return updater->State() == patchling::UpdateState::Finished; },
       [&] {
         EXPECT_TRUE(updater->Succeeded());
         EXPECT_FALSE(chat_process.Running());
         Click(1);
       }},
  });
  EXPECT_EQ(Installed("a.txt"), "a");
}

TEST_F(PatchlingWindowTest, ClosingWhileUpdatingAsksNoKeepsUpdatingAndYesStops) {
  std::string program;
  ASSERT_TRUE(ReadFileBytes(m_program, program));
  const std::string big = program + std::string(200000, 'v');
  m_server.PutHeld("/1.0.0.6/Lumaview", big, big.size() / 2);
  m_server.Put("/1.0.0.7/next.txt", "next");
  auto updater = Updater({{"normal", "1.0.0.6", "/1.0.0.6/Lumaview"}, {"normal", "1.0.0.7", "/1.0.0.7/next.txt"}},
                         "1.0.0.5", "1.0.1.0", &m_window);
  RunWindow(*updater, {
      {[] { return true; }, [&] { Click(4); }},
      {[&] { return m_server.RequestCount("/1.0.0.6/Lumaview") > 0; }, [&] { Mark(); Click(3); }},
      // The stop button asks; No.
      {After(600),
       [&] {
         TakeScreenshot("patchling_window_cancel_question");
         Xdo({"key", "Escape"});
         Mark();
       }},
      // Still updating; the close button at the top asks as well: Yes. The download at hand is
      // dropped (nothing half-written is installed) and the next file is never fetched.
      {After(400),
       [&] {
         EXPECT_EQ(updater->State(), patchling::UpdateState::Updating);
         EXPECT_TRUE(IsWindow(m_window.Hwnd()));
         Mark();
         Click(1);
       }},
      {After(600), [&] { Xdo({"key", "Return"}); m_server.Release("/1.0.0.6/Lumaview"); }},
  });
  ASSERT_TRUE(updater->WaitFinished(10000));
  EXPECT_FALSE(updater->Succeeded());
  EXPECT_TRUE(Installed("Lumaview") == program);
  EXPECT_EQ(m_server.RequestCount("/1.0.0.7/next.txt"), 0);
  EXPECT_EQ(Installed("next.txt"), "<missing>");
}

// The program itself opens its window when there is a display; closing it changes nothing.
TEST_F(PatchlingWindowTest, TheProgramShowsItsWindowAndTheCloseButtonEndsIt) {
  m_server.Put("/a.txt", "a");
  WriteSignedManifest(m_root + "/manifest.xml", Manifest({{"normal", "1.0.0.6", "/a.txt", "一个文件"}}));
  m_env.Set("SUITE_APPDATA", m_root + "/appdata");
  m_env.Set("SUITE_UPDATE_PUBLISHER_KEY", m_settings.publisher_key_path);
  m_env.Set("SUITE_UPDATE_ANSWER", "update");  // not asked: the window answers
  testing_support::ChildProcess patchling(std::string(SUITE_BIN_DIR) + "/Patchling",
                                          {"1.0.0.5", "1.0.1.0", m_root + "/manifest.xml", m_install, m_program},
                                          m_root + "/out.txt", m_root + "/err.txt");
  // Centred on the 1024 x 768 screen.
  const int left = (testing_support::kDesktopWidth - patchling::kWindowWidth) / 2;
  const int top = (testing_support::kDesktopHeight - patchling::kWindowHeight) / 2;
  const RECT start = PatchlingWindow::ButtonRect(4);
  ASSERT_TRUE(testing_support::WaitFor(
      [&] {
        return NearColor(TakeScreenshot("patchling_program_window").At(left + start.left + 6, top + start.top + 17),
                         kStartFace, 24);
      },
      10000));
  const RECT close = PatchlingWindow::ButtonRect(1);
  Xdo({"mousemove", std::to_string(left + (close.left + close.right) / 2),
       std::to_string(top + (close.top + close.bottom) / 2)});
  Xdo({"click", "1"});
  EXPECT_EQ(patchling.Wait(10000), 0);
  EXPECT_EQ(testing_support::ReadFileText(m_root + "/out.txt"), "");  // no console stand-in
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_EQ(Installed("a.txt"), "<missing>");
  EXPECT_TRUE(m_children.front()->Running());
}

TEST_F(PatchlingWindowTest, AnInstallerClosesTheWindowWithoutAskingOrRestartingTheProgram) {
  m_server.Put("/installer.sh", "#!/bin/sh\ntouch installer-ran.txt\n");
  auto updater = Updater({{"install", "1.0.0.6", "/installer.sh", "安装程序"}}, "1.0.0.5", "1.0.1.0", &m_window);
  // After the click the window closes by itself: RunWindow returns with no step left.
  RunWindow(*updater, {{[] { return true; }, [&] { Click(4); }}});
  EXPECT_TRUE(testing_support::WaitFor([&] { return fs::exists(m_install + "installer-ran.txt"); }, 5000));
  updater->Shutdown();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ProgramStarts().size(), 1u);  // not started again
}
