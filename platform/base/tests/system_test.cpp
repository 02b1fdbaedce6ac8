/*
 * Checks the network adapter list and the OS version against what the kernel exposes under /sys
 * and /proc, which serve as references independent of the code under test.
 */
#include "platform/base/system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "platform/base/paths.h"

using namespace platform;

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Formats bytes as lowercase hex pairs joined by colons, the form of
// /sys/class/net/<name>/address: {0x02, 0xab} gives "02:ab". part holds a colon, two digits and
// the terminator.
std::string Colons(const std::vector<uint8_t>& bytes) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(part, sizeof(part), i ? ":%02x" : "%02x", bytes[i]);
    text += part;
  }
  return text;
}

// The kernel's own view in /sys/class/net is the independent reference.
TEST(System, AdaptersAreTheKernelsInterfacesWithTheirAddresses) {
  std::set<std::string> expected;
  for (const std::string& name : ListDirectory("/sys/class/net")) expected.insert(name);
  std::set<std::string> listed;
  for (const NetworkAdapter& a : GetNetworkAdapters()) {
    listed.insert(a.name);
    const std::string sys = FirstLine("/sys/class/net/" + a.name + "/address");
    // Adapters without a hardware address are not compared with /sys.
    if (!a.physical_address.empty()) {
      EXPECT_EQ(Colons(a.physical_address), sys) << a.name;
    }
    if (a.name == "lo") {
      EXPECT_TRUE(a.has_ipv4);
    }
  }
  // getifaddrs lists the interfaces that are up or have addresses; every one exists in /sys.
  for (const std::string& name : listed) EXPECT_TRUE(expected.count(name)) << name;
  // Loopback must be present in the list.
  EXPECT_TRUE(listed.count("lo"));
}

TEST(System, OsVersionIsTheKernelReleasesFirstTwoNumbers) {
  const std::string release = FirstLine("/proc/sys/kernel/osrelease");
  int major = 0, minor = 0;
  // The release starts with major.minor: "6.8.0-generic" gives 6 and 8, and sscanf must fill both.
  ASSERT_EQ(std::sscanf(release.c_str(), "%d.%d", &major, &minor), 2) << release;
  OsVersion v = GetOsVersion();
  EXPECT_EQ(v.major, major);
  EXPECT_EQ(v.minor, minor);
}

}  // namespace
