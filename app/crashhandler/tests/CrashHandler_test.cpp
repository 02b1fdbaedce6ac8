/*
 * Tests the crash handler's value lookups directly, and its behaviour through child processes. A
 * probe program is run with a mode argument: installed, exit, crash or wait. A helper copied in as
 * Crashpost logs the arguments it was started with to a file. Each test gets a private temporary
 * folder holding the copied programs, AppData and registry, which are pointed to through
 * environment variables set on m_env. Dumps are found by their name pattern in the probe's data
 * folder.
 */
#include "app/crashhandler/CrashHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"

namespace fs = std::filesystem;
using testing_support::ReadFileText;
using testing_support::WaitFor;

namespace {

// A program folder of its own (the probe and a stand-in reporter named Crashpost), a private
// AppData folder and registry, and no upload address in the environment.
class CrashHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "crashhandler-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder, so each test has a directory of
    // its own; the ASSERT ends SetUp if this fails.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    m_programs = m_dir + "/programs";
    fs::create_directories(m_programs);
    fs::copy_file(std::string(SUITE_TEST_BIN_DIR) + "/crashhandler_probe", m_programs + "/crashhandler_probe");
    // With the probe copied next to it, ReporterPath (program folder + "Crashpost") resolves to
    // this helper when the probe crashes.
    fs::copy_file(std::string(SUITE_TEST_BIN_DIR) + "/fakes/fake_helper_program", m_programs + "/Crashpost");
    // Data folder and registry both live in the test directory, which makes the probe's data
    // folder m_dir/appdata/crashhandler_probe.
    Set("SUITE_APPDATA", m_dir + "/appdata");
    Set("SUITE_REGISTRY_DIR", m_dir + "/registry");
    Set("SUITE_FAKE_PROGRAM_LOG", m_dir + "/reporter.log");
    // Unset, so UploadUrl falls back to the registry or the default unless a test sets it.
    m_env.Unset("SUITE_CRASH_URL");
  }
  void TearDown() override {
    // The reporter a crash started runs on its own and may still be writing its log here: try
    // again for a moment rather than fail the test on a folder that is still filling.
    std::error_code ec;
    // 40 tries 50 ms apart allow about two seconds before the test fails.
    for (int attempt = 0; attempt < 40; ++attempt) {
      fs::remove_all(m_dir, ec);
      if (!ec) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "cannot remove " << m_dir << ": " << ec.message();
  }

  void Set(const std::string& name, const std::string& value) { m_env.Set(name, value); }
  void SetUserValue(const char* name, const std::string& text) {
    platform::HKEY key = nullptr;
    // The key is created if absent. A failed ASSERT here returns from this helper only, and the
    // calling test goes on.
    ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, crashhandler::kSuiteKey, 0, nullptr, 0,
                                       platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegSetStringValue(key, name, text), platform::ERROR_SUCCESS);
    platform::RegCloseKey(key);
  }

  std::string ProbeDataFolder() const { return m_dir + "/appdata/crashhandler_probe"; }
  std::vector<std::string> Dumps() const {
    std::vector<std::string> names;
    for (const std::string& n : platform::ListDirectory(ProbeDataFolder() + "/Dmps"))
      if (n.size() == 21 && n.substr(17) == ".dmp") names.push_back(n);
    return names;
  }
  std::string ReporterLine() const {
    const std::string log = m_dir + "/reporter.log";
    // Waits up to 5 s for the log to fill; if it never does, the empty text makes the caller's
    // comparison fail.
    WaitFor([&] { return !ReadFileText(log).empty(); }, 5000);
    return ReadFileText(log);
  }

  std::string m_dir, m_programs;
  testing_support::ScopedEnvironment m_env;
};

TEST_F(CrashHandlerTest, UploadAddressComesFromTheEnvironmentThenTheRegistryThenTheDefault) {
  // Nothing is set yet, so the default applies.
  EXPECT_EQ(crashhandler::UploadUrl(), "http://localhost:8080/UploadFiles.php");
  SetUserValue(crashhandler::kUploadUrlValue, "http://127.0.0.1:9/from-registry");
  EXPECT_EQ(crashhandler::UploadUrl(), "http://127.0.0.1:9/from-registry");
  Set("SUITE_CRASH_URL", "http://127.0.0.1:10/from-env");
  EXPECT_EQ(crashhandler::UploadUrl(), "http://127.0.0.1:10/from-env");
  // An empty environment value counts as unset, so the registry value wins again.
  Set("SUITE_CRASH_URL", "");
  EXPECT_EQ(crashhandler::UploadUrl(), "http://127.0.0.1:9/from-registry");
}

TEST_F(CrashHandlerTest, VersionIsTheRegistryValueOrTheDefault) {
  EXPECT_EQ(crashhandler::ProgramVersion(), "1.0.0.0");
  // An empty registry value gives the default, just as a missing one does.
  SetUserValue(crashhandler::kVersionValue, "");
  EXPECT_EQ(crashhandler::ProgramVersion(), "1.0.0.0");
  SetUserValue(crashhandler::kVersionValue, "2.3.4.5");
  EXPECT_EQ(crashhandler::ProgramVersion(), "2.3.4.5");
  SetUserValue(crashhandler::kVersionValue, std::string(300, '7'));
  EXPECT_EQ(crashhandler::ProgramVersion(), std::string(259, '7'));
}

