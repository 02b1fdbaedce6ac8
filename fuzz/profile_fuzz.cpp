// Ini files are edited by hand: any content must read without crashing, and a write must keep
// every line it does not change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"
#include "platform/registry/profile.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzWorkDir("profile") + "/vcam.ini";
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!WriteFileAtomic(path, input)) return 0;
  char buffer[128];
  GetPrivateProfileString("Setting", "Skin", "def", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str());
  GetPrivateProfileInt("Setting", "Width", 640, path.c_str());
  WritePrivateProfileString("Fuzz", "Key", "value", path.c_str());
  GetPrivateProfileString("Fuzz", "Key", "", buffer, sizeof buffer, path.c_str());
  if (std::string(buffer) != "value") __builtin_trap();  // a write that did not take
  return 0;
}
