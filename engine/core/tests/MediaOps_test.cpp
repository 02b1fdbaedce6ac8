// The core's media operations against the test-only player: which track or channel the vocal
// choice turns off for each song kind, the review player's life, and the short-lived player of
// GetMediaFileInfo on each failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/tests/CoreTestSupport.h"
#include "engine/interfaces/IPlayer.h"
#include "platform/win/window.h"

namespace core_test {
namespace {

using Strings = std::vector<std::string>;

// The player calls the vocal choice made (channel and track changes only).
Strings ChoiceCalls(const Strings& calls) {
  Strings out;
  for (const std::string& c : calls)
    if (c.starts_with("Player.SetAudioChannel") || c.starts_with("Player.DeselectAudioTrack")) out.push_back(c);
  return out;
}

struct VocalCase {
  const char* channel;  // null: the song has no channel attribute
  const char* tracks;   // null: no language list
  int lead;
  Strings calls;
};

class VocalChoice : public CoreTest, public ::testing::WithParamInterface<VocalCase> {
 protected:
  void TearDown() override {
    unsetenv("SUITE_FAKE_CHANNEL_INFO");
    unsetenv("SUITE_FAKE_TRACK_INFO");
    CoreTest::TearDown();
  }
};

TEST_P(VocalChoice, OpeningASongAndSwitchingTheFlagTurnOffTheRightTrackOrSide) {
  const VocalCase& c = GetParam();
  if (c.channel) setenv("SUITE_FAKE_CHANNEL_INFO", c.channel, 1);
  if (c.tracks) setenv("SUITE_FAKE_TRACK_INFO", c.tracks, 1);
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(640, 480), 1);

