// Fixtures for the QMZ tests: a private temporary folder and payloads generated here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_payload.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"

namespace qmztest {

// Reads the whole file. On failure the EXPECT records it, and whatever was read is returned.
inline std::string ReadAll(const std::string& path) {
  std::string out;
  EXPECT_TRUE(platform::ReadFileBytes(path, out)) << path;
  return out;
}

class QmzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test name, so parallel test processes and
    // separate tests never share a folder. Anything left by an earlier run is removed first.
    m_dir = std::filesystem::temp_directory_path() /
            ("qmzfile-test-" + std::to_string(platform::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }
  std::string Dir() const { return m_dir.string(); }

  // Wraps `payload` into a new QMZ file and returns its path.
  std::string Encode(const std::string& name, const std::string& payload, const char* text1 = "Song",
                     const char* text2 = "Singer", const char* attribute = "中", const char* codeB = "B01",
                     const char* codeA = "A01") {
    std::string path = PathOf(name);
    // The export is given a pointer into a local copy, so callers can pass a const payload.
    std::string copy = payload;
    EXPECT_TRUE(QMZ_EncodeBuffer2File(copy.data(), static_cast<uint32_t>(copy.size()), path.c_str(), text1, text2,
                                      attribute, codeB, codeA));
    return path;
  }

  std::vector<std::string> Entries() const { return platform::ListDirectory(Dir()); }

 private:
  std::filesystem::path m_dir;
};

// Closes a handle at the end of a scope.
class HandleGuard {
 public:
  // A handle of 0 is a failed open and is never closed.
  explicit HandleGuard(int handle) : m_handle(handle) {}
  ~HandleGuard() {
    if (m_handle) QMZ_Close(m_handle);
  }
  // Copying is deleted so that only one guard closes each handle.
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  int get() const { return m_handle; }

 private:
  int m_handle;
};

}  // namespace qmztest
