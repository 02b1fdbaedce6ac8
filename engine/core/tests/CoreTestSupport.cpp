/*
 * Gives each test process its own data folder and registry, named by process id and exported
 * through environment variables, with one numbered subfolder per test. A machine-wide named mutex
 * lets only one core test run at a time. SetUp records how much log already exists, and the layout
 * step then links real or test-only libraries into the program folder. CreateCore loads the core
 * library and keeps its handle until TearDown has released the core and freed the library. The
 * accessors read back the fakes' call log, the helper programs' runs and the core's log from that
 * point on.
 */
#include "engine/core/tests/CoreTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "testing/ChildProcess.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"

namespace fs = std::filesystem;

namespace core_test {
namespace {

// The data folder and registry of this test process; the core's log writer keeps the folder it
// found first, so it stays the same for the whole process.
const std::string& ProcessFolder() {
  // The lambda runs once per process on the first call, so folder creation and the environment
  // setup happen a single time.
  static const std::string folder = [] {
    std::string f = ::testing::TempDir() + "hubworks-tests-" + std::to_string(platform::GetCurrentProcessId());
    // A folder left by an earlier process with the same id would add its calls to ours.
    fs::remove_all(f);
    // Removed at exit; the path is kept outside the static, which is gone by then.
    static const char* exit_folder = strdup(f.c_str());
    // The lambda has no captures, so it reads the path from a static that is still valid at exit.
    // Errors are ignored through the error code.
    std::atexit([] { std::error_code ec; fs::remove_all(exit_folder, ec); });
    fs::create_directories(f + "/appdata");
    fs::create_directories(f + "/registry");
    // Overwrite is 1, and child processes started later inherit these variables, so they see the
    // same folders.
    setenv("SUITE_APPDATA", (f + "/appdata").c_str(), 1);
    setenv("SUITE_REGISTRY_DIR", (f + "/registry").c_str(), 1);
    return f;
  }();
  return folder;
}

std::string LogFolder() { return ProcessFolder() + "/appdata/" + platform::ProgramFileName() + "/Logs"; }

// Reads every file in the log folder in sorted name order. A missing folder sets the error code,
// the loop does nothing, and the result is empty.
std::string AllLogs() {
  std::string text;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(LogFolder(), ec)) files.push_back(e.path());
  // Sorting keeps the order fixed between calls, so the offset taken in SetUp still marks the same
  // point.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) text += testing_support::ReadFileText(f.string());
  return text;
}

}  // namespace

// Splits on '\n'. A final newline does not add an empty line, but blank lines in the middle are
// kept: "a\n\nb\n" gives {"a", "", "b"}, and "" gives nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> Releases(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.ends_with(".Release") || c.ends_with(".Unload")) out.push_back(c);
  return out;
}

void CoreTest::SetUp() {
  ProcessFolder();
  // One core test at a time on this machine: the program folder and the channel's names are shared.
  m_lock = platform::NamedMutex::Create("suite-hubworks-tests-lock");
  ASSERT_TRUE(m_lock.IsValid());
  platform::WaitResult r = m_lock.Wait(platform::kInfinite);
  // Abandoned means an earlier holder died while owning the mutex; ownership still passes to this
  // test.
  ASSERT_TRUE(r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned);

  // The counter is per process, so each test gets its own subfolder t1, t2 and so on, and temp
  // paths from one test never meet another's.
  static int counter = 0;
  m_dir = ProcessFolder() + "/t" + std::to_string(++counter);
  fs::create_directories(m_dir);
  setenv("SUITE_FAKE_LOG", TempPath("fake-calls.txt").c_str(), 1);
  setenv("SUITE_FAKE_PROGRAM_LOG", TempPath("program-runs.txt").c_str(), 1);
  // Unset here so a failure switch left by an earlier test cannot affect this one.
  unsetenv("SUITE_FAKE_FAIL");
  // The current total log size becomes the start of this test's log for LogText.
  m_log_start = AllLogs().size();
  UseLayout(Layout{});
}

void CoreTest::TearDown() {
  // The core is released before its library is freed, because Release runs code in that library.
  ReleaseCore();
  if (m_hubworks) platform::FreeLibrary(m_hubworks);
  m_hubworks = nullptr;
  ClearProgramFolder();
  unsetenv("SUITE_FAKE_FAIL");
  if (m_lock.IsValid()) m_lock.Release();
  m_lock.Close();
}

