// Facts about the machine that helper programs report: network adapters and the system version.
//
// Network adapters stand in for the IP helper's adapter list asked for the IPv4 family: the
// interfaces that carry an IPv4 address, in interface-index order (the order the system lists
// them), each with its hardware (link-layer) address as the kernel reports it. Interfaces
// without a hardware address (tunnels) have an empty one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapter {
  std::string name;                    // interface name ("eth0", "lo")
  int index = 0;                       // interface index
  std::vector<uint8_t> hardware_address;
};

// Adapters with an IPv4 address, in interface-index order; empty when none or on failure
// (last error set).
std::vector<NetworkAdapter> ListIpv4Adapters();

// "%02X-%02X-%02X-%02X-%02X-%02X" of a 6-byte address.
std::string FormatMacAddress(const std::vector<uint8_t>& address);

// The machine's address as the suite reports it: the first adapter whose hardware address is
// 6 bytes long and not all zero, formatted; "00-00-00-00-00-00" when there is none.
inline constexpr char kNoMacAddress[] = "00-00-00-00-00-00";
std::string FirstMacAddress(const std::vector<NetworkAdapter>& adapters);

// The running system's version: the kernel release split into its first two numbers
// ("6.1.0-18-amd64" gives 6 and 1), as the original platform's major and minor version.
struct OsVersion {
  int major = 0;
  int minor = 0;
  std::string release;  // the whole release text
  std::string name;     // the system's name ("Linux")
};
OsVersion GetOsVersion();
// The major and minor numbers of a release text; 0 where a number is missing.
OsVersion ParseOsRelease(const std::string& release);

}  // namespace platform
