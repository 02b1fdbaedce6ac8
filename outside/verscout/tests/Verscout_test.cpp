/*
 * Tests CheckNewestVersion through the built Verscout.so, loaded at run time, against a local HTTP
 * server that serves the manifest and its signature. SetUp points the registry, the app-data
 * folder and the program log at a fresh temporary folder through environment variables. It also
 * copies fake_helper_program in as the updater, which writes its name and arguments to that log as
 * one tab-separated, newline-ended line. Each test calls the function, then waits for or polls the
 * log to see whether the updater ran and with what. TearDown shuts the download library down
 * before the environment and folder go away.
 */
#include "outside/verscout/Verscout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "testing/LocalHttpServer.h"

namespace {

using namespace std::chrono_literals;
using CheckFn = int (*)(const char*, const char*, const char*);

// Served as the manifest and compared byte for byte with the downloaded file.
const char kManifest[] = "<updater><files type=\"zip\" server=\"http://127.0.0.1/\" version=\"1.2.0.0\">"
                         "<file url=\"pkg.zip\"/></files></updater>";

// Only its bytes are compared; nothing here checks it as a signature.
const std::string kSignature(64, 's');

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits on tabs; a trailing tab yields no empty last field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, '\t')) out.push_back(field);
  return out;
}

class VerscoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place and creates the folder, so every test gets its own
    // registry, log and program folder.
    std::string tmpl = ::testing::TempDir() + "verscout-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    setenv("SUITE_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
    setenv("SUITE_APPDATA", (m_dir + "/appdata").c_str(), 1);
    setenv("SUITE_FAKE_PROGRAM_LOG", Log().c_str(), 1);
    // The stand-in updater records its arguments.
    ASSERT_TRUE(platform::CreateDirectories(ProgramDir()));
    // The library looks the updater up as the program folder plus "Patchling", so the copy must
    // carry that name.
    std::filesystem::copy_file(std::string(SUITE_FAKES_DIR) + "/fake_helper_program", ProgramDir() + "Patchling");
    platform::ModuleHandle module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Verscout.so");
    ASSERT_NE(module, nullptr);
    // The function is fetched by its exported C name, which the extern "C" declaration keeps
    // unmangled.
    check = reinterpret_cast<CheckFn>(platform::GetProcAddress(module, "CheckNewestVersion"));
    ASSERT_NE(check, nullptr);
    // Counts requests and can hold its reply for delayMs, which the first test uses to show the
    // call does not wait for the download.
    http.server.Get("/manifest.xml", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
      res.set_content(kManifest, "text/xml");
    });
    // Only /manifest.xml gets a signature route; any other manifest address has none.
    http.server.Get("/manifest.xml.sig", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kSignature, "application/octet-stream");
    });
    ASSERT_TRUE(http.Start());
  }
  void TearDown() override {
    // The download library's threads spawn the updater and read the environment: they end
    // before the environment changes.
    if (platform::ModuleHandle fetchery = platform::GetModuleHandle("Fetchery.so")) {
      if (auto destroy = reinterpret_cast<void (*)()>(platform::GetProcAddress(fetchery, "FetcheryDestroy"))) destroy();
    }
    http.Stop();
    unsetenv("SUITE_REGISTRY_DIR");
    unsetenv("SUITE_APPDATA");
    unsetenv("SUITE_FAKE_PROGRAM_LOG");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  std::string ProgramDir() const { return m_dir + "/program/"; }
  std::string ProgramPath() const { return ProgramDir() + "Lumaview"; }
  std::string Log() const { return m_dir + "/updater.log"; }

  // Writes the same key and value that the library reads as the installed version.
  void SetInstalled(const char* version) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, nullptr, 0,
                                       platform::KEY_WRITE, nullptr, &key, nullptr),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetStringValue(key, "version", version), platform::ERROR_SUCCESS);
    platform::RegCloseKey(key);
  }

  // The fake writes one line ending in '\n', so a trailing newline marks a complete log. On
  // timeout, whatever is there, perhaps nothing, is returned.
  std::string WaitForLog(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      std::string text = ReadAll(Log());
      if (!text.empty() && text.back() == '\n') return text;
      std::this_thread::sleep_for(20ms);
    }
    return ReadAll(Log());
  }

  CheckFn check = nullptr;
  testing_support::LocalHttpServer http;
  // Written by the server's threads and read by the test thread, hence atomic.
  std::atomic<int> requests{0};
  std::atomic<int> delayMs{0};

 private:
  std::string m_dir;
};

