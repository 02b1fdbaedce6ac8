// Facts about the machine: network adapters (what stands in for the IP Helper adapter list)
// and the operating system's version (what stands in for GetVersion).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapter {
  std::string name;                       // interface name ("eth0")
  std::vector<uint8_t> physical_address;  // hardware address; empty when the interface has none
  bool has_ipv4 = false;                  // the interface carries an IPv4 address
};

// Every network interface in the order the kernel lists them (getifaddrs), loopback included.
std::vector<NetworkAdapter> GetNetworkAdapters();

struct OsVersion {
  int major = 0;
  int minor = 0;
};

// The kernel's release numbers (uname): "6.1.0-18-amd64" is 6.1.
OsVersion GetOsVersion();

}  // namespace platform
