/*
 * Tests the config download path. ParseConfigXml is checked on good, hostile and oversized
 * documents, and ApplyConfig on merging keywords and taking the update text. CConfigDownload is
 * run against a local HTTP server whose handler can be delayed, made to answer 404 or given
 * another body. The download's result must reach a recording window as a message and be handed out
 * once. Further tests cover where the service address comes from and the version check that starts
 * the updater.
 */
#include "app/lumaview/ConfigFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/lumaview/tests/LumaviewTestSupport.h"
#include "outside/fetchery/Fetchery.h"
#include "platform/registry/registry.h"
#include "testing/LocalHttpServer.h"
#include "testing/RecordingWindow.h"

namespace lumaview {
namespace {

using testing_support::LumaviewTest;

// A message id of the test's own, passed to Start and looked for in the recording window.
constexpr platform::UINT kConfigMessage = platform::WM_APP + 24;

TEST(ConfigXmlParse, KeywordsAndUpdate) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> excluded;
    bool hasUpdate;
    const char* update;
  };
  const Case cases[] = {
      {"two keywords in runs of semicolons", "<config><exclude>;;cam one;;;;cam two;;</exclude></config>",
       {"cam one", "cam two"}, false, ""},
      {"update without exclude", "<config><update>version=2.0.0.0;manifest=http://127.0.0.1/m.xml</update></config>",
       {}, true, "version=2.0.0.0;manifest=http://127.0.0.1/m.xml"},
      {"update before exclude", "<?xml version=\"1.0\"?><config><update>u</update><exclude>k</exclude></config>",
       {"k"}, true, "u"},
      {"empty config", "<config/>", {}, false, ""},
      {"entities decoded", "<config><exclude>a&amp;b</exclude></config>", {"a&b"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigXml parsed;
    std::string error;
    ASSERT_TRUE(ParseConfigXml(c.text, parsed, &error)) << error;
    EXPECT_EQ(parsed.excluded, c.excluded);
    EXPECT_EQ(parsed.hasUpdate, c.hasUpdate);
    EXPECT_EQ(parsed.updateInfo, c.update);
  }
}

TEST(ConfigXmlParse, BadDocumentsAreRefusedWithAReason) {
  std::string deep;
  // 5000 open tags with no closing ones.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  // The exclude text alone is kMaxConfigBytes long, so the whole document is over the limit.
  std::string huge = "<config><exclude>" + std::string(kMaxConfigBytes, 'k') + "</exclude></config>";
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not xml", "this is not xml"},
      {"unclosed", "<config><exclude>a;b"},
      {"wrong root", "<settings><exclude>a</exclude></settings>"},
      {"deeply nested", "<config>" + deep},
      {"too large", huge},
      {"binary", std::string("\0\x01\xff<config>", 11)},
  };
  for (const auto& [name, text] : cases) {
    ConfigXml parsed;
    // A refused document must leave the output untouched, which this sentinel checks.
    parsed.excluded = {"untouched"};
    std::string error;
    EXPECT_FALSE(ParseConfigXml(text, parsed, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    EXPECT_EQ(parsed.excluded, std::vector<std::string>{"untouched"}) << name;
  }
}

TEST(ConfigXmlParse, KeywordsAreBoundedInCountAndLength) {
  // One keyword one byte over kMaxKeywordBytes, then kMaxConfigKeywords plus 10 short keywords
  // "k0", "k1" and so on.
  std::string text = "<config><exclude>" + std::string(kMaxKeywordBytes + 1, 'x') + ";";
  for (std::size_t i = 0; i < kMaxConfigKeywords + 10; ++i) text += "k" + std::to_string(i) + ";";
  text += "</exclude></config>";
  ConfigXml parsed;
  // A null error pointer is accepted.
  ASSERT_TRUE(ParseConfigXml(text, parsed, nullptr));
  ASSERT_EQ(parsed.excluded.size(), kMaxConfigKeywords);
  EXPECT_EQ(parsed.excluded.front(), "k0");  // the over-long one is dropped, not cut
}

TEST(ConfigXmlApply, AppendsNewKeywordsAndTakesTheUpdate) {
  AppSettings s;
  s.excluded = {"virtual"};
  ConfigXml config;
  // "VIRTUAL" matches the stored "virtual" regardless of case, so only "newcam" is appended.
  config.excluded = {"VIRTUAL", "newcam"};
  ApplyConfig(s, config);
  EXPECT_EQ(s.excluded, (std::vector<std::string>{"virtual", "newcam"}));
  // Without hasUpdate, the update text is not taken.
  EXPECT_TRUE(s.updateInfo.empty());
  config.hasUpdate = true;
  config.updateInfo = "version=1.0.0.2";
  ApplyConfig(s, config);
  EXPECT_EQ(s.updateInfo, "version=1.0.0.2");
  // "newcam" matches inside the camera name "NewCam HD" regardless of case.
  EXPECT_EQ(IsExcludedCamera(s, "NewCam HD"), 1);
}

class ConfigDownloadTest : public LumaviewTest {
 protected:
  void SetUp() override {
    LumaviewTest::SetUp();
    http.server.Get("/config/main.xml", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      // The handler runs on the server's thread, which is why the flags it reads and the counter
      // it writes are atomics.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
      if (missing) {
        res.status = 404;
        return;
      }
      res.set_content(body, "text/xml");
    });
    ASSERT_TRUE(http.Start());
    settings = Load();
  }
  void TearDown() override {
    FetcheryDestroy();  // its threads may spawn programs, which read the environment
    unsetenv("SUITE_FAKE_PROGRAM_LOG");
    http.Stop();
    LumaviewTest::TearDown();
  }
  std::string Service() const { return "http://127.0.0.1:" + std::to_string(http.Port()); }

  ::testing_support::LocalHttpServer http;
  AppSettings settings;
  std::string body = "<config><exclude>;;cam one;;;cam two;</exclude><update>text</update></config>";
  std::atomic<bool> missing{false};
  std::atomic<int> requests{0};
  std::atomic<int> delayMs{0};
};

TEST_F(ConfigDownloadTest, CompletionReachesTheUiThreadAsAMessage) {
  ::testing_support::RecordingWindow window;
  CConfigDownload download;
  settings.excluded = {"virtual"};
  // The service address ends in "/" here, yet the file is still found, as in the tests that pass
  // it without one.
  ASSERT_TRUE(download.Start(Service() + "/", settings.dataDir, window.Hwnd(), kConfigMessage));
  // No result exists before the completion message has arrived.
  EXPECT_FALSE(download.TakeResult().has_value());
  ASSERT_TRUE(::testing_support::PumpUntil([&] { return !window.MessagesWithId(kConfigMessage).empty(); }, 5000));
  std::optional<ConfigXml> result = download.TakeResult();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(download.TakeResult().has_value());  // handed out once
  ApplyConfig(settings, *result);
  EXPECT_EQ(settings.excluded, (std::vector<std::string>{"virtual", "cam one", "cam two"}));
  EXPECT_EQ(settings.updateInfo, "text");
  std::string onDisk;
  ASSERT_TRUE(platform::ReadFileBytes(settings.dataDir + "config.xml", onDisk));
  // The file written to the data folder holds the downloaded bytes unchanged.
  EXPECT_EQ(onDisk, body);
}

TEST_F(ConfigDownloadTest, FailedOrBrokenDownloadChangesNothing) {
  // Covers both a 404 answer and a 200 answer whose body is not a config document.
  for (bool notFound : {true, false}) {
    SCOPED_TRACE(notFound);
    missing = notFound;
    body = "<html>service page</html>";
    ::testing_support::RecordingWindow window;
    CConfigDownload download;
    const int before = requests;
    ASSERT_TRUE(download.Start(Service(), settings.dataDir, window.Hwnd(), kConfigMessage));
    ASSERT_TRUE(::testing_support::PumpUntil([&] { return requests > before; }, 5000));
    ::testing_support::PumpFor(300);
    EXPECT_TRUE(window.MessagesWithId(kConfigMessage).empty());
    EXPECT_FALSE(download.TakeResult().has_value());
  }
}

TEST_F(ConfigDownloadTest, DownloadCancelledOrOutlivedPostsNothing) {
  // Each answer is held back 300 ms, so the download below is destroyed while its request is still
  // open.
  delayMs = 300;
  ::testing_support::RecordingWindow window;
  {
    CConfigDownload download;
    ASSERT_TRUE(download.Start(Service(), settings.dataDir, window.Hwnd(), kConfigMessage));
    ASSERT_TRUE(::testing_support::PumpUntil([&] { return requests > 0; }, 5000));
  }  // the program ends before the file came
  ::testing_support::PumpFor(600);
  EXPECT_TRUE(window.MessagesWithId(kConfigMessage).empty());
  EXPECT_FALSE(platform::FileExists(settings.dataDir + "config.xml"));

  CConfigDownload download;
  // An empty address and one that is not HTTP are both refused at Start.
  EXPECT_FALSE(download.Start("", settings.dataDir, window.Hwnd(), kConfigMessage));
  EXPECT_FALSE(download.Start("ftp://127.0.0.1", settings.dataDir, window.Hwnd(), kConfigMessage));
}

TEST_F(ConfigDownloadTest, ServiceAddressIsASetting) {
  unsetenv("SUITE_CONFIG_SERVICE");
  // With neither the environment variable nor the registry value set, the address is empty.
  EXPECT_EQ(ConfigServiceAddress(), "");
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, platform::KEY_WRITE,
                                     nullptr, &key, nullptr),
            0);
  ASSERT_EQ(platform::RegSetStringValue(key, "ConfigService", "http://127.0.0.1:1"), 0);
  platform::RegCloseKey(key);
  EXPECT_EQ(ConfigServiceAddress(), "http://127.0.0.1:1");
  // The environment variable takes precedence over the registry value.
  setenv("SUITE_CONFIG_SERVICE", "http://127.0.0.1:2", 1);
  EXPECT_EQ(ConfigServiceAddress(), "http://127.0.0.1:2");
  unsetenv("SUITE_CONFIG_SERVICE");
}

