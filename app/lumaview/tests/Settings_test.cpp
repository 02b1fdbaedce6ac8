/*
 * Tests for loading and storing the desktop program's settings. They cover a start with nothing
 * stored and a start with values in vcam.ini and the registry, the excluded-camera and keyword
 * rules, the on-demand works folders, the skin, and the session autostart entry. The fixture tests
 * derive from LumaviewTest, whose environment points AppData and the registry at a fresh temporary
 * folder, so each Load sees only what that test wrote. SettingsTest adds two writers that go
 * straight to the ini file and the registry key the loader reads, bypassing AppSettings.
 */
#include "app/lumaview/AppSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "app/lumaview/tests/LumaviewTestSupport.h"
#include "platform/registry/profile.h"
#include "platform/registry/registry.h"

namespace lumaview {
namespace {

using testing_support::LumaviewTest;

class SettingsTest : public LumaviewTest {
 protected:
  // Creates the data folder first, because WriteIni may run before any Load has made it. The file
  // is the vcam.ini that Load reads from that folder.
  void WriteIni(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(platform::CreateDirectories(DataDir()));
    ASSERT_TRUE(platform::WritePrivateProfileString(section, key, value, (DataDir() + "vcam.ini").c_str()));
  }
  // Writes under kRegistryKey, creating the key if it is absent. Integral values are stored as
  // DWORDs and anything else as a string.
  template <class Value>
  void SetRegistry(const char* name, const Value& value) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, platform::KEY_WRITE,
                                       nullptr, &key, nullptr),
              0);
    // if constexpr drops the other branch at compile time, so a string value never has to convert
    // to the DWORD setter and an integer never reaches the string setter.
    if constexpr (std::is_integral_v<Value>)
      EXPECT_EQ(platform::RegSetDwordValue(key, name, value), 0);
    else
      EXPECT_EQ(platform::RegSetStringValue(key, name, value), 0);
    platform::RegCloseKey(key);
  }
};

// What a start reads: the defaults when nothing is stored, else the ini and registry values.
TEST_F(SettingsTest, StartReadsTheIniAndTheRegistryOverTheDefaults) {
  struct Expected {
    int skin, hd, width, height, updated, minimize, defloc;
    const char* version;
  };
  // Besides the varying fields, every load must leave the engine not ready and report the
  // fixture's program and data folders. It must also have created the data folder and start with
  // empty exclusion and update lists.
  auto check = [&](const Expected& e) {
    AppSettings s = Load();
    EXPECT_EQ(s.skin, e.skin);
    EXPECT_EQ(s.hdOutput, e.hd);
    EXPECT_EQ(s.output.outputWidth, e.width);
    EXPECT_EQ(s.output.outputHeight, e.height);
    EXPECT_EQ(s.outputUpdated, e.updated);
    EXPECT_EQ(s.minimizeOnClose, e.minimize);
    EXPECT_EQ(s.defaultLocation, e.defloc);
    EXPECT_EQ(s.version, e.version);
    EXPECT_EQ(s.engineReady, 0);
    EXPECT_EQ(s.programDir, ProgramDir());
    EXPECT_EQ(s.dataDir, DataDir());
    EXPECT_TRUE(platform::DirectoryExists(DataDir()));  // created at start
    EXPECT_TRUE(s.excluded.empty());
    EXPECT_TRUE(s.updateInfo.empty());
  };
  {
    SCOPED_TRACE("nothing stored: black skin, 640 x 480, close hides, no size reset");
    check({1, 1, 640, 480, 0, 1, 1, "1.0.0.1"});
  }
  // Only HD is stored, not a size. The expected 320 x 240 comes from HD = 0, just as the default
  // HD = 1 gave 640 x 480.
  WriteIni("Output", "HD", "0");
  WriteIni("Output", "update", "1");
  WriteIni("base", "exit", "1");
  WriteIni("base", "defloc", "0");
  // 0u is integral, so Skin is stored as a DWORD, while the version goes in as a string.
  SetRegistry("Skin", 0u);
  SetRegistry("version", "2.3.4.5");
  {
    SCOPED_TRACE("everything stored");
    check({0, 0, 320, 240, 1, 0, 0, "2.3.4.5"});
  }
}

TEST_F(SettingsTest, ProgramFolderGetsItsSlashAndTheDefaultLoaderUsesTheRunningProgram) {
  // A folder given without a trailing slash gets one appended.
  EXPECT_EQ(LoadSettings("/opt/suite").programDir, "/opt/suite/");
  EXPECT_EQ(LoadSettings().programDir, platform::ProgramFolder());
}

