// The system-information file: what support staff need to know about the machine a crash
// happened on. UTF-8 text with LF line ends; the lines, in this order:
//   "MACAddress: %s"   the first IPv4 adapter with a 6-byte hardware address that is not all zero
//   "OsVersion: %d.%d" always
//   "DxVersion: %s"    only when HKLM "software\microsoft\directx" "Version" exists
//   "WmpVersion: %s"   only when HKLM "software\microsoft\mediaplayer\playerupgrade" "PlayerVersion" exists
//   the sound-device dump (SoundDevices.h)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/system.h"
#include "tools/crashpost/SoundDevices.h"

namespace crashpost {

// The adapter address by the rule above (platform::FirstMacAddress); none when no adapter
// qualifies.
std::optional<std::string> PickMacAddress(const std::vector<platform::NetworkAdapter>& adapters);

struct SystemFacts {
  std::optional<std::string> mac_address;
  platform::OsVersion os_version;
  std::optional<std::string> dx_version;
  std::optional<std::string> wmp_version;
  std::vector<MixerDevice> sound_devices;
};

// Reads the facts from this machine (adapters, kernel, the registry store, the sound server).
SystemFacts GatherSystemFacts();
std::string FormatSystemInfo(const SystemFacts& facts);
// Writes FormatSystemInfo(GatherSystemFacts()) to `path`, replacing the file. False (with the
// platform's last error set) when it cannot be written.
bool WriteSystemInfoFile(const std::string& path);

}  // namespace crashpost
