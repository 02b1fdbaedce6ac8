// A hive file is text a person may edit: whatever it holds, reading it must either work or
// report the hive as broken, and a broken hive must never be rewritten.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

using namespace platform;

namespace {
std::string Folder() {
  static std::string folder = [] {
    const std::string& f = FuzzWorkDir("registry");
    setenv("SUITE_REGISTRY_DIR", f.c_str(), 1);
    return f;
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder();
  const std::string path = RegHiveFilePath(HKEY_CURRENT_USER);
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!WriteFileAtomic(path, input)) return 0;

  std::string problem;
  const bool healthy = RegCheckHive(HKEY_CURRENT_USER, &problem);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char name[256];
    BYTE value[512];
    for (DWORD i = 0; i < 64; ++i) {
      DWORD name_size = sizeof name, type = 0, value_size = sizeof value;
      if (RegEnumValue(key, i, name, &name_size, nullptr, &type, value, &value_size) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
  }
  HKEY created = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                           nullptr);
  if (rc == ERROR_SUCCESS) {
    RegSetDwordValue(created, "n", 1);
    RegCloseKey(created);
  }
  if (!healthy) {
    std::string after;
    ReadFileBytes(path, after);
    if (after != input) __builtin_trap();  // a broken hive was overwritten
  }
  return 0;
}