// Without SUITE_APPDATA and XDG_DATA_HOME the data folder is still under the user's home,
// never a folder at the root of the file system.
TEST_F(CrashHandlerTest, DataFolderComesFromTheProgramsOwnHelperWhateverIsUnset) {
  Set("SUITE_APPDATA", "");
  Set("XDG_DATA_HOME", "");
  Set("HOME", m_dir + "/home");
  EXPECT_EQ(crashhandler::DataFolder(), platform::ProgramDataFolder());
  // With the overrides emptied, the folder is the program's name under HOME/.local/share.
  EXPECT_EQ(crashhandler::DataFolder(), m_dir + "/home/.local/share/crashhandler_tests");
  m_env.Unset("HOME");
  EXPECT_EQ(crashhandler::DataFolder(), platform::ProgramDataFolder());
  // With HOME gone as well, the folder must still be longer than the bare name at the root.
  EXPECT_GT(crashhandler::DataFolder().size(), std::string("/crashhandler_tests").size());
}

TEST_F(CrashHandlerTest, InstalledBeforeMainWithTheDumpFolderReady) {
  testing_support::ChildProcess probe(m_programs + "/crashhandler_probe", {"installed"}, m_dir + "/out");
  EXPECT_EQ(probe.Wait(), 0);
  // The probe writes "1" when it finds the handler already installed on entering main.
  EXPECT_EQ(ReadFileText(m_dir + "/out"), "1\n");
  struct stat st {};
  ASSERT_EQ(stat((ProbeDataFolder() + "/Dmps").c_str(), &st), 0);
  // The dump folder is created readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(Dumps().empty());
}

TEST_F(CrashHandlerTest, RemovedAtANormalExit) {
  testing_support::ChildProcess probe(m_programs + "/crashhandler_probe", {"exit"}, m_dir + "/out");
  EXPECT_EQ(probe.Wait(), 0);
  // The probe's report after its exit path ran the static destructor that uninstalls the handler.
  EXPECT_EQ(ReadFileText(m_dir + "/out"), "installed after exit: 0\n");
}

struct ReporterCase {
  const char* name;
  const char* version;  // registry value; null: none
  const char* expected_version;
};

// Names each case by its label in gtest output.
void PrintTo(const ReporterCase& c, std::ostream* os) { *os << c.name; }

class CrashHandlerReporter : public CrashHandlerTest, public testing::WithParamInterface<ReporterCase> {};

TEST_P(CrashHandlerReporter, ACrashWritesOneDumpWhereTheReporterLooksAndStartsItWithThreeArguments) {
  if (GetParam().version) SetUserValue(crashhandler::kVersionValue, GetParam().version);
  Set("SUITE_CRASH_URL", "http://127.0.0.1:8080/UploadFiles.php");
  testing_support::ChildProcess probe(m_programs + "/crashhandler_probe", {"crash"});
  // The expected status is death by SIGSEGV (128 plus its number): the process still dies of the
  // fault after the dump is written.
  EXPECT_EQ(probe.Wait(), 128 + SIGSEGV);
  EXPECT_EQ(Dumps().size(), 1u);
  // The helper logs its own name and the three arguments, separated by tabs, on one line.
  EXPECT_EQ(ReporterLine(), "Crashpost\thttp://127.0.0.1:8080/UploadFiles.php\t" + ProbeDataFolder() + "\t" +
                                GetParam().expected_version + "\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, CrashHandlerReporter,
                         testing::Values(ReporterCase{"stored", "3.1.0.7", "3.1.0.7"},
                                         ReporterCase{"missing", nullptr, "1.0.0.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fatal signal sent from outside is handled like a fault, and the process still dies of it.
TEST_F(CrashHandlerTest, ASignalFromOutsideLeavesADumpAndKillsTheProcess) {
  testing_support::ChildProcess probe(m_programs + "/crashhandler_probe", {"wait"}, m_dir + "/out");
  // Waiting for "ready" makes the signal arrive while the probe runs with the handler installed.
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(m_dir + "/out") == "ready\n"; }, 5000));
  kill(probe.Pid(), SIGBUS);
  EXPECT_EQ(probe.Wait(), 128 + SIGBUS);
  EXPECT_EQ(Dumps().size(), 1u);
  EXPECT_NE(ReporterLine(), "");
}

TEST_F(CrashHandlerTest, TwoCrashesInDifferentMillisecondsLeaveTwoDumps) {
  for (int i = 0; i < 2; ++i) {
    testing_support::ChildProcess probe(m_programs + "/crashhandler_probe", {"crash"});
    EXPECT_EQ(probe.Wait(), 128 + SIGSEGV);
    // Each dump name is fixed by its millisecond, so the pause keeps the second crash from reusing
    // the first name.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_NE(dumps[0], dumps[1]);
}

// The suite's programs carry the handler from their first instruction on.
TEST_F(CrashHandlerTest, VcamctlHasTheHandlerInstalledAtStart) {
  testing_support::ChildProcess vcamctl(std::string(SUITE_BIN_DIR) + "/vcamctl", {"--help"}, m_dir + "/out");
  EXPECT_EQ(vcamctl.Wait(), 0);
  struct stat st {};
  // The Dmps folder of vcamctl exists after a plain --help run, so its installer ran before the
  // program's entry.
  ASSERT_EQ(stat((m_dir + "/appdata/vcamctl/Dmps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
