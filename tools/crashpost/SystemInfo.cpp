/*
 * Collects the MAC address, OS version, two registry strings and the sound devices into
 * SystemFacts, formats them as "Key: value" lines followed by the mixer dump, and writes the file
 * atomically. GatherSystemFacts must run before FormatSystemInfo.
 */
#include "tools/crashpost/SystemInfo.h"

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace crashpost {
namespace {

constexpr size_t kMaxRegistryChars = 259;

// Returns nullopt when the key cannot be opened or the value is missing; the key is closed before
// the result is checked.
std::optional<std::string> MachineValue(const char* key_path, const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, key_path, 0, platform::KEY_QUERY_VALUE, &key) !=
      platform::ERROR_SUCCESS)
    return std::nullopt;
  std::string text;
  const bool found = platform::RegQueryStringValue(key, name, &text) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  if (!found) return std::nullopt;
  // Cut to at most kMaxRegistryChars UTF-16 units.
  return std::string(platform::CutToUtf16Units(text, kMaxRegistryChars));
}

}  // namespace

std::optional<std::string> PickMacAddress(const std::vector<platform::NetworkAdapter>& adapters) {
  std::string mac = platform::FirstMacAddress(adapters);
  // The platform's no-address sentinel becomes nullopt, so the MAC line is omitted.
  if (mac == platform::kNoMacAddress) return std::nullopt;
  return mac;
}

SystemFacts GatherSystemFacts() {
  SystemFacts f;
  f.mac_address = PickMacAddress(platform::ListIpv4Adapters());
  f.os_version = platform::GetOsVersion();
  f.dx_version = MachineValue("software\\microsoft\\directx", "Version");
  f.wmp_version = MachineValue("software\\microsoft\\mediaplayer\\playerupgrade", "PlayerVersion");
  f.sound_devices = ReadSoundServerMixers();
  return f;
}

std::string FormatSystemInfo(const SystemFacts& f) {
  std::string out;
  // Facts that are absent leave out their lines; the OS version and the mixer dump are always
  // written.
  if (f.mac_address) out += "MACAddress: " + *f.mac_address + "\n";
  out += platform::Format("OsVersion: %d.%d\n", f.os_version.major, f.os_version.minor);
  if (f.dx_version) out += "DxVersion: " + *f.dx_version + "\n";
  if (f.wmp_version) out += "WmpVersion: " + *f.wmp_version + "\n";
  out += FormatMixerDump(f.sound_devices);
  return out;
}

bool WriteSystemInfoFile(const std::string& path) {
  if (platform::WriteFileAtomic(path, FormatSystemInfo(GatherSystemFacts()))) return true;
  // Keeps the current error code and attaches a message that names the path.
  platform::SetLastError(platform::GetLastError(), "cannot write " + path);
  return false;
}

}  // namespace crashpost
