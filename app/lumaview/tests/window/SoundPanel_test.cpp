// The sound panel on the shipped main window layout, clicked as a person would, against a core
// that records what it is told.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/lumaview/SoundPanel.h"
#include "app/lumaview/tests/RecordingCore.h"
#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBind.h"
#include "app/toolkit/dxWindow.h"
#include "testing/XDesktop.h"

using lumaview::SoundPanel;
using lumaview::testing_support::RecordingCore;

namespace {

// Fixture for every TEST_F below: each test gets a desktop, an initialized toolkit, the Black skin
// and the main_dlg layout, and the skin is closed again afterwards.
class SoundPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // GTEST_SKIP inside SetUp skips the test body, so machines without a desktop report a skip,
    // not a failure.
    if (!testing_support::StartDesktop(&why)) GTEST_SKIP() << why;
    dxToolkitInit();
    ASSERT_TRUE(OpenSkin(std::string(SUITE_BIN_DIR) + "/Resource/Black.rdb"));
    ASSERT_TRUE(m_window.LoadLayout("main_dlg"));
  }
  void TearDown() override { CloseSkin(); }
  template <class T>
  T& Control(int id) {
    T* c = m_window.Find<T>(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }
  bool Checked(int id) { return Control<dxButton>(id).GetCheck(); }

  dxWindowImpl m_window;
  RecordingCore m_core;
  SoundPanel m_panel;
};

// Buttons 1051 to 1053 stand for modes 0 to 2, so mode 1 checks 1052; a reported -1, 3 or 1051 is
// corrected once to 1.
TEST_F(SoundPanelTest, MixerWithoutAModeGetsTheMiddleOne) {
  // -1 is "none set"; a number the panel has no button for counts the same.
  for (int reported : {-1, 3, 1051}) {
    // A fresh core and panel on each pass keep each recording empty at the start while the same
    // window is reused.
    RecordingCore core;
    core.mixerMode = reported;
    core.audioChannel = 7;
    SoundPanel panel;
    panel.Init(m_window, &core, {}, {});
    EXPECT_EQ(core.mixerModes, std::vector<int>{1}) << reported;
    EXPECT_EQ(panel.MixerMode(), 1);
    EXPECT_TRUE(Checked(1052));
    EXPECT_FALSE(Checked(1051));
    EXPECT_FALSE(Checked(1053));
    // A channel out of range is not used as an offset either: stereo, nothing told.
    EXPECT_EQ(panel.AudioChannel(), 0);
    EXPECT_TRUE(Checked(1054));
    EXPECT_TRUE(core.audioChannels.empty());
  }
}

// Mode 0 is valid, so Init records nothing; the two clicks on 1053 record a single 2, and clicking
// 1056 (channel 2) leaves 1053 checked.
TEST_F(SoundPanelTest, ModeAndChannelButtonsAreTwoGroups) {
  m_core.mixerMode = 0;
  m_panel.Init(m_window, &m_core, {}, {});
  EXPECT_TRUE(m_core.mixerModes.empty());
  Control<dxRadioButton>(1053).PerformClick();
  Control<dxRadioButton>(1053).PerformClick();  // the same mode again tells the mixer nothing
  Control<dxRadioButton>(1056).PerformClick();
  EXPECT_EQ(m_core.mixerModes, std::vector<int>{2});
  EXPECT_EQ(m_core.audioChannels, std::vector<int>{2});
  EXPECT_TRUE(Checked(1053));
  EXPECT_FALSE(Checked(1051));
  EXPECT_TRUE(Checked(1056));
  EXPECT_FALSE(Checked(1054));
}

// Captions are compared as raw strings: each click on 1035 swaps its caption and back, and a click
// on 1034 records one mute.
TEST_F(SoundPanelTest, CaptionsNameWhatTheNextClickDoes) {
  m_panel.Init(m_window, &m_core, {}, {});
  EXPECT_EQ(Control<dxButton>(1035).GetText(), "伴奏");
  EXPECT_EQ(Control<dxButton>(1034).GetText(), "关闭麦克风");
  Control<dxButton>(1035).PerformClick();
  EXPECT_EQ(Control<dxButton>(1035).GetText(), "原唱");
  Control<dxButton>(1035).PerformClick();
  EXPECT_EQ(Control<dxButton>(1035).GetText(), "伴奏");
  Control<dxButton>(1034).PerformClick();
  EXPECT_EQ(Control<dxButton>(1034).GetText(), "打开麦克风");
  EXPECT_EQ(m_core.micMutes, std::vector<int>{1});
  // A skin switch applies the layout again; the panel's captions come back.
  ASSERT_TRUE(m_window.ReloadLayout("main_dlg"));
  EXPECT_EQ(Control<dxButton>(1034).GetText(), "关闭麦克风");
  // Restore reapplies the panel's state to the reloaded controls: the microphone is still muted,
  // and 1035 was clicked twice, so it shows its first caption.
  m_panel.Restore();
  EXPECT_EQ(Control<dxButton>(1034).GetText(), "打开麦克风");
  EXPECT_EQ(Control<dxButton>(1035).GetText(), "伴奏");
}

// A level of 0.37 shows as position 37; position 42 goes back to the core as 0.42, and 55 on the
// volume slider as 0.55.
TEST_F(SoundPanelTest, SlidersTellFractionsNotWholeNumbers) {
  m_core.mixerLevel = 0.37f;
  m_panel.Init(m_window, &m_core, {}, {});
  auto& level = Control<dxSlider>(1033);
  EXPECT_EQ(level.GetPosition(), 37);
  level.SetPosition(42);
  // SetPosition alone records nothing; only the fired ValueChanged event reaches the panel.
  level.FireEvent(dxEventId(dxEvent::ValueChanged));
  ASSERT_EQ(m_core.mixerLevels.size(), 1u);
  EXPECT_FLOAT_EQ(m_core.mixerLevels[0], 0.42f);
  auto& volume = Control<dxSlider>(1031);
  volume.SetPosition(55);
  volume.FireEvent(dxEventId(dxEvent::ValueChanged));
  ASSERT_EQ(m_core.playerVolumes.size(), 1u);
  EXPECT_FLOAT_EQ(m_core.playerVolumes[0], 0.55f);
}

TEST(SoundPanelLevel, MixerLevelsBecomeSliderPositionsInRange) {
  // Levels are clamped into 0..1 before scaling: 1.7 gives 100 and -0.2 gives 0, but NaN and
  // infinity both give 0.
  struct Case { float level; int position; } cases[] = {
      {0.0f, 0}, {0.5f, 50}, {1.0f, 100}, {1.7f, 100}, {-0.2f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundPanel::LevelToPosition(c.level, 100), c.position) << c.level;
}

}  // namespace
