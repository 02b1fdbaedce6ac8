// What a headless engine process holds while it shows pictures: vcamctl running a slide show
// without a display, looked at through /proc once its frames come out of the channel. A process
// that opens no window must not load the desktop toolkit, the web engine or a geospatial
// library behind a picture codec.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/tests/CoreTestSupport.h"
#include "engine/core/tests/PipelineTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/TestPictures.h"

namespace core_test {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFileText;

constexpr size_t kMostLibraries = 150;
constexpr long kMostResidentKiB = 60 * 1024;

// The shared objects a process has mapped, by path, each once.
std::set<std::string> MappedLibraries(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) libraries.insert(line.substr(slash));
  }
  return libraries;
}

long ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmRSS:" && status >> value) return value;
  }
  return -1;
}

// The child starts without a display whatever the test's environment has.
class WithoutDisplay {
 public:
  WithoutDisplay() {
    if (const char* display = std::getenv("DISPLAY")) m_display = display;
    unsetenv("DISPLAY");
  }
  ~WithoutDisplay() {
    if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
  }

 private:
  std::string m_display;
};

TEST_F(CoreTest, HeadlessSlideShowLoadsNoDesktopLibrariesAndStaysSmall) {
  const std::string pictures = TempPath("pictures");
  fs::create_directories(pictures);
  ASSERT_TRUE(testing_support::WriteBmp(pictures + "/still.bmp", 640, 480, testing_support::Solid(testing_support::Bgr{30, 40, 200})));

  std::set<std::string> libraries;
  long resident_kib = -1;
  {
    std::unique_ptr<ChildProcess> run;
    {
      WithoutDisplay headless;
      run = std::make_unique<ChildProcess>(std::string(SUITE_BIN_DIR) + "/vcamctl",
                                           std::vector<std::string>{"--slideshow", pictures, "--seconds", "4"},
                                           TempPath("out.txt"), TempPath("err.txt"));
    }
    // Frames in the channel: everything the show needs has been loaded by now.
    ChildProcess view(Vcamview(), {"--info", "--frames", "3", "--timeout", "5000"}, TempPath("view.txt"));
    ASSERT_EQ(view.Wait(), 0) << ReadFileText(TempPath("err.txt"));
    libraries = MappedLibraries(run->Pid());
    resident_kib = ResidentKiB(run->Pid());
    ASSERT_EQ(run->Wait(), 0) << ReadFileText(TempPath("err.txt"));
  }

  std::string listed;
  bool saw_image_core = false;
  for (const std::string& path : libraries) {
    const std::string name = fs::path(path).filename().string();
    listed += name + " ";
    saw_image_core |= name == "Pictoria.so";
    // gdk-pixbuf (a picture loader some codecs link) is not the toolkit; libgdk-3 is.
    for (const char* forbidden : {"libgtk-", "libgdk-3", "libatk-", "libatk-bridge", "libwebkit2gtk",
                                  "libjavascriptcoregtk", "libgdal", "libsuite-platform-ui", "libsuite-webview"}) {
      EXPECT_NE(name.rfind(forbidden, 0), 0u) << name << " is mapped";
    }
  }
  EXPECT_TRUE(saw_image_core) << "the engine was not looked at while it ran: " << listed;
  EXPECT_LE(libraries.size(), kMostLibraries) << listed;
  EXPECT_GT(resident_kib, 0);
  EXPECT_LT(resident_kib, kMostResidentKiB);
}

}  // namespace
}  // namespace core_test
