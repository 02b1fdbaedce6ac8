// A private registry and AppData folder per test: hives, ini files and autostart entries go
// to a fresh temporary folder that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace platform::testing_support {

class TempRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "suite-reg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    setenv("SUITE_REGISTRY_DIR", RegistryDir().c_str(), 1);
    setenv("SUITE_APPDATA", AppData().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SUITE_REGISTRY_DIR");
    unsetenv("SUITE_APPDATA");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  std::string RegistryDir() const { return m_dir + "/registry"; }
  std::string AppData() const { return m_dir + "/appdata"; }
  std::string UserHive() const { return RegistryDir() + "/HKEY_CURRENT_USER.reg"; }
  std::string MachineHive() const { return RegistryDir() + "/HKEY_LOCAL_MACHINE.reg"; }
  std::string Dir() const { return m_dir; }

  void WriteText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(CreateDirectories(FolderOf(path)));
    ASSERT_TRUE(WriteFileAtomic(path, text));
  }
  std::string ReadText(const std::string& path) {
    std::string out;
    ReadFileBytes(path, out);
    return out;
  }

 private:
  std::string m_dir;
};

// Closes a key handle at the end of a scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (m_key) RegCloseKey(m_key);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* Out() { return &m_key; }
  HKEY get() const { return m_key; }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace platform::testing_support
