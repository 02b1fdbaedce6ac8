/*
 * Reads machine facts on Linux. GetNetworkAdapters walks getifaddrs, which gives one entry per
 * interface address, merging entries by name into one NetworkAdapter: AF_PACKET entries give the
 * hardware address and AF_INET entries set has_ipv4. GetOsVersion parses the numbers at the front
 * of uname's release string.
 */
#include "platform/base/system.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <cstdlib>

namespace platform {

std::vector<NetworkAdapter> GetNetworkAdapters() {
  std::vector<NetworkAdapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  // Linear search by name; an interface seen for the first time is appended, so order is that of
  // first appearance.
  auto find = [&](const char* name) -> NetworkAdapter& {
    for (NetworkAdapter& a : adapters)
      if (a.name == name) return a;
    adapters.push_back(NetworkAdapter{name, {}, false});
    return adapters.back();
  };
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    NetworkAdapter& a = find(i->ifa_name);
    // Looked up before this check so an interface with no address still appears in the list.
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      // The length is clamped to the array's size in case sll_halen reports more.
      a.physical_address.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, sizeof(ll->sll_addr)));
    } else if (i->ifa_addr->sa_family == AF_INET) {
      a.has_ipv4 = true;
    }
  }
  freeifaddrs(list);
  return adapters;
}

OsVersion GetOsVersion() {
  OsVersion v;
  utsname u{};
  if (uname(&u) != 0) return v;
  char* end = nullptr;
  // For "6.1.0-18-amd64", strtol reads 6 and stops at '.', and the second call reads 1; a failed
  // uname leaves 0.0.
  v.major = static_cast<int>(std::strtol(u.release, &end, 10));
  if (end && *end == '.') v.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return v;
}

}  // namespace platform
