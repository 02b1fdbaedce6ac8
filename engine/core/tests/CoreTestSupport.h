// The fixture of the core's tests: a private data folder and registry, the program folder laid
// out per test, the test-only engine libraries, the core loaded from the program folder by file
// name as the desktop program loads it, and the core's log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interfaces/ICore.h"
#include "platform/base/module.h"
#include "platform/ipc/named_mutex.h"

namespace core_test {

struct Layout {
  bool qmzfile = true;   // the QMZ library next to the program
  // The real image core and mixer of the program folder instead of the test-only ones (the
  // camera and the player stay test-only); the shipped Resource folder comes along.
  // The real camera library and frame sink instead of the test-only camera.
  bool real_camera = false;
  bool real_imagecore = false;
  bool real_mixer = false;
  // The real media player with what it loads (frame sink, QMZ source, the rule file); it copies
  // frames with the image core it finds, so pair it with real_imagecore.
  bool real_player = false;
  bool tallyman = false; // the usage counter stand-in next to the program
  bool relabel = false;  // the device renamer stand-in next to the program
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Arranges the program folder; call before CreateCore.
  void UseLayout(const Layout& layout);
  ICore* CreateCore();
  // Releases the core made by CreateCore (if still alive).
  void ReleaseCore();

  // Calls the test-only libraries recorded since SetUp, one per line.
  std::vector<std::string> FakeCalls() const;
  // Lines the fake helper programs wrote (name, then the arguments, tab-separated).
  std::vector<std::string> ProgramRuns() const;
  // What the core library logged since SetUp.
  std::string LogText() const;

  std::string TempPath(const std::string& name) const;
  std::string Vcamview() const;

  ICore* m_core = nullptr;

 private:
  void ClearProgramFolder();

  platform::NamedMutex m_lock;
  platform::ModuleHandle m_hubworks = nullptr;
  std::string m_dir;
  std::size_t m_log_start = 0;
};

// Lines of a text.
std::vector<std::string> Lines(const std::string& text);
// Only the lines that end with "Release" or "Unload".
std::vector<std::string> Releases(const std::vector<std::string>& calls);

}  // namespace core_test