TEST_F(VerscoutTest, NewerVersionStartsTheUpdaterWithItsFiveArguments) {
  delayMs = 400;  // a slow service must not hold up the caller
  // Blanks around keys and values and the unknown extra key must all be tolerated.
  const std::string text = " version = 1.2.0.0 ; manifest=" + http.Url("/manifest.xml") + ";extra=1";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(check(text.c_str(), ProgramPath().c_str(), ProgramDir().c_str()), 1);
  // The reply is held for 400 ms, so returning within 200 ms shows the call only queued the
  // download.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);

  const std::string log = WaitForLog(5s);
  ASSERT_FALSE(log.empty()) << "the updater was not started";
  // Drops the closing '\n' before splitting; the six fields are the program name followed by the
  // five arguments.
  auto fields = SplitTabs(log.substr(0, log.size() - 1));
  ASSERT_EQ(fields.size(), 6u) << log;
  EXPECT_EQ(fields[0], "Patchling");
  EXPECT_EQ(fields[1], "1.0.0.1");  // nothing in the registry: the first release
  EXPECT_EQ(fields[2], "1.2.0.0");
  EXPECT_EQ(platform::FileNameOf(fields[3]), "manifest.xml");
  EXPECT_EQ(ReadAll(fields[3]), kManifest);
  EXPECT_EQ(ReadAll(fields[3] + ".sig"), kSignature);  // beside it, for the updater to check
  struct stat st {};
  ASSERT_EQ(stat(platform::FolderOf(fields[3]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // nobody else can swap the manifest
  EXPECT_EQ(fields[4], ProgramDir());
  EXPECT_EQ(fields[5], ProgramPath());
  // Both downloads succeeded, so the library leaves the folder to the updater and the test removes
  // it.
  std::filesystem::remove_all(platform::FolderOf(fields[3]));
}

TEST_F(VerscoutTest, NothingHappensWhenUpToDateOrTheTextIsIncomplete) {
  SetInstalled("1.2.0.0");
  const std::string manifest = "manifest=" + http.Url("/manifest.xml");
  // Cases: an equal version, an older one (1010999 against 1020000), three pieces (0), non-digits
  // (-1), no manifest, an empty text, only separators, and no version (an empty piece, so -1).
  for (const std::string& text : {"version=1.2.0.0;" + manifest, "version=1.1.9.99;" + manifest,
                                  "version=1.3.0;" + manifest, "version=abc;" + manifest, std::string("version=1.3.0.0"),
                                  std::string(), std::string(";;;"), manifest}) {
    EXPECT_EQ(check(text.c_str(), ProgramPath().c_str(), ProgramDir().c_str()), 0) << text;
  }
  EXPECT_EQ(check(nullptr, ProgramPath().c_str(), ProgramDir().c_str()), 0);
  // Newer than what is installed, but not an address the downloader may use.
  EXPECT_EQ(check("version=1.3.0.0;manifest=file:///etc/hostname", ProgramPath().c_str(), ProgramDir().c_str()), 0);
  // Gives any wrongly queued download time to reach the server before the request count is
  // checked.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(ReadAll(Log()), "");
}

TEST_F(VerscoutTest, AManifestWithoutItsSignatureStartsNoUpdater) {
  // No .sig route exists for this address, so the signature download fails while the manifest
  // arrives.
  http.server.Get("/unsigned.xml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kManifest, "text/xml");
  });
  const std::string text = "version=9.0.0.0;manifest=" + http.Url("/unsigned.xml");
  // 1, because both tasks were queued; the failure shows only in that nothing is started.
  EXPECT_EQ(check(text.c_str(), ProgramPath().c_str(), ProgramDir().c_str()), 1);
  // Waits past both downloads before checking that the log stays empty.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ReadAll(Log()), "");
}

TEST_F(VerscoutTest, MissingManifestStartsNoUpdater) {
  // Neither the manifest nor its signature is served, so both downloads fail and the last callback
  // removes the folder.
  const std::string text = "version=9.0.0.0;manifest=" + http.Url("/missing.xml");
  EXPECT_EQ(check(text.c_str(), ProgramPath().c_str(), ProgramDir().c_str()), 1);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ReadAll(Log()), "");
}

}  // namespace
