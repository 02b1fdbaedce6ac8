/*
 * Checks the crash reporter's machine report. Hand-built MixerDevice trees are passed to
 * FormatMixerDump, and the output is compared with the exact expected text, including the early
 * stops when a device cannot be opened or read. The MMRESULT, component and control name tables
 * are checked, along with the live sound server's sinks and monitors. It also covers how
 * PickMacAddress chooses an adapter, which lines FormatSystemInfo prints, and GatherSystemFacts
 * reading versions from the per-test registry folder.
 */
#include "tools/crashpost/SoundDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "tools/crashpost/SystemInfo.h"
#include "tools/crashpost/tests/CrashpostTestSupport.h"

using namespace crashpost;

namespace {

// Every line block is framed above and below by this rule, after the block's indent.
const std::string kDashes71(71, '-');
// Printed once per opened device, after its destination count.
const std::string kPayAttention =
    "\nPay particular attention to the \"Line type\" and \"Control type\" lines.\n"
    "You will pass these to the Init() functions of the various CMixerBase-derived classes\n"
    "to specify which type of control you want to use.\n";

// One destination with volume and mute controls. Its single source has a declared control count of
// two but controls_read false, so the source block ends at "List of controls follows:" with no
// control blocks.
MixerDevice OneSinkWithItsMonitor() {
  // Printed as Min 0, Max 65536, Steps 65536 and CurrentValue 32768. The mute control below prints
  // Max 1, Steps 0, value 1 and the uniform flag line.
  MixerControl volume{0, kControlVolume, "Volume", "Volume", 0, 65536, 65536, 0, true, 0, 32768};
  MixerControl mute{1, kControlMute, "Mute", "Mute", 0, 1, 0, kControlUniform, true, 0, 1};
  MixerLine monitor;
  monitor.id = 0x10000;
  monitor.component_type = kSrcWaveOut;
  monitor.name = "Monitor of Null Output";
  monitor.short_name = "Monitor of Null";
  monitor.flags = kLineSource;
  monitor.target_type = kTargetWaveIn;
  monitor.target_name = "null.monitor";
  monitor.channels = 2;
  monitor.control_count = 2;
  monitor.controls_read = false;  // the control list call failed: no control blocks
  MixerLine sink;
  sink.id = 0;
  sink.component_type = kDstSpeakers;
  sink.name = "Null Output";
  sink.short_name = "Null Output";
  // kLineActive alone produces the "Audio line is active" sentence; kLineSource on the monitor
  // produces the single-destination sentence instead.
  sink.flags = kLineActive;
  sink.target_type = kTargetWaveOut;
  sink.target_name = "null";
  sink.channels = 2;
  sink.control_count = 2;
  sink.controls = {volume, mute};
  sink.sources = {monitor};
  MixerDevice device;
  device.name = "pulseaudio 16.1";
  device.destinations = {sink};
  return device;
}

// An empty device list gives a single line, with no count header.
TEST(MixerDump, NoDeviceSaysSo) { EXPECT_EQ(FormatMixerDump({}), "No mixer device present\n"); }

// Destinations use a 99-star banner and a one-space indent, controls sit two tabs in, and sources
// use an 86-'=' banner and a tab indent. Only the destination prints its source-line count, and
// the target types print as 1 and 2 before their names.
TEST(MixerDump, DeviceDestinationSourceAndControlsInTheKnownLayout) {
  const std::string expected =
      "您的电脑一共有1个音频设备\n"
      "\n===============================\n设备ID：0\n===========================\n"
      "Name of device: pulseaudio 16.1\n"
      "Number of destination lines: 1\n\n" +
      kPayAttention +
      // destination banner
      "\n" + std::string(99, '*') + "\n** Destination line. Index = 0  " + std::string(67, '*') + "\n" +
      std::string(99, '*') + "\n" +
      // destination line block, empty indent
      " " + kDashes71 + "\n" +
      " Line ID : 0 Line type : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS\n" +
      " " + kDashes71 + "\n" +
      " Audio line is an adjustable (gain and/or attenuation) destination intended to drive speakers.\n"
      " Name: Null Output\n"
      " Short Name: Null Output\n\n"
      " Audio line is active.  signal is probably passing through the line.\n"
      "     Target type: 1 --    MIXERLINE_TARGETTYPE_WAVEOUT\n"
      "     Target name: null\n"
      "     Manufacturer and product IDs: 0 -- 0 (see mmreg.h or help subject: \"Manufacturer and Product "
      "Identifiers\")\n\n"
      " Number of source lines associated with destination line: 1\n"
      " Number of channels: 2\n"
      " Number of controls: 2\n"
      " List of controls follows:\n"
      // the two controls
      "\n\t\t   ---------------------------- Control ----------------------------ID:0\n"
      "\t\t     Control type:\tMIXERCONTROL_CONTROLTYPE_VOLUME\n"
      "\t\t   -----------------------------------------------------------------\n"
      "\t\t     Short Name: Volume\n"
      "\t\t     Name: Volume\n"
      "\t\t     - Min: 0\n"
      "\t\t     - Max: 65536\n"
      "\t\t     - CurrentValue: 32768\n"
      "\t\t     - Steps: 65536\n"
      "\t\t     Status and support flags:\n"
      "\n\t\t   ---------------------------- Control ----------------------------ID:1\n"
      "\t\t     Control type:\tMIXERCONTROL_CONTROLTYPE_MUTE\n"
      "\t\t   -----------------------------------------------------------------\n"
      "\t\t     Short Name: Mute\n"
      "\t\t     Name: Mute\n"
      "\t\t     - Min: 0\n"
      "\t\t     - Max: 1\n"
      "\t\t     - CurrentValue: 1\n"
      "\t\t     - Steps: 0\n"
      "\t\t     Status and support flags:\n"
      "\t\t         - Uniform control\n"
      // source banner and line block, tab indent
      "\n\t" + std::string(86, '=') + "\n\t== Source line. Index = 0 " + std::string(59, '=') + "\n\t" +
      std::string(86, '=') + "\n" +
      "\t " + kDashes71 + "\n" +
      "\t Line ID : 65536\t Line type :\t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT\n" +
      "\t " + kDashes71 + "\n" +
      "\t Audio line is a source originating from the waveform-audio output digital-to-analog converter (DAC).\n"
      "\t Name: Monitor of Null Output\n"
      "\t Short Name: Monitor of Null\n\n"
      "\t Audio line is an audio source line associated with a single audio destination line.\n"
      "\t     Target type: 2 --    MIXERLINE_TARGETTYPE_WAVEIN\n"
      "\t     Target name: null.monitor\n"
      "\t     Manufacturer and product IDs: 0 -- 0 (see mmreg.h or help subject: \"Manufacturer and Product "
      "Identifiers\")\n\n"
      "\t Number of channels: 2\n"
      "\t Number of controls: 2\n"
      "\t List of controls follows:\n";
  EXPECT_EQ(FormatMixerDump({OneSinkWithItsMonitor()}), expected);
}

TEST(MixerDump, UnknownTypesStateAndUnreadableValues) {
  MixerDevice device = OneSinkWithItsMonitor();
  MixerLine& line = device.destinations[0];
  // With an unknown type, the name lookup returns null and nothing follows "Line type :" before
  // the line break.
  line.component_type = 0x2222;         // unknown: just a line end after "Line type :"
  line.flags = kLineActive | kLineSource;  // not one of the three words: no state sentence
  // An unknown target type leaves the text after "--    " empty instead of failing.
  line.target_type = 9;
  // An unread value is printed as "Unknown(return ...)" with the result name of value_error; the
  // expected text shows 1025 as MIXERR_INVALCONTROL.
  line.controls[0].value_known = false;
  line.controls[0].value_error = 1025;
  line.controls[1].type = 0x20019999;  // unknown control type of the switch class
  // Each flag gives its own line under "Status and support flags", disabled before multiple.
  line.controls[1].flags = kControlDisabled | kControlMultiple;
  const std::string text = FormatMixerDump({device});
  EXPECT_NE(text.find(" Line ID : 0 Line type :\n Name: Null Output\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Audio line is active"), std::string::npos);
  EXPECT_NE(text.find("     Target type: 9 --    \n"), std::string::npos);
  EXPECT_EQ(text.find("Number of source lines associated"), std::string::npos);
  EXPECT_NE(text.find("\t\t     - CurrentValue: Unknown(return MIXERR_INVALCONTROL)\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t     Control type:\t---- UNKNOWN CONTROL TYPE ----\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t         - Control is disabled\n\t\t         - Multiple control. The control has two or "
                      "more possible settings.\n"),
            std::string::npos);
}

// The header still counts both devices, but the unopened first device stops the loop, so the
// working second one is never printed.
TEST(MixerDump, ADeviceThatCannotBeOpenedEndsTheDeviceLoop) {
  MixerDevice closed;
  closed.opened = false;
  const std::string text = FormatMixerDump({closed, OneSinkWithItsMonitor()});
  EXPECT_EQ(text,
            "您的电脑一共有2个音频设备\n\n===============================\n设备ID：0\n===========================\n"
            "Could not open mixer device\n");
}

// Unreadable capabilities on the middle device print that line and end the dump. The third
// device's banner must not appear, and only the suffix is compared because the first device's text
// comes before it.
TEST(MixerDump, UnreadableCapabilitiesEndTheWholeDump) {
  MixerDevice broken = OneSinkWithItsMonitor();
  broken.caps_read = false;
  const std::string text = FormatMixerDump({OneSinkWithItsMonitor(), broken, OneSinkWithItsMonitor()});
  const std::string tail = "\n===============================\n设备ID：1\n===========================\n"
                           "mixerGetDevCaps == MMSYSERR_NOERROR\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("设备ID：2"), std::string::npos);
}

TEST(MixerNames, ResultAndTypeNames) {
  EXPECT_STREQ(ResultName(0), "MMSYSERR_NOERROR");
  EXPECT_STREQ(ResultName(11), "MMSYSERR_INVALPARAM");
  EXPECT_STREQ(ResultName(1024), "MIXERR_INVALLINE");
  // Result codes outside the table get a fixed name instead of null; component types do not, so
  // callers must check for nullptr.
  EXPECT_STREQ(ResultName(77), "MMRESULT_UNKNOWN");
  EXPECT_STREQ(ComponentTypeName(kSrcMicrophone), "MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE");
  EXPECT_EQ(ComponentTypeName(0x3000), nullptr);
  EXPECT_STREQ(ControlTypeName(0x70010001), "MIXERCONTROL_CONTROLTYPE_MUX");
}

// The test environment's sound server has a null sink (scripts/test): it is one destination
// whose first source line is its own monitor.
TEST(SoundServer, SinksAreDestinationsWithTheirMonitorFirst) {
  std::vector<MixerDevice> devices = ReadSoundServerMixers();
  // Machines with no sound server produce no devices, so the test is skipped instead of failing.
  if (devices.empty()) GTEST_SKIP() << "no sound server";
  ASSERT_EQ(devices.size(), 1u);
  ASSERT_FALSE(devices[0].destinations.empty());
  bool found = false;
  for (const MixerLine& dst : devices[0].destinations) {
    EXPECT_EQ(dst.component_type, kDstSpeakers);
    EXPECT_EQ(dst.target_type, kTargetWaveOut);
    ASSERT_EQ(dst.controls.size(), 2u);
    EXPECT_EQ(dst.controls[0].type, kControlVolume);
    EXPECT_EQ(dst.controls[1].type, kControlMute);
    ASSERT_FALSE(dst.sources.empty());
    EXPECT_EQ(dst.sources[0].component_type, kSrcWaveOut);
    // Each sink's monitor is matched by the sink's name plus ".monitor", which ties the first
    // source to its destination.
    EXPECT_EQ(dst.sources[0].target_name, dst.target_name + ".monitor");
    EXPECT_EQ(dst.sources[0].flags & kLineSource, kLineSource);
    // Other sinks are allowed; only the test server's own sink must be among them.
    if (dst.target_name == "suite_null") found = true;
  }
  EXPECT_TRUE(found) << "the test server's null sink is missing";
  EXPECT_NE(FormatMixerDump(devices).find("Target name: suite_null\n"), std::string::npos);
}

TEST(MacAddress, FirstIpv4AdapterWithASixByteAddressThatIsNotZero) {
  using platform::NetworkAdapter;
  // lo is all zero and ib0 has eight bytes, so neither qualifies. eth0 is the first that does,
  // ahead of eth1.
  std::vector<NetworkAdapter> adapters = {
      {"lo", 1, {0, 0, 0, 0, 0, 0}},
      {"ib0", 2, {1, 2, 3, 4, 5, 6, 7, 8}},  // not 6 bytes
      {"eth0", 3, {0x0a, 0xbc, 0xde, 0xf0, 0x01, 0x23}},
      {"eth1", 4, {0x0b, 0, 0, 0, 0, 1}},
  };
  // Bytes are written as two upper-case hex digits joined by hyphens.
  EXPECT_EQ(PickMacAddress(adapters), "0A-BC-DE-F0-01-23");
  // Only lo and ib0 remain, and neither qualifies.
  adapters.erase(adapters.begin() + 2, adapters.end());
  EXPECT_EQ(PickMacAddress(adapters), std::nullopt);
  EXPECT_EQ(PickMacAddress({}), std::nullopt);
}

TEST(SystemInfoText, LinesAppearOnlyWhenTheirValueWasFound) {
  SystemFacts f;
  f.os_version = {6, 1};
  // The MAC, DirectX and player lines are left out when unset, while OsVersion and the sound dump
  // are always written.
  EXPECT_EQ(FormatSystemInfo(f), "OsVersion: 6.1\nNo mixer device present\n");
  f.mac_address = "0A-BC-DE-F0-01-23";
  f.dx_version = "4.09.00.0904";
  f.wmp_version = "12,0,7601,17514";
  EXPECT_EQ(FormatSystemInfo(f),
            "MACAddress: 0A-BC-DE-F0-01-23\nOsVersion: 6.1\nDxVersion: 4.09.00.0904\nWmpVersion: 12,0,7601,17514\n"
            "No mixer device present\n");
}

class SystemFactsTest : public crashpost_test::IsolatedTest {};

TEST_F(SystemFactsTest, VersionsComeFromTheMachineRegistryWhenTheyExist) {
  // The per-test registry folder starts empty, so the key is absent at first.
  EXPECT_EQ(GatherSystemFacts().dx_version, std::nullopt);
  platform::HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", 0, nullptr, 0,
                                     platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            platform::ERROR_SUCCESS);
  // A 300-character value shows that the read keeps only its first 259 characters.
  ASSERT_EQ(platform::RegSetStringValue(key, "Version", std::string(300, '9')), platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  SystemFacts f = GatherSystemFacts();
  EXPECT_EQ(f.dx_version, std::string(259, '9'));
  // Only the DirectX key was created, so the player version stays absent.
  EXPECT_EQ(f.wmp_version, std::nullopt);
  EXPECT_EQ(f.os_version.major, platform::GetOsVersion().major);
}

}  // namespace