// config.xml with an update element and no exclude: the version check runs and, the version
// being newer, the updater starts.
TEST_F(ConfigDownloadTest, UpdateTextRunsTheVersionCheck) {
  http.server.Get("/update/manifest.xml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<updater/>", "text/xml");
  });
  // The version check fetches the manifest's signature with it (the updater checks it).
  http.server.Get("/update/manifest.xml.sig", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64, 'S'), "application/octet-stream");
  });
  body = "<config><update>version=9.9.9.9;manifest=" + http.Url("/update/manifest.xml") + "</update></config>";
  const std::string log = Dir() + "/updater.log";
  setenv("SUITE_FAKE_PROGRAM_LOG", log.c_str(), 1);
  ASSERT_TRUE(platform::CreateDirectories(ProgramDir()));
  // The fake helper stands in for the updater program and writes its arguments to the log named by
  // SUITE_FAKE_PROGRAM_LOG.
  std::filesystem::copy_file(std::string(SUITE_FAKES_DIR) + "/fake_helper_program", ProgramDir() + "Patchling");
  std::filesystem::create_symlink(std::string(SUITE_BIN_DIR) + "/Verscout.so", ProgramDir() + "Verscout.so");

  EXPECT_FALSE(RunVersionCheck(settings, ProgramDir() + "Lumaview"));  // no update text yet
  ::testing_support::RecordingWindow window;
  CConfigDownload download;
  ASSERT_TRUE(download.Start(Service(), settings.dataDir, window.Hwnd(), kConfigMessage));
  ASSERT_TRUE(::testing_support::PumpUntil([&] { return !window.MessagesWithId(kConfigMessage).empty(); }, 5000));
  // The first call consumes the result and runs the check; the update text has no exclude element,
  // so the keyword list stays empty.
  ASSERT_TRUE(OnConfigDownloaded(settings, download, ProgramDir() + "Lumaview"));
  EXPECT_TRUE(settings.excluded.empty());
  EXPECT_EQ(settings.updateInfo.rfind("version=9.9.9.9;", 0), 0u);
  EXPECT_FALSE(OnConfigDownloaded(settings, download, ProgramDir() + "Lumaview"));  // one result, one check
  std::string recorded;
  // Polls for up to 250 times 20 ms until the log ends in a newline, so the whole line written by
  // the helper is read.
  for (int i = 0; i < 250 && (recorded.empty() || recorded.back() != '\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::ReadFileBytes(log, recorded);
  }
  // The log line starts with the helper's name, the current version and the offered version,
  // separated by tabs.
  EXPECT_EQ(recorded.rfind("Patchling\t1.0.0.1\t9.9.9.9\t", 0), 0u) << recorded;
  EXPECT_NE(recorded.find("\t" + ProgramDir() + "\t" + ProgramDir() + "Lumaview\n"), std::string::npos) << recorded;
}

}  // namespace
}  // namespace lumaview
