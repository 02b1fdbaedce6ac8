/*
 * Checks Tallyman's value collection, URL building and sending against a temporary registry. A
 * fake HTTP service and a silent socket, both on loopback, stand in for the usage service. Each
 * TallymanTest writes the settings into the user hive, points SUITE_USAGE_URL at a server, and
 * runs the built Tallyman as a child process or loads the engine, which runs it. SetUp and
 * TearDown clear the variable, so no address leaks from one test into the next.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/system.h"
#include "platform/registry/tests/temp_registry.h"
#include "testing/ChildProcess.h"
#include "testing/HelperBesideTest.h"
#include "testing/LoadedCore.h"
#include "tools/tallyman/UsageReport.h"

using platform::testing_support::TempRegistryTest;
using testing_support::ChildProcess;

namespace {

// The header line of the hive text; Settings puts it before the value lines so they land under the
// settings key.
constexpr char kKeyLine[] = "[Software\\OrvaneVCamera]\n";

// The usage service on a free loopback port: records each request line it gets and answers 200.
class FakeUsageService {
 public:
  FakeUsageService() {
    // The ".*" pattern matches every path, so any GET the program sends is recorded, whatever its
    // target.
    m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_lines.push_back(req.method + " " + req.target + " " + req.version);
      res.set_content("ok", "text/plain");
    });
    // Bound and listening from here on: connections wait in the backlog until the loop runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so Url() is valid as soon as the constructor
    // returns.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~FakeUsageService() {
    // stop makes listen_after_bind return; without it, join would block forever.
    m_server.stop();
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // Returns a copy under the lock, because the handler appends from the server's thread.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

std::string TallymanPath() { return std::string(SUITE_BIN_DIR) + "/Tallyman"; }

class TallymanTest : public TempRegistryTest {
 protected:
  void SetUp() override {
    TempRegistryTest::SetUp();
    // A proxy from the environment must not stand between the program and the local service.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // Without this, an address left in the environment would override the settings-key address
    // these tests write.
    unsetenv("SUITE_USAGE_URL");
  }
  void TearDown() override {
    unsetenv("SUITE_USAGE_URL");
    TempRegistryTest::TearDown();
  }
  // Rewrites the whole user hive, so nothing from an earlier case stays behind.
  void Settings(const std::string& values) { WriteText(UserHive(), std::string(kKeyLine) + values); }
  int RunTallyman(const std::vector<std::string>& args) {
    ChildProcess child(TallymanPath(), args);
    // Wait gives the exit status, which keeps only the low 8 bits, so main's -1 appears as 255.
    return child.Wait(10000);
  }
};

}  // namespace

TEST_F(TallymanTest, ValuesFromTheSettingsWithTheirFallbacks) {
  struct Case {
    const char* label;
    std::string hive;  // the key's values; nullptr-like "-" = no key at all
    const char* version;
    const char* tag;
    const char* src;
  } cases[] = {
      {"all set", "\"Version\"=\"1.0.0.1\"\n\"Skin\"=dword:00000001\n\"Source\"=\"web\"\n", "1.0.0.1", "black", "web"},
      {"Skin 0 is blue", "\"Skin\"=dword:00000000\n", "", "blue", ""},
      {"any other Skin is blue", "\"Skin\"=dword:00000007\n", "", "blue", ""},
      {"Skin as text is no Skin", "\"Skin\"=\"1\"\n", "", "", ""},
      {"30-character version", "\"Version\"=\"" + std::string(30, '9') + "\"\n", "1.0.0.0", "", ""},
      {"23 characters are kept", "\"Version\"=\"" + std::string(23, '9') + "\"\n\"Source\"=\"" + std::string(23, 's') + "\"\n",
       "99999999999999999999999", "", "sssssssssssssssssssssss"},
      {"24-character source", "\"Source\"=\"" + std::string(24, 's') + "\"\n", "", "", "web"},
      {"no values", "", "", "", ""},
      {"no key", "-", "", "", ""},
  };
  for (const Case& c : cases) {
    // "-" writes an empty hive, so the settings key itself is absent.
    if (c.hive == "-") {
      WriteText(UserHive(), "");
    } else {
      Settings(c.hive);
    }
    const UsageValues v = CollectUsageValues("run");
    EXPECT_EQ(v.act, "run") << c.label;
    EXPECT_EQ(v.version, c.version) << c.label;
    EXPECT_EQ(v.tag, c.tag) << c.label;
    EXPECT_EQ(v.src, c.src) << c.label;
    // The address is compared with the same call the code uses, so the test holds on any machine.
    EXPECT_EQ(v.mac, platform::FirstMacAddress(platform::ListIpv4Adapters())) << c.label;
  }
}

TEST(UsageUrl, EveryValueIsEscapedAndTheLengthLimitHolds) {
  const std::string base = "http://127.0.0.1:8080";
  UsageValues v{"run", "02-FC-00-00-00-01", "1.0&tag=black#x", "b lue", "直播"};
  // 直播 is D6 B1 B2 A5 in the ANSI code page the service has always received.
  EXPECT_EQ(BuildUsageUrl(base, v).value_or("none"),
            "http://127.0.0.1:8080/api/camera.php?act=run&mac=02-FC-00-00-00-01&version=1.0%26tag%3Dblack%23x"
            "&tag=b%20lue&src=%D6%B1%B2%A5");

  // The limit counts the escaped URL.
  UsageValues fits{"", "", "", "", ""};
  // With every value empty, the URL is 65 characters long (21 for the base, 20 for
  // "/api/camera.php?act=", then 5 + 9 + 5 + 5 for the other keys). That leaves act 190 'a's to
  // reach 255 exactly.
  const std::size_t bare = BuildUsageUrl(base, fits)->size();
  fits.act = std::string(kMaxUsageUrlLength - bare, 'a');
  EXPECT_EQ(BuildUsageUrl(base, fits)->size(), kMaxUsageUrlLength);
  fits.act.pop_back();
  // Trading the last 'a' for a space adds two characters, giving 257, which is over the limit.
  fits.act += " ";  // one character, three once escaped
  EXPECT_FALSE(BuildUsageUrl(base, fits));

  const UsageValues run{"run", "", "", "", ""};
  for (const char* bad : {"file:///etc", "127.0.0.1:8080", "gopher://127.0.0.1", ""})
    EXPECT_FALSE(BuildUsageUrl(bad, run)) << bad;
  EXPECT_TRUE(BuildUsageUrl("HTTPS://127.0.0.1", run));
}

TEST_F(TallymanTest, SendsTheExactRequestLine) {
  FakeUsageService service;
  Settings("\"Version\"=\"2.0 beta&x\"\n\"Skin\"=dword:00000001\n\"Source\"=\"web\"\n");
  // The trailing "/" is stripped, so the target below starts with "/api" and not "//api".
  setenv("SUITE_USAGE_URL", (service.Url() + "/").c_str(), 1);
  EXPECT_EQ(RunTallyman({"run"}), 0);
  const std::string mac = platform::FirstMacAddress(platform::ListIpv4Adapters());
  // The space and the '&' in the version reach the service escaped, as %20 and %26.
  EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /api/camera.php?act=run&mac=" + mac +
                                                       "&version=2.0%20beta%26x&tag=black&src=web HTTP/1.1"}));
}

TEST_F(TallymanTest, TheAddressMayComeFromTheSettings) {
  FakeUsageService service;
  Settings("\"UsageUrl\"=\"" + service.Url() + "\"\n");
  EXPECT_EQ(RunTallyman({"quit"}), 0);
  ASSERT_EQ(service.Lines().size(), 1u);
  EXPECT_EQ(service.Lines()[0].rfind("GET /api/camera.php?act=quit&mac=", 0), 0u) << service.Lines()[0];
  // Absent values stay empty rather than taking a fallback, so the three keys are followed by
  // nothing.
  EXPECT_NE(service.Lines()[0].find("&version=&tag=&src= HTTP/1.1"), std::string::npos) << service.Lines()[0];
}

TEST_F(TallymanTest, NothingIsSentWithoutAnArgumentOrWithATooLongAddress) {
  FakeUsageService service;
  setenv("SUITE_USAGE_URL", service.Url().c_str(), 1);
  EXPECT_EQ(RunTallyman({}), 255);  // -1
  // The 200-character path pushes the URL past kMaxUsageUrlLength. main still returns 0, but the
  // service records no request.
  setenv("SUITE_USAGE_URL", (service.Url() + "/" + std::string(200, 'p')).c_str(), 1);
  EXPECT_EQ(RunTallyman({"run"}), 0);
  EXPECT_TRUE(service.Lines().empty());
  // No service at all: still attempted and done.
  setenv("SUITE_USAGE_URL", "http://127.0.0.1:9", 1);
  // main ignores SendUsageRequest's result, so the exit code is 0 even when the exchange fails.
  EXPECT_EQ(RunTallyman({"run"}), 0);
}

TEST_F(TallymanTest, AServiceThatNeverAnswersDoesNotHoldTheProgram) {
  // Takes the connection and never reads or answers.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  setenv("SUITE_USAGE_URL", ("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str(), 1);

  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(TallymanPath(), {"run"});
  // This allows the time-out plus 3 seconds for process start and shutdown.
  EXPECT_EQ(child.Wait(kUsageTimeoutMs + 3000), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The 200 ms of slack covers timer granularity between the child's clock and this one.
  EXPECT_GE(took.count(), kUsageTimeoutMs - 200);  // it did wait for the answer, up to its time-out
  close(listener);
}

TEST_F(TallymanTest, TheEngineReportsItsStartAndItsEnd) {
  FakeUsageService service;
  Settings("\"Version\"=\"1.0.0.1\"\n\"Skin\"=dword:00000000\n\"Source\"=\"web\"\n");
  setenv("SUITE_USAGE_URL", service.Url().c_str(), 1);
  testing_support::HelperBesideTest tallyman("Tallyman");
  ASSERT_TRUE(tallyman.Ok());
  testing_support::LoadedCore core;
  ASSERT_TRUE(core);
  // Loading the engine starts Tallyman with "run", and Release starts it with "quit". Each runs on
  // its own, so the test waits for each line to arrive.
  EXPECT_TRUE(testing_support::WaitFor([&] { return service.Lines().size() == 1; }, 10000));
  core.Release();
  EXPECT_TRUE(testing_support::WaitFor([&] { return service.Lines().size() == 2; }, 10000));
  const std::string query = "&mac=" + platform::FirstMacAddress(platform::ListIpv4Adapters()) +
                            "&version=1.0.0.1&tag=blue&src=web HTTP/1.1";
  // Skin 0 reports "blue", and both events carry the same settings.
  EXPECT_EQ(service.Lines(), (std::vector<std::string>{"GET /api/camera.php?act=run" + query,
                                                       "GET /api/camera.php?act=quit" + query}));
}
