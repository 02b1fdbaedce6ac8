// The reporter as a program: started as the crash handler starts it, against a local upload
// service (cpp-httplib on 127.0.0.1), its dialog answered with real clicks on a private X server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/base/paths.h"
#include "platform/ipc/instance_lock.h"
#include "testing/ChildProcess.h"
#include "testing/XDesktop.h"
#include "tools/crashpost/Crashpost.h"
#include "tools/crashpost/ReportUpload.h"
#include "tools/crashpost/tests/CrashpostTestSupport.h"

namespace fs = std::filesystem;
using crashpost_test::WriteText;
using testing_support::ChildProcess;
using testing_support::ReadFileText;
using testing_support::WaitFor;

namespace {

const std::string kCrashpost = std::string(SUITE_BIN_DIR) + "/Crashpost";

// How the user answers a dialog: one of its buttons, or a key (Return takes the main button,
// Escape closes without sending).
enum class Button { kSend, kCancel, kClose, kReturnKey, kEscapeKey };

// Waits for the report dialog and clicks one of its buttons, as a user does; false when no
// dialog came up within a few seconds. With `screenshot` the dialog is saved as that artefact
// first.
bool Click(Button button, const std::string& screenshot = {}) {
  const std::vector<std::string> find = {"10", "xdotool", "search", "--sync", "--onlyvisible", "--name", "Orvane"};
  testing_support::ChildProcess wait("timeout", find, "/dev/null");
  if (wait.Wait(15000) != 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted and ready for input
  const int x = button == Button::kSend ? 218 : 322, y = 230;
  if (!screenshot.empty()) {
    // The dialog stands in the middle of the screen; the button about to be clicked shows its
    // colour there (the accent for the main button, white for the other).
    const testing_support::Screenshot shot = testing_support::TakeScreenshot(screenshot);
    const int left = (shot.width - 380) / 2, top = (shot.height - 270) / 2;
    const platform::COLORREF expected =
        button == Button::kCancel ? platform::RGB(0xFF, 0xFF, 0xFF) : platform::RGB(0x2F, 0x6F, 0xEB);
    EXPECT_TRUE(testing_support::NearColor(shot.At(left + x - 30, top + y - 10), expected, 24))
        << screenshot << ": the button is not where it is clicked";
    EXPECT_TRUE(testing_support::NearColor(shot.At(left + 4, top + 4), platform::RGB(0xF6, 0xF8, 0xFB)))
        << screenshot << ": no dialog in the middle of the screen";
  }
  std::vector<std::string> click = find;
  if (button == Button::kReturnKey || button == Button::kEscapeKey) {
    // Focus the dialog, then type on the keyboard (not an event sent to the window, which is
    // gone before the key comes up).
    click.push_back("windowfocus");
    testing_support::ChildProcess focus("timeout", click, "/dev/null");
    if (focus.Wait(15000) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    click = {"10", "xdotool", "key", button == Button::kReturnKey ? "Return" : "Escape"};
  } else {
    for (const std::string& a : {std::string("mousemove"), std::string("--window"), std::string("%1"), std::to_string(x),
                                 std::to_string(y), std::string("click"), std::string("1")})
      click.push_back(a);
  }
  testing_support::ChildProcess clicker("timeout", click, "/dev/null");
  const bool clicked = clicker.Wait(15000) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the clicked dialog is gone
  return clicked;
}

// What one POST to the upload service carried.
struct Received {
  std::string path, upfile_name, upfile, version, macaddr, expect_header;
  bool multipart = false;
};

class UploadService {
 public:
  explicit UploadService(int status = 200) {
    m_server.Post("/UploadFiles.php", [this, status](const httplib::Request& req, httplib::Response& res) {
      Received r;
      r.path = req.path;
      r.multipart = req.is_multipart_form_data();
      r.expect_header = req.get_header_value("Expect");
      if (req.has_file("upfile")) {
        r.upfile_name = req.get_file_value("upfile").filename;
        r.upfile = req.get_file_value("upfile").content;
      }
      r.version = req.get_file_value("version").content;
      r.macaddr = req.get_file_value("macaddr").content;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.push_back(r);
      }
      res.status = status;
      res.set_content("ok", "text/plain");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UploadService() {
    m_server.stop();
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/UploadFiles.php"; }
  std::vector<Received> ReceivedSoFar() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
  }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<Received> m_received;
};

// A service that takes the upload and then trickles its answer, a byte every 100 ms for half a
// minute: never slow enough to count as stalled.
class TricklingService {
 public:
  TricklingService() {
    m_server.Post("/UploadFiles.php", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 300 && !m_stopping; ++i) {
          if (!sink.write(".", 1)) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sink.done();
        return true;
      });
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TricklingService() {
    m_stopping = true;
    m_server.stop();
    m_thread.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/UploadFiles.php"; }

 private:
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
};

class CrashpostTest : public crashpost_test::IsolatedTest {
 protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    WriteText(m_data + "/Dmps/20260101080000000.dmp", "first dump");
    WriteText(m_data + "/Dmps/20260102080000000.dmp", "second dump");
    WriteText(m_data + "/Logs/Lumaview20260102.log", "log line\n");
  }

  // Runs the reporter and answers its dialogs with `clicks`, in order.
  int Run(const std::vector<std::string>& args, const std::string& cwd = {}, const std::vector<Button>& clicks = {},
          const std::string& screenshot = {}) {
    platform::ChildProcess child;
    platform::ChildOptions options;
    options.working_dir = cwd;
    options.stderr_path = m_dir + "/crashpost.err";
    EXPECT_TRUE(child.Start(kCrashpost, args, options));
    for (size_t i = 0; i < clicks.size(); ++i)
      EXPECT_TRUE(Click(clicks[i], i == 0 ? screenshot : (screenshot.empty() ? "" : screenshot + "_result")))
          << "no dialog for click " << i;
    platform::ChildStatus status = child.Wait(60000);
    if (status.state != platform::ChildState::Exited) {
      child.Kill();
      return -1;
    }
    return status.exit_code;
  }
  std::string Archive() const { return m_data + "/Dmps/20260102080000000.dmp.zip"; }
  std::string OwnLog() const {
    std::string text;
    for (const std::string& name : platform::ListDirectory(m_dir + "/appdata/Crashpost/Logs"))
      text += ReadFileText(m_dir + "/appdata/Crashpost/Logs/" + name);
    return text;
  }
};

TEST_F(CrashpostTest, SendsTheArchiveWithVersionAndMacAddressWhenTheUserAgrees) {
  REQUIRE_DESKTOP();
  UploadService service;
  EXPECT_EQ(Run({service.Url(), m_data, "1.2.3.4"}, {}, {Button::kSend, Button::kClose}, "crashpost_dialog"),
            crashpost::kExitSent)
      << ReadFileText(m_dir + "/crashpost.err");
  std::vector<Received> got = service.ReceivedSoFar();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].multipart);
  EXPECT_EQ(got[0].expect_header, "");
  EXPECT_EQ(got[0].upfile_name, "20260102080000000.dmp.zip");
  EXPECT_EQ(got[0].upfile, ReadFileText(Archive()));
  EXPECT_EQ(got[0].version, "1.2.3.4");
  EXPECT_TRUE(std::regex_match(got[0].macaddr, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << got[0].macaddr;
}

TEST_F(CrashpostTest, KeepsTheReportWhenTheUserDeclines) {
  REQUIRE_DESKTOP();
  UploadService service;
  EXPECT_EQ(Run({service.Url(), m_data, "1.2.3.4"}, {}, {Button::kCancel}, "crashpost_declined"),
            crashpost::kExitDeclined);
  EXPECT_TRUE(service.ReceivedSoFar().empty());
  EXPECT_TRUE(fs::exists(Archive()));
  EXPECT_TRUE(fs::exists(m_data + "/SystemInfo.txt"));
}

TEST_F(CrashpostTest, AnswersFromTheKeyboard) {
  REQUIRE_DESKTOP();
  UploadService service;
  EXPECT_EQ(Run({service.Url(), m_data, "1.2.3.4"}, {}, {Button::kEscapeKey}), crashpost::kExitDeclined);
  EXPECT_TRUE(service.ReceivedSoFar().empty());
  EXPECT_EQ(Run({service.Url(), m_data, "1.2.3.4"}, {}, {Button::kReturnKey, Button::kEscapeKey}),
            crashpost::kExitSent);
  EXPECT_EQ(service.ReceivedSoFar().size(), 1u);
}

struct FailureCase {
  const char* name;
  int status;       // what the service answers; 0: no service listens
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CrashpostUploadFailure : public CrashpostTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CrashpostUploadFailure, IsLoggedAndToldToTheUser) {
  REQUIRE_DESKTOP();
  std::string url;
  std::unique_ptr<UploadService> service;
  if (GetParam().status) {
    service = std::make_unique<UploadService>(GetParam().status);
    url = service->Url();
  } else {
    UploadService closed;
    url = closed.Url();  // a port nobody listens on once it is gone
  }
  // The second dialog tells the user; it stays until they close it.
  EXPECT_EQ(Run({url, m_data, "1.2.3.4"}, {}, {Button::kSend, Button::kClose},
                std::string("crashpost_not_sent_") + GetParam().name),
            crashpost::kExitNotSent);
  EXPECT_NE(OwnLog().find("not sent to " + url), std::string::npos) << OwnLog();
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashpostUploadFailure,
                         testing::Values(FailureCase{"ServerError", 500}, FailureCase{"NotFound", 404},
                                         FailureCase{"NobodyListens", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashpostTest, RefusesAddressesThatAreNotHttp) {
  REQUIRE_DESKTOP();
  WriteText(m_dir + "/target", "");
  EXPECT_EQ(Run({"file://" + m_dir + "/target", m_data, "1.2.3.4"}, {}, {Button::kSend, Button::kClose}),
            crashpost::kExitNotSent);
  EXPECT_EQ(ReadFileText(m_dir + "/target"), "");
}

TEST_F(CrashpostTest, ASecondReporterExitsAtOnceAndTouchesNothing) {
  REQUIRE_DESKTOP();
  platform::InstanceLock first;
  ASSERT_TRUE(first.TryAcquire(crashpost::kInstanceName));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"http://127.0.0.1:9/UploadFiles.php", m_data, "1.2.3.4"}), crashpost::kExitAlreadyRunning);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(m_data + "/SystemInfo.txt"));
  EXPECT_FALSE(fs::exists(Archive()));
  first.Release();
  EXPECT_EQ(Run({"http://127.0.0.1:9/UploadFiles.php", m_data, "1.2.3.4"}, {}, {Button::kCancel}),
            crashpost::kExitDeclined);
}

class CrashpostArgumentCount : public CrashpostTest, public testing::WithParamInterface<int> {};

// Any count but three: only the system-information file, in the current folder.
TEST_P(CrashpostArgumentCount, OnlyWritesTheSystemInformationFileHere) {
  std::vector<std::string> args;
  const std::vector<std::string> all = {"http://127.0.0.1:9/UploadFiles.php", m_data, "1.2.3.4", "extra"};
  args.assign(all.begin(), all.begin() + GetParam());
  const std::string cwd = m_dir + "/cwd";
  fs::create_directories(cwd);
  EXPECT_EQ(Run(args, cwd), crashpost::kExitSent);
  EXPECT_EQ(platform::ListDirectory(cwd), std::vector<std::string>{"SystemInfo请将此文件发送给相关人员.txt"});
  EXPECT_NE(ReadFileText(cwd + "/SystemInfo请将此文件发送给相关人员.txt").find("OsVersion: "), std::string::npos);
  EXPECT_FALSE(fs::exists(m_data + "/SystemInfo.txt"));
  EXPECT_FALSE(fs::exists(Archive()));
}

INSTANTIATE_TEST_SUITE_P(Counts, CrashpostArgumentCount, testing::Values(0, 1, 2, 4));

TEST_F(CrashpostTest, StandaloneModeReportsAFileItCannotWrite) {
  const std::string cwd = m_dir + "/cwd";
  fs::create_directories(cwd + "/SystemInfo请将此文件发送给相关人员.txt");  // a folder in its place
  EXPECT_EQ(Run({}, cwd), crashpost::kExitNoSystemInfo);
}

// Without a display nobody can be asked: nothing is sent.
TEST_F(CrashpostTest, WithoutADisplayNothingIsSent) {
  UploadService service;
  Unset("DISPLAY");
  Unset("WAYLAND_DISPLAY");
  EXPECT_EQ(Run({service.Url(), m_data, "1.2.3.4"}), crashpost::kExitDeclined) << ReadFileText(m_dir + "/crashpost.err");
  EXPECT_TRUE(service.ReceivedSoFar().empty());
  EXPECT_TRUE(fs::exists(Archive()));
}

// What the dialog window is asked and told, seen through a dialog that records it.
class RecordingDialog : public crashpost::IReportDialog {
 public:
  explicit RecordingDialog(bool send) : m_send(send) {}
  bool AskToSend(const crashpost::ReportSummary& summary) override {
    asked.push_back(summary);
    return m_send;
  }
  void ShowResult(bool sent) override { results.push_back(sent); }
  std::vector<crashpost::ReportSummary> asked;
  std::vector<bool> results;

 private:
  bool m_send;
};

TEST_F(CrashpostTest, TheDialogIsAskedAboutTheArchiveAndToldWhetherItWasSent) {
  UploadService service(500);
  RecordingDialog agrees(true);
  EXPECT_EQ(crashpost::RunCrashpost({service.Url(), m_data, "1.2.3.4"}, agrees), crashpost::kExitNotSent);
  ASSERT_EQ(agrees.asked.size(), 1u);
  EXPECT_EQ(agrees.asked[0].upload_file, Archive());
  EXPECT_EQ(agrees.asked[0].url, service.Url());
  EXPECT_EQ(agrees.results, std::vector<bool>{false});

  RecordingDialog declines(false);
  EXPECT_EQ(crashpost::RunCrashpost({service.Url(), m_data, "1.2.3.4"}, declines), crashpost::kExitDeclined);
  EXPECT_EQ(declines.asked.size(), 1u);
  EXPECT_TRUE(declines.results.empty());
  EXPECT_EQ(service.ReceivedSoFar().size(), 1u);  // only the first run sent anything
}

// The whole road: a program that links the crash handler crashes; the handler starts the real
// reporter from the program's folder, which sends the new dump to the service.
TEST_F(CrashpostTest, ACrashedProgramsReportArrivesAtTheService) {
  REQUIRE_DESKTOP();
  UploadService service;
  const std::string programs = m_dir + "/programs";
  fs::create_directories(programs);
  fs::copy_file(std::string(SUITE_TEST_BIN_DIR) + "/crashhandler_probe", programs + "/crashhandler_probe");
  fs::copy_file(kCrashpost, programs + "/Crashpost");
  Set("SUITE_CRASH_URL", service.Url());
  ChildProcess probe(programs + "/crashhandler_probe", {"crash"});
  EXPECT_EQ(probe.Wait(), 128 + SIGSEGV);
  ASSERT_TRUE(Click(Button::kSend));
  ASSERT_TRUE(WaitFor([&] { return !service.ReceivedSoFar().empty(); }, 30000));
  EXPECT_TRUE(Click(Button::kClose));
  Received got = service.ReceivedSoFar()[0];
  EXPECT_TRUE(std::regex_match(got.upfile_name, std::regex("[0-9]{17}\\.dmp\\.zip"))) << got.upfile_name;
  EXPECT_EQ(got.version, "1.0.0.0");
  const std::string dumps = m_dir + "/appdata/crashhandler_probe/Dmps";
  EXPECT_TRUE(fs::exists(dumps + "/" + got.upfile_name));
  EXPECT_EQ(got.upfile.substr(0, 2), "PK");
}

// The upload has a limit on its whole time: a service that keeps trickling is given up on (here
// after 2 s instead of the program's 120 s) and the report counts as not sent.
TEST_F(CrashpostTest, AnUploadThatTricklesOnIsGivenUpAfterItsTimeLimit) {
  EXPECT_EQ(crashpost::kUploadTotalTimeoutS, 120);
  TricklingService service;
  const crashpost::UploadResult result =
      crashpost::UploadReport(service.Url(), m_data + "/Dmps/20260102080000000.dmp", "1.2.3.4", "00-11-22-33-44-55", 2);
  EXPECT_FALSE(result.sent);
  EXPECT_NE(result.error.find("timed out"), std::string::npos) << result.error;
}

}  // namespace