TEST(ExcludedCamera, NameAndKeywordRules) {
  AppSettings s;
  s.output.virtualCameraName = "Orvane Cam";
  // The empty string is an entry of its own, and the webcam case below shows that it matches
  // nothing.
  s.excluded = {"lanmaoer", "virtual", "9158", ""};
  struct Case {
    const char* name;
    int excluded;
  };
  const Case cases[] = {
      {"Orvane Cam", 1},                   // its own camera, whole name
      {"orvane cam", 0},                   // the name comparison keeps case
      {"Orvane Cam 2", 0},                 // and needs the whole name
      {"USB VIRTUAL Camera", 1},           // keywords ignore case
      {"My 9158 capture", 1},
      {"LanMaoEr device", 1},
      {"Integrated Webcam", 0},            // an empty keyword matches nothing
      {"", 0},
  };
  // IsExcludedCamera returns an int, 1 or 0, which is compared directly.
  for (const Case& c : cases) EXPECT_EQ(IsExcludedCamera(s, c.name), c.excluded) << c.name;
  // The list is used as it stands at the time of the call.
  s.excluded.push_back("webcam");
  EXPECT_EQ(IsExcludedCamera(s, "Integrated Webcam"), 1);
  // Without a virtual camera name only keywords count.
  s.output.virtualCameraName.clear();
  EXPECT_EQ(IsExcludedCamera(s, ""), 0);
}

// A trailing separator and runs of separators produce no empty pieces. Input made only of
// separators, or empty input, gives an empty vector.
TEST(Keywords, SplitSkipsRunsAndEmptyPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"lanmaoer;jiaosoft;jiaocap;maocap;guagua;virtual;9158;",
       {"lanmaoer", "jiaosoft", "jiaocap", "maocap", "guagua", "virtual", "9158"}},
      {";;;alpha;;;;beta;;", {"alpha", "beta"}},
      {"", {}},
      {";;;", {}},
      {"one", {"one"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitKeywords(c.text), c.pieces) << c.text;
}

TEST_F(SettingsTest, WorksFoldersAreCreatedWhenMissing) {
  AppSettings s = Load();
  // Load alone does not make the works folder. Each folder accessor creates its folder on demand
  // and returns it with a trailing slash.
  EXPECT_FALSE(platform::DirectoryExists(DataDir() + "works"));
  EXPECT_EQ(PhotosFolder(s), DataDir() + "works/photos/");
  EXPECT_TRUE(platform::DirectoryExists(DataDir() + "works/photos"));
  EXPECT_EQ(MediasFolder(s), DataDir() + "works/medias/");
  EXPECT_TRUE(platform::DirectoryExists(DataDir() + "works/medias"));
  EXPECT_EQ(SongsFolder(s), DataDir() + "Download/songs/");
  EXPECT_TRUE(platform::DirectoryExists(DataDir() + "Download/songs"));
  // A relative stored name is joined to the base folder; an absolute one is returned unchanged.
  EXPECT_EQ(ResolveStoredPath("/m/", "a.wmv"), "/m/a.wmv");
  EXPECT_EQ(ResolveStoredPath("/m/", "/x/a.wmv"), "/x/a.wmv");
}

TEST_F(SettingsTest, SkinIsWrittenToTheRegistry) {
  AppSettings s = Load();
  // SetSkin updates both the struct and the registry. The fresh Load afterwards shows the value
  // was stored.
  ASSERT_TRUE(SetSkin(s, 0));
  EXPECT_EQ(s.skin, 0);
  EXPECT_EQ(Load().skin, 0);
  ASSERT_TRUE(SetSkin(s, 1));
  EXPECT_EQ(Load().skin, 1);
}

TEST_F(SettingsTest, StartWithSessionWritesAndRemovesTheAutostartEntry) {
  // The entry sits under the private AppData folder, so only this test's folder is written.
  const std::string entry = Dir() + "/appdata/autostart/suite-run-Lumaview.desktop";
  EXPECT_FALSE(IsStartWithSession());
  ASSERT_TRUE(SetStartWithSession(true, "/opt/suite/Lumaview"));
  EXPECT_TRUE(IsStartWithSession());
  std::string text;
  ASSERT_TRUE(platform::ReadFileBytes(entry, text));
  // The program path is written in quotes on the Exec line.
  EXPECT_NE(text.find("Exec=\"/opt/suite/Lumaview\""), std::string::npos) << text;
  ASSERT_TRUE(SetStartWithSession(false, ""));
  EXPECT_FALSE(IsStartWithSession());
  EXPECT_FALSE(platform::FileExists(entry));
  EXPECT_TRUE(SetStartWithSession(false, ""));  // removing what is not there is fine
}

}  // namespace
}  // namespace lumaview