  // The flag is set first and the choice runs when the song opens.
  core->SetLeadVocal(c.lead);
  const std::size_t before = FakeCalls().size();
  EXPECT_EQ(core->PlayerOpenFile("/songs/a.qmz"), 1);
  Strings calls = FakeCalls();
  EXPECT_EQ(ChoiceCalls(Strings(calls.begin() + long(before), calls.end())), c.calls);
  EXPECT_EQ(core->GetLeadVocal(), c.lead);
}

const Strings kNone = {};
INSTANTIATE_TEST_SUITE_P(
    SongKinds, VocalChoice,
    ::testing::Values(
        // Two streams: the list ends with ";" and still has exactly two items.
        VocalCase{"英", "zh-cn;en-us;", 1, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 1"}},
        VocalCase{"英", "zh-cn;en-us;", 0, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 2"}},
        VocalCase{"英", "en-us;zh-cn;", 1, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 2"}},
        VocalCase{"中", "zh-cn;en-us;", 1, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 2"}},
        VocalCase{"中", "ZH-CN;en-us;", 0, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 1"}},
        VocalCase{"中", "en-us;zh-cn", 1, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 1"}},
        // 英 wins over 左 in the same attribute.
        VocalCase{"英左", "zh-cn;en-us;", 1, {"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 1"}},
        // One or three items: nothing is turned off.
        VocalCase{"英", "zh-cn;", 1, {"Player.SetAudioChannel 0"}},
        VocalCase{"中", "zh-cn;en-us;ja-jp;", 1, {"Player.SetAudioChannel 0"}},
        VocalCase{"英", nullptr, 1, {"Player.SetAudioChannel 0"}},
        // The voice on one side.
        VocalCase{"左", nullptr, 1, {"Player.SetAudioChannel 2"}},
        VocalCase{"左", nullptr, 0, {"Player.SetAudioChannel 1"}},
        VocalCase{"右", nullptr, 1, {"Player.SetAudioChannel 1"}},
        VocalCase{"右", nullptr, 0, {"Player.SetAudioChannel 2"}},
        // No attribute, or one the choice does not know.
        VocalCase{nullptr, "zh-cn;en-us;", 1, kNone}, VocalCase{"X", "zh-cn;en-us;", 1, kNone}));

class MediaOps : public CoreTest {
 protected:
  void TearDown() override {
    unsetenv("SUITE_FAKE_CHANNEL_INFO");
    unsetenv("SUITE_FAKE_TRACK_INFO");
    CoreTest::TearDown();
  }
};

TEST_F(MediaOps, ALanguageListLongerThanAFixedBufferIsReadWhole) {
  // The list is read into a buffer sized from the length the player reports.
  const std::string second(600, 'x');
  setenv("SUITE_FAKE_CHANNEL_INFO", "英", 1);
  setenv("SUITE_FAKE_TRACK_INFO", ("zh-cn;" + second + ";").c_str(), 1);
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(640, 480), 1);
  core->SetLeadVocal(1);
  EXPECT_EQ(ChoiceCalls(FakeCalls()),
            (Strings{"Player.SetAudioChannel 0", "Player.DeselectAudioTrack 1"}));
}

TEST_F(MediaOps, LeadVocalBeforeAnySongOnlyStoresTheFlag) {
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(640, 480), 1);
  core->SetLeadVocal(1);
  EXPECT_EQ(core->GetLeadVocal(), 1);
  EXPECT_TRUE(ChoiceCalls(FakeCalls()).empty());
}

TEST_F(MediaOps, GetMediaFileInfoReleasesItsPlayerOnEveryFailure) {
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(640, 480), 1);
  struct Case {
    const char* fail;
    const char* log_line;
    Strings calls;
  };
  const Case cases[] = {
      {"Reelcast.CreateInstance", "CCore::GetMediaFileInfo Error, 无法加载Reelcast.dll\n", {"Reelcast.CreateInstance"}},
      {"Player.Init", "CCore::GetMediaFileInfo pIPlayer->Init() Error\n",
       {"Reelcast.CreateInstance", "Player.Init", "Player.Release"}},
      {"Player.OpenFile /x.mp4", "CCore::GetMediaFileInfo pIPlayer->OpenFile(/x.mp4) Error\n",
       {"Reelcast.CreateInstance", "Player.Init", "Player.OpenFile /x.mp4", "Player.Release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    setenv("SUITE_FAKE_FAIL", c.fail, 1);
    const std::size_t before = FakeCalls().size();
    double duration = 7.0;
    EXPECT_EQ(core->GetMediaFileInfo("/x.mp4", &duration, nullptr, 2.0), 0);
    EXPECT_EQ(duration, 0.0);
    Strings calls = FakeCalls();
    EXPECT_EQ(Strings(calls.begin() + long(before), calls.end()), c.calls);
    EXPECT_NE(LogText().find(c.log_line), std::string::npos);
  }
  unsetenv("SUITE_FAKE_FAIL");
  double duration = 7.0;
  EXPECT_EQ(core->GetMediaFileInfo("/x.mp4", &duration, nullptr, 2.0), 1);
  EXPECT_EQ(FakeCalls().back(), "Player.Release");
}

TEST_F(MediaOps, ReviewPlayerIsCreatedWithItsIdAndWindowAndReplacedOnTheNextInit) {
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(640, 480), 1);
  const std::size_t before = FakeCalls().size();
  platform::HWND window = reinterpret_cast<platform::HWND>(static_cast<intptr_t>(77));
  EXPECT_EQ(core->RecordViewInit(window), 1);
  EXPECT_EQ(core->RecordViewInit(nullptr), 1);
  Strings calls = FakeCalls();
  EXPECT_EQ(Strings(calls.begin() + long(before), calls.end()),
            (Strings{"Reelcast.CreateInstance", "Player.Init", "Player.SetPlayerID 1", "Player.AddNotifyWindow",
                     "Player.Release", "Reelcast.CreateInstance", "Player.Init", "Player.SetPlayerID 1"}));
  EXPECT_EQ(core->RecordViewOpenFile(nullptr), 0);
  EXPECT_EQ(core->RecordViewOpenFile("/r.wmv"), 1);

  // A review player whose Init fails is released and forgotten.
  setenv("SUITE_FAKE_FAIL", "Player.Init", 1);
  EXPECT_EQ(core->RecordViewInit(nullptr), 0);
  EXPECT_NE(LogText().find("CCore::RecordViewInit() m_pIPlayer->Init(PLAYERID_RECORDVIEW) Error\n"), std::string::npos);
  EXPECT_EQ(core->RecordViewStop(), 0);
  EXPECT_EQ(core->RecordViewOpenFile("/r.wmv"), 0);
}

}  // namespace
}  // namespace core_test
