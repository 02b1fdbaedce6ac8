// The camera's settings window under a private X server: the camera library opens the capture
// filter's control page in the property frame over the active window; the user works the page
// with real pointer and key input (xdotool), and what reaches the in-memory device is checked.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/ComponentFactory.h"
#include "Common/MyBmpData.h"
#include "engine/interfaces/ISourceCamera.h"
#include "platform/base/module.h"
#include "platform/graph/capture/v4l2device.h"
#include "platform/ui/tests/test_window.h"
#include "testing/XDesktop.h"

#include <gtk/gtk.h>

using namespace platform;
using testing_support::RunLater;
using testing_support::Xdo;

namespace {

constexpr char kPath[] = "test:settings";
constexpr char kTitle[] = "Video Proc Amp";

size_t Grey(uint8_t* dst, size_t size, const MemoryFormat& f, uint64_t) {
  const size_t n = std::min(size, static_cast<size_t>(f.width) * f.height * 2);
  for (size_t i = 0; i < n; ++i) dst[i] = (i & 1) ? 128 : 100;
  return n;
}

std::shared_ptr<MemoryControls> MakeControls() {
  auto c = std::make_shared<MemoryControls>();
  c->controls = {
      {V4L2_CID_BRIGHTNESS, "Brightness", false, 0, 255, 1, 128, 128},
      {V4L2_CID_CONTRAST, "Contrast", false, 0, 100, 5, 50, 50},
      {V4L2_CID_SATURATION, "Saturation", false, -50, 50, 1, 0, 10},
      {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", true, 0, 1, 1, 1, 1},
  };
  return c;
}

// Where a widget of the open frame is on the screen, found through the toolkit's own tree.
GtkWidget* FrameWindow() {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    const char* title = GTK_IS_WINDOW(w) ? gtk_window_get_title(GTK_WINDOW(w)) : nullptr;
    if (title && std::string(title) == kTitle && gtk_widget_get_mapped(w)) found = w;
  }
  g_list_free(all);
  return found;
}

GtkWidget* FindNamed(GtkWidget* root, const std::string& name) {
  if (gtk_widget_get_name(root) == name) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* l = kids; l && !found; l = l->next) found = FindNamed(GTK_WIDGET(l->data), name);
  g_list_free(kids);
  // The dialog's buttons live in its action area, which is an internal child.
  if (!found && GTK_IS_DIALOG(root)) {
    GtkWidget* area = gtk_dialog_get_widget_for_response(GTK_DIALOG(root), GTK_RESPONSE_OK);
    if (area) found = FindNamed(gtk_widget_get_parent(area), name);
  }
  return found;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;  // screen
  bool found = false;
};

Box ScreenBox(const std::string& name) {
  Box b;
  GtkWidget* top = FrameWindow();
  if (!top) return b;
  GtkWidget* w = FindNamed(top, name);
  if (!w) return b;
  int ox = 0, oy = 0, wx = 0, wy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  if (!gtk_widget_translate_coordinates(w, top, 0, 0, &wx, &wy)) return b;
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  b = Box{ox + wx, oy + wy, a.width, a.height, true};
  return b;
}

bool Click(const Box& b, double fx = 0.5) {
  return Xdo({"mousemove", std::to_string(b.x + static_cast<int>(b.w * fx)), std::to_string(b.y + b.h / 2)}) &&
         Xdo({"click", "1"});
}

// Takes the knob (wherever it is: the value's place along the trough is not known here, so
// the press goes where the knob of a value in the middle would be and GTK moves the knob
// under the pointer) and drags it to to_x.
bool DragSlider(const Box& b, int to_x) {
  const int y = b.y + b.h / 2;
  return Xdo({"mousemove", std::to_string(b.x + b.w / 2), std::to_string(y)}) && Xdo({"mousedown", "1"}) &&
         testing_support::XdoDrag(b.x + b.w / 2, y, to_x, y, 12) && Xdo({"mouseup", "1"});
}

class CameraSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DESKTOP();
    unsetenv("SUITE_SYNTHETIC_CAMERA");
    controls = MakeControls();
    auto c = controls;
    RegisterVideoDevice(kPath, "Settings Camera", [c] {
      return CreateMemoryV4l2Device("Settings Camera", {{V4L2_PIX_FMT_YUYV, 160, 120, 30}}, &Grey, c);
    });
    SetDllDirectory(SUITE_BIN_DIR);
    module = LoadLibrary(SUITE_BIN_DIR "/Lenscatch.so");
    ASSERT_TRUE(module);
    auto create = reinterpret_cast<void* (*)()>(GetProcAddress(module, kCreateInstanceExport));
    ASSERT_NE(create, nullptr);
    camera = static_cast<ISourceCamera*>(create());
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Init(), 1);
    owner = std::make_unique<ui_test::TestWindow>(0, WS_POPUP | WS_VISIBLE, RECT{80, 60, 680, 520}, RGB(36, 40, 52));
    ASSERT_TRUE(IsWindow(owner->hwnd()));
    SetActiveWindow(owner->hwnd());
    testing_support::PumpMessages(200);
  }
  void TearDown() override {
    owner.reset();
    if (camera) camera->Release();
    RegisterVideoDevice(kPath, "", nullptr);
  }
  void Select() { ASSERT_EQ(camera->SelectDevice("@device:v4l2:\\\\?\\test:settings"), 1); }

  std::shared_ptr<MemoryControls> controls;
  ModuleHandle module;
  ISourceCamera* camera = nullptr;
  std::unique_ptr<ui_test::TestWindow> owner;
};

// One user session with the frame: `act` runs once the frame is on the screen and returns the
// name of the button that closes it (or "" when it closed it itself); the frame must still be
// open until that last input.
struct Session {
  std::string screenshot;
  std::function<std::string()> act;
};

struct SessionResult {
  int returned = -1;
  bool frame_seen = false;
  bool closed_before_return = false;
  bool open_after_return = true;
};

SessionResult RunSession(ISourceCamera* camera, int x, int y, const Session& s) {
  SessionResult r;
  bool closing = false;
  RunLater(700, [&] {
    r.frame_seen = FrameWindow() != nullptr;
    if (!r.frame_seen) {
      closing = true;
      return;  // nothing to close: the test fails on frame_seen
    }
    const std::string button = s.act();
    if (button.empty()) {  // the act's own input closes the frame
      closing = true;
      return;
    }
    RunLater(300, [&, button] {
      if (!s.screenshot.empty()) testing_support::TakeScreenshot(s.screenshot);
      closing = true;
      const Box b = ScreenBox(button);
      EXPECT_TRUE(b.found) << "no button " << button;
      // Without the button the frame would never close: Escape closes it then.
      if (b.found) Click(b);
      else Xdo({"key", "Escape"});
    });
  });
  r.returned = camera->ShowPropertyPage(x, y);
  r.closed_before_return = closing;
  r.open_after_return = FrameWindow() != nullptr;
  return r;
}

