#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/system.h"

using namespace platform;

namespace {

NetworkAdapter Adapter(const char* name, std::vector<uint8_t> address) {
  NetworkAdapter a;
  a.name = name;
  a.hardware_address = std::move(address);
  return a;
}

// What the kernel shows for an interface in sysfs: "02:fc:00:00:00:01" -> "02-FC-00-00-00-01".
std::string SysfsMac(const std::string& name) {
  std::ifstream in("/sys/class/net/" + name + "/address");
  std::string text;
  std::getline(in, text);
  for (char& c : text) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TEST(MacAddress, FirstSixByteAddressThatIsNotAllZero) {
  const std::vector<uint8_t> zero(6, 0);
  const std::vector<uint8_t> a{0x02, 0xfc, 0x00, 0x0a, 0xbe, 0xef};
  const std::vector<uint8_t> b{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  struct Case {
    const char* label;
    std::vector<NetworkAdapter> adapters;
    const char* mac;
  } cases[] = {
      {"none", {}, "00-00-00-00-00-00"},
      {"only all-zero", {Adapter("lo", zero)}, "00-00-00-00-00-00"},
      {"zero then real", {Adapter("lo", zero), Adapter("eth0", a)}, "02-FC-00-0A-BE-EF"},
      {"listed order wins", {Adapter("eth1", b), Adapter("eth0", a)}, "10-20-30-40-50-60"},
      {"no address (tunnel)", {Adapter("tun0", {}), Adapter("eth0", b)}, "10-20-30-40-50-60"},
      {"not 6 bytes", {Adapter("ib0", std::vector<uint8_t>(20, 0x11)), Adapter("eth0", a)}, "02-FC-00-0A-BE-EF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstMacAddress(c.adapters), c.mac) << c.label;
  EXPECT_EQ(FormatMacAddress({1, 2, 3}), "");
}

TEST(MacAddress, AdaptersAreThoseWithIpv4InIndexOrderWithTheKernelsAddresses) {
  const std::vector<NetworkAdapter> adapters = ListIpv4Adapters();
  ASSERT_FALSE(adapters.empty());  // the loopback interface always has 127.0.0.1
  EXPECT_EQ(adapters.front().name, "lo");
  EXPECT_EQ(FormatMacAddress(adapters.front().hardware_address), "00-00-00-00-00-00");
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(adapters[i - 1].index, adapters[i].index);
    }
    if (adapters[i].hardware_address.size() == 6) {
      EXPECT_EQ(FormatMacAddress(adapters[i].hardware_address), SysfsMac(adapters[i].name)) << adapters[i].name;
    }
  }
}

TEST(OsVersion, MajorAndMinorOfTheKernelRelease) {
  struct Case {
    const char* release;
    int major, minor;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15}, {"6", 6, 0},
      {"", 0, 0},                {"garbage", 0, 0},                          {"4.x", 4, 0},
      {"-3.2", 0, 0},
  };
  for (const Case& c : cases) {
    const OsVersion v = ParseOsRelease(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
  }
  const OsVersion running = GetOsVersion();
  EXPECT_EQ(running.name, "Linux");
  EXPECT_GT(running.major, 2);
  std::ifstream in("/proc/sys/kernel/osrelease");
  std::string release;
  std::getline(in, release);
  EXPECT_EQ(running.release, release);
}
