// Test helper: writes many distinct registry values (or ini keys) as fast as it can, starting
// when a "go" file appears so that several copies overlap, and reports the number of failed
// writes in a "done" file.
//   platform_registry_writer reg <registry dir> <tag> <count> <go file> <done file>
//   platform_registry_writer ini <ini file>     <tag> <count> <go file> <done file>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/paths.h"
#include "platform/registry/profile.h"
#include "platform/registry/registry.h"

using namespace platform;

namespace {

int WriteRegistry(const std::string& tag, int count) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      ++failures;
      continue;
    }
    std::string name = tag + "-" + std::to_string(i);
    if (RegSetDwordValue(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
    if (i % 10 == 0) {
      HKEY sub = nullptr;
      if (RegCreateKeyEx(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS ||
          RegSetStringValue(sub, nullptr, name) != ERROR_SUCCESS) {
        ++failures;
      }
      if (sub) RegCloseKey(sub);
    }
    RegCloseKey(key);
  }
  return failures;
}

int WriteIni(const std::string& file, const std::string& tag, int count) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    std::string key = tag + "-" + std::to_string(i);
    if (!WritePrivateProfileString("Race", key.c_str(), std::to_string(i).c_str(), file.c_str())) ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  std::string mode = argv[1], target = argv[2], tag = argv[3], go = argv[5], done = argv[6];
  int count = std::atoi(argv[4]);
  if (mode == "reg") setenv("SUITE_REGISTRY_DIR", target.c_str(), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!FileExists(go)) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int failures = mode == "reg" ? WriteRegistry(tag, count) : WriteIni(target, tag, count);
  return WriteFileAtomic(done, "failures=" + std::to_string(failures) + "\n") ? 0 : 4;
}
