#include "platform/base/system.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace platform {

std::vector<NetworkAdapter> ListIpv4Adapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    SetLastError(static_cast<uint32_t>(errno), std::string("getifaddrs: ") + std::strerror(errno));
    return {};
  }
  // One entry per interface and address family: the packet entry carries the hardware address,
  // an inet entry tells that the interface has IPv4.
  std::set<std::string> with_ipv4;
  std::map<std::string, std::vector<uint8_t>> hardware;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || !a->ifa_addr) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      // An address with a label ("eth0:1") belongs to the interface before the colon.
      const std::string name = a->ifa_name;
      with_ipv4.insert(name.substr(0, name.find(':')));
    } else if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      const std::size_t length = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
      hardware[a->ifa_name].assign(ll->sll_addr, ll->sll_addr + length);
    }
  }
  freeifaddrs(list);

  std::vector<NetworkAdapter> adapters;
  for (const std::string& name : with_ipv4) {
    NetworkAdapter adapter;
    adapter.name = name;
    adapter.index = static_cast<int>(if_nametoindex(name.c_str()));
    if (auto it = hardware.find(name); it != hardware.end()) adapter.hardware_address = it->second;
    adapters.push_back(std::move(adapter));
  }
  std::sort(adapters.begin(), adapters.end(),
            [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.index < b.index; });
  return adapters;
}

std::string FormatMacAddress(const std::vector<uint8_t>& a) {
  if (a.size() != 6) return {};
  return Format("%02X-%02X-%02X-%02X-%02X-%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
}

std::string FirstMacAddress(const std::vector<NetworkAdapter>& adapters) {
  for (const NetworkAdapter& adapter : adapters) {
    if (adapter.hardware_address.size() != 6) continue;
    std::string text = FormatMacAddress(adapter.hardware_address);
    if (text != kNoMacAddress) return text;
  }
  return kNoMacAddress;
}

OsVersion ParseOsRelease(const std::string& release) {
  OsVersion v;
  v.release = release;
  const char* p = release.c_str();
  char* end = nullptr;
  long major = std::strtol(p, &end, 10);
  if (end == p || major < 0 || major > 0xFFFF) return v;
  v.major = static_cast<int>(major);
  if (*end != '.') return v;
  p = end + 1;
  long minor = std::strtol(p, &end, 10);
  if (end != p && minor >= 0 && minor <= 0xFFFF) v.minor = static_cast<int>(minor);
  return v;
}

OsVersion GetOsVersion() {
  utsname u{};
  if (uname(&u) != 0) {
    SetLastError(static_cast<uint32_t>(errno), std::string("uname: ") + std::strerror(errno));
    return {};
  }
  OsVersion v = ParseOsRelease(u.release);
  v.name = u.sysname;
  return v;
}

}  // namespace platform
