// Points the data folder of the whole test program at a temporary folder before any test runs,
// so the log writer's default folder (and anything else under AppData) never touches the
// user's own files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/thread.h"

namespace {

class TempAppDataEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("common_tests_appdata_" + std::to_string(platform::GetCurrentProcessId()));
    std::filesystem::create_directories(m_folder);
    setenv("SUITE_APPDATA", m_folder.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }

 private:
  std::filesystem::path m_folder;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TempAppDataEnvironment);

}  // namespace