TEST_F(CameraSettingsTest, WhatTheUserDoesReachesTheDeviceOnlyWhenConfirmed) {
  Select();
  struct Case {
    const char* name;
    std::function<std::string()> act;
    int32_t brightness, contrast, saturation, auto_wb;
  };
  const std::vector<Case> cases = {
      // Dragging the knob past the right end gives the maximum.
      {"drag_ok",
       [] {
         Box b = ScreenBox("Brightness");
         DragSlider(b, b.x + b.w + 40);
         return std::string("ok");
       },
       255, 50, 10, 1},
      // Dragged to the left end, then five presses of the right arrow key: 0 + 5 steps.
      {"keys_ok",
       [] {
         Box b = ScreenBox("Brightness");
         DragSlider(b, b.x - 40);
         for (int i = 0; i < 5; ++i) Xdo({"key", "Right"});
         return std::string("ok");
       },
       5, 50, 10, 1},
      // A slider with step 5 moves by its step; the check box turns automatic white balance off.
      {"step_and_check_ok",
       [] {
         Box c = ScreenBox("Contrast");
         DragSlider(c, c.x - 40);
         Xdo({"key", "Right"});
         Xdo({"key", "Right"});
         Click(ScreenBox("White Balance, Automatic"), 0.1);
         return std::string("ok");
       },
       128, 10, 10, 0},
      // Apply sends it at once; a later Cancel does not take back what was applied.
      {"apply_then_cancel",
       [] {
         Box b = ScreenBox("Saturation");
         DragSlider(b, b.x + b.w + 40);
         Click(ScreenBox("apply"));
         Box br = ScreenBox("Brightness");
         DragSlider(br, br.x - 40);
         return std::string("cancel");
       },
       128, 50, 50, 1},
      // Escape closes the frame as Cancel does.
      {"escape",
       [] {
         Box b = ScreenBox("Brightness");
         DragSlider(b, b.x + b.w + 40);
         Xdo({"key", "Escape"});
         return std::string();
       },
       128, 50, 10, 1},
      // Cancel leaves the device as it was.
      {"drag_cancel",
       [] {
         Box b = ScreenBox("Brightness");
         DragSlider(b, b.x - 40);
         Click(ScreenBox("White Balance, Automatic"), 0.1);
         return std::string("cancel");
       },
       128, 50, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = MakeControls();
    {
      std::lock_guard<std::mutex> g(controls->lock);
      controls->controls = fresh->controls;
    }
    const SessionResult r = RunSession(camera, 40, 30, Session{std::string("camera_settings_") + c.name, c.act});
    EXPECT_TRUE(r.frame_seen);
    EXPECT_EQ(r.returned, 1);
    EXPECT_TRUE(r.closed_before_return) << "returned while the frame was still open";
    EXPECT_FALSE(r.open_after_return);
    EXPECT_EQ(controls->Value(V4L2_CID_BRIGHTNESS), c.brightness);
    EXPECT_EQ(controls->Value(V4L2_CID_CONTRAST), c.contrast);
    EXPECT_EQ(controls->Value(V4L2_CID_SATURATION), c.saturation);
    EXPECT_EQ(controls->Value(V4L2_CID_AUTO_WHITE_BALANCE), c.auto_wb);
  }
}

TEST_F(CameraSettingsTest, TheFrameOpensAtThePlaceAskedForOverTheActiveWindow) {
  Select();
  Box frame;
  const SessionResult r = RunSession(camera, 40, 30, Session{"camera_settings_frame", [&] {
                                                        GtkWidget* top = FrameWindow();
                                                        gdk_window_get_origin(gtk_widget_get_window(top), &frame.x,
                                                                              &frame.y);
                                                        frame.found = true;
                                                        return std::string("ok");
                                                      }});
  EXPECT_EQ(r.returned, 1);
  ASSERT_TRUE(frame.found);
  // The active window's client area starts at 80, 60; the frame at 40, 30 inside it.
  EXPECT_EQ(frame.x, 120);
  EXPECT_EQ(frame.y, 90);
  EXPECT_TRUE(IsWindowEnabled(owner->hwnd())) << "the owner is enabled again once the frame is closed";
}

TEST_F(CameraSettingsTest, TheCoreKeepsGettingPicturesWhileTheFrameIsOpen) {
  Select();
  // The core's work thread asks for a picture while the user has the frame open: it must get
  // an answer at once, not wait for the frame to close.
  std::atomic<bool> answered{false};
  bool answered_while_open = false;
  std::thread worker;
  const SessionResult r = RunSession(camera, 40, 30, Session{"", [&] {
                                       worker = std::thread([&] {
                                         CMyBmpData dst;
                                         camera->GetImageData(&dst, 0);
                                         answered = true;
                                       });
                                       for (int i = 0; i < 100 && !answered; ++i)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                       answered_while_open = answered && FrameWindow() != nullptr;
                                       return std::string("cancel");
                                     }});
  if (worker.joinable()) worker.join();
  EXPECT_EQ(r.returned, 1);
  EXPECT_TRUE(answered_while_open);
}

TEST_F(CameraSettingsTest, WithoutACaptureFilterThereIsNothingToShow) {
  // Initialised, no device chosen: no capture filter.
  bool frame_seen = false;
  RunLater(300, [&] { frame_seen = FrameWindow() != nullptr; });
  EXPECT_EQ(camera->ShowPropertyPage(40, 30), 0);
  testing_support::PumpMessages(400);
  EXPECT_FALSE(frame_seen);
  EXPECT_EQ(controls->Value(V4L2_CID_BRIGHTNESS), 128);
}

}  // namespace
