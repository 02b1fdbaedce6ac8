// Shared pieces of the reporter's tests: a private data folder, AppData, registry and runtime
// folder per test, file helpers, and the ZIP lister (tests/zip_entries.py, Python's own reader).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"

namespace crashpost_test {

inline std::string Sha1Of(const std::string& path) {
  testing_support::ChildProcess sha("sha1sum", {path}, path + ".sha1");
  if (sha.Wait() != 0) return {};
  std::string line = testing_support::ReadFileText(path + ".sha1");
  std::filesystem::remove(path + ".sha1");
  return line.substr(0, line.find(' '));
}

struct ZipEntry {
  std::string name;
  int method = -1;
  long size = -1;
  std::string sha1;
  std::string date_time;
};

// The entries of an archive as Python reads them; `intact` says whether every CRC matched.
inline std::vector<ZipEntry> ZipEntries(const std::string& archive, bool* intact) {
  const std::string out = archive + ".entries";
  testing_support::ChildProcess lister(
      "python3", {std::string(SUITE_SOURCE_DIR) + "/tools/crashpost/tests/zip_entries.py", archive}, out);
  EXPECT_EQ(lister.Wait(), 0) << testing_support::ReadFileText(out);
  std::vector<ZipEntry> entries;
  std::istringstream lines(testing_support::ReadFileText(out));
  std::filesystem::remove(out);
  std::string line;
  *intact = false;
  while (std::getline(lines, line)) {
    if (line == "intact=1") *intact = true;
    std::vector<std::string> f;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) f.push_back(cell);
    if (f.size() == 5) entries.push_back({f[0], std::stoi(f[1]), std::stol(f[2]), f[3], f[4]});
  }
  return entries;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(platform::FolderOf(path));
  std::ofstream(path) << text;
}

// Environment of one test: every folder the reporter touches is private.
class IsolatedTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "crashpost-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl;
    m_data = m_dir + "/data";
    std::filesystem::create_directories(m_data);
    std::filesystem::create_directories(m_dir + "/runtime");
    Set("SUITE_APPDATA", m_dir + "/appdata");
    Set("SUITE_REGISTRY_DIR", m_dir + "/registry");
    Set("XDG_RUNTIME_DIR", m_dir + "/runtime");
    Unset("SUITE_CRASH_URL");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  void Set(const std::string& name, const std::string& value) { m_env.Set(name, value); }
  void Unset(const std::string& name) { m_env.Unset(name); }

  std::string m_dir, m_data;

 private:
  testing_support::ScopedEnvironment m_env;
};

}  // namespace crashpost_test
