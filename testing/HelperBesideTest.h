// Puts a copy of a helper program of the program folder (build/bin) beside the running test
// executable, where the engine looks for its helpers, and removes it again. The core's own tests
// put stand-ins under the same names there, so tests that use either run one at a time (as ctest
// runs them).
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/paths.h"

namespace testing_support {

class HelperBesideTest {
 public:
  explicit HelperBesideTest(const std::string& name) : m_path(platform::ProgramFolder() + name) {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    std::filesystem::copy_file(std::string(SUITE_BIN_DIR) + "/" + name, m_path, ec);
    m_ok = !ec;
  }
  ~HelperBesideTest() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  HelperBesideTest(const HelperBesideTest&) = delete;
  HelperBesideTest& operator=(const HelperBesideTest&) = delete;
  bool Ok() const { return m_ok; }

 private:
  std::string m_path;
  bool m_ok = false;
};

}  // namespace testing_support