// Removes what UseLayout may have placed. Each name may be missing, so errors go into the error
// code instead of throwing.
void CoreTest::ClearProgramFolder() {
  const std::string folder = platform::ProgramFolder();
  std::error_code ec;
  for (const char* name : {"QMZFile.so", "Tallyman", "Relabel", "Chimebox.so", "Resource", "filters.xml"}) fs::remove(folder + name, ec);
  fs::remove_all(folder + "codecs", ec);
}

void CoreTest::UseLayout(const Layout& layout) {
  // The folder is cleared first because creating a symlink over an existing entry fails.
  ClearProgramFolder();
  const std::string folder = platform::ProgramFolder();
  fs::create_directories(folder + "codecs/real");
  // Each of the four libraries is linked from the built binaries when its layout flag asks for the
  // real one, otherwise from the fakes folder.
  for (const char* library : {"Blendery", "Pictoria", "Lenscatch", "Reelcast"}) {
    const std::string name = library;
    const bool real = (name == "Pictoria" && layout.real_imagecore) || (name == "Blendery" && layout.real_mixer) ||
                      (name == "Lenscatch" && layout.real_camera) || (name == "Reelcast" && layout.real_player);
    const std::string from = real ? std::string(SUITE_BIN_DIR) : std::string(SUITE_FAKES_DIR);
    fs::create_symlink(from + "/" + name + ".so", folder + "codecs/real/" + name + ".so");
  }
  // The frame sink is linked only when the real camera or the real player is used.
  if (layout.real_camera || layout.real_player)
    fs::create_symlink(std::string(SUITE_BIN_DIR) + "/Sinkwell.so", folder + "codecs/real/Sinkwell.so");
  if (layout.real_player) {
    fs::create_symlink(std::string(SUITE_BIN_DIR) + "/QMZSource.so", folder + "codecs/real/QMZSource.so");
    fs::create_symlink(std::string(SUITE_BIN_DIR) + "/filters.xml", folder + "filters.xml");
  }
  if (layout.real_imagecore) fs::create_directory_symlink(std::string(SUITE_BIN_DIR) + "/Resource", folder + "Resource");
  if (layout.qmzfile) fs::create_symlink(std::string(SUITE_BIN_DIR) + "/QMZFile.so", folder + "QMZFile.so");
  const std::string program = std::string(SUITE_FAKES_DIR) + "/fake_helper_program";
  if (layout.tallyman) fs::copy_file(program, folder + "Tallyman");
  if (layout.relabel) fs::copy_file(program, folder + "Relabel");
}

ICore* CoreTest::CreateCore() {
  // The library is loaded once per test and reused by later CreateCore calls until TearDown frees
  // it.
  if (!m_hubworks) m_hubworks = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Hubworks.dll");
  if (!m_hubworks) {
    ADD_FAILURE() << "cannot load Hubworks";
    return nullptr;
  }
  auto create = reinterpret_cast<void* (*)()>(platform::GetProcAddress(m_hubworks, "CreateInstance"));
  if (!create) {
    ADD_FAILURE() << "no CreateInstance";
    return nullptr;
  }
  // Only the newest core is kept in m_core, and that is the one ReleaseCore and TearDown release.
  m_core = static_cast<ICore*>(create());
  return m_core;
}

void CoreTest::ReleaseCore() {
  if (m_core) m_core->Release();
  m_core = nullptr;
}

std::vector<std::string> CoreTest::FakeCalls() const {
  return Lines(testing_support::ReadFileText(TempPath("fake-calls.txt")));
}

std::vector<std::string> CoreTest::ProgramRuns() const {
  return Lines(testing_support::ReadFileText(TempPath("program-runs.txt")));
}

std::string CoreTest::LogText() const {
  std::string all = AllLogs();
  // If the logs are now shorter than at SetUp, the whole text is returned instead of a substring
  // past the end.
  return all.size() >= m_log_start ? all.substr(m_log_start) : all;
}

std::string CoreTest::TempPath(const std::string& name) const { return m_dir + "/" + name; }

std::string CoreTest::Vcamview() const { return std::string(SUITE_BIN_DIR) + "/vcamview"; }

}  // namespace core_test
