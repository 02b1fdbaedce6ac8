// Environment variables changed for one test: every variable set or unset through this object
// gets its earlier value (or absence) back when the object goes away.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace testing_support {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto& [name, saved] : m_saved) {
      if (saved.second) setenv(name.c_str(), saved.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

 private:
  void Save(const std::string& name) {
    if (m_saved.count(name)) return;
    const char* v = std::getenv(name.c_str());
    m_saved[name] = {v ? v : "", v != nullptr};
  }
  std::map<std::string, std::pair<std::string, bool>> m_saved;  // value, was set
};

}  // namespace testing_support
