// A private AppData folder and registry per test, so settings, vcam.ini, data.db and the works
// folders of one test never meet another's (or the user's).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/lumaview/AppSettings.h"
#include "platform/base/paths.h"

namespace lumaview::testing_support {

class LumaviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "lumaview-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    setenv("SUITE_APPDATA", (m_dir + "/appdata").c_str(), 1);
    setenv("SUITE_REGISTRY_DIR", (m_dir + "/registry").c_str(), 1);
    ASSERT_TRUE(platform::CreateDirectories(m_dir + "/appdata"));
  }
  void TearDown() override {
    unsetenv("SUITE_REGISTRY_DIR");
    unsetenv("SUITE_APPDATA");
    std::error_code ec;
    std::filesystem::permissions(DataDir(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_dir, ec);
  }

  std::string Dir() const { return m_dir; }
  std::string DataDir() const { return m_dir + "/appdata/Lumaview/"; }
  std::string ProgramDir() const { return m_dir + "/program/"; }
  AppSettings Load() { return LoadSettings(ProgramDir()); }

 private:
  std::string m_dir;
};

}  // namespace lumaview::testing_support
