#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/registry/tests/temp_registry.h"
#include "testing/ChildProcess.h"
#include "testing/HelperBesideTest.h"
#include "testing/LoadedCore.h"
#include "tools/relabel/Relabel.h"

using platform::testing_support::TempRegistryTest;
using testing_support::ChildProcess;

namespace {

#define FILTER_KEY "SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}"
#define INPUT_KEY "SOFTWARE\\Classes\\CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\OrvaneCam"
#define CLASS_KEY "SOFTWARE\\Classes\\CLSID\\{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}"

// The camera as its installer leaves it: the three keys with the factory name.
const std::string kInstalled = "[" FILTER_KEY "]\n\"FriendlyName\"=\"OrvaneCam\"\n"
                               "[" INPUT_KEY "]\n\"FriendlyName\"=\"OrvaneCam\"\n"
                               "[" CLASS_KEY "]\n@=\"OrvaneCam\"\n";

std::string RelabelPath() { return std::string(SUITE_BIN_DIR) + "/Relabel"; }

class RelabelTest : public TempRegistryTest {
 protected:
  // The text value `value_name` of the machine key `key` ("" for none), read back through both
  // roots; the class root must agree with the machine root it is a view of.
  std::string Read(const char* key, const char* value_name, platform::HKEY root = platform::HKEY_LOCAL_MACHINE) {
    std::string path = key;
    if (root == platform::HKEY_CLASSES_ROOT) path = path.substr(std::string("SOFTWARE\\Classes\\").size());
    platform::HKEY k = nullptr;
    if (platform::RegOpenKeyEx(root, path.c_str(), 0, platform::KEY_QUERY_VALUE, &k) != platform::ERROR_SUCCESS)
      return "<no key>";
    std::string text;
    if (platform::RegQueryStringValue(k, value_name, &text) != platform::ERROR_SUCCESS) text = "<no value>";
    platform::RegCloseKey(k);
    return text;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (platform::HKEY root : {platform::HKEY_CLASSES_ROOT, platform::HKEY_LOCAL_MACHINE}) {
      names.push_back(Read(FILTER_KEY, "FriendlyName", root));
      names.push_back(Read(INPUT_KEY, "FriendlyName", root));
      names.push_back(Read(CLASS_KEY, nullptr, root));
    }
    return names;
  }
  int Run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    std::string program = RelabelPath();
    if (!prefix.empty()) {
      program = argv[0];
      argv.erase(argv.begin());
      argv.push_back(RelabelPath());
    }
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(program, argv, Dir() + "/out.txt", Dir() + "/err.txt");
    return child.Wait(10000);
  }
  std::string Out() { return testing_support::ReadFileText(Dir() + "/out.txt"); }
};

}  // namespace

TEST_F(RelabelTest, WritesTheNameIntoAllSixPlaces) {
  WriteText(MachineHive(), kInstalled);
  const std::string name = "直播 \"Cam\" 's";
  EXPECT_EQ(Run({name}), 0);
  EXPECT_EQ(Names(), std::vector<std::string>(6, name));
  // Linux programs see a loopback device's label; the user is told how to set it.
  EXPECT_NE(Out().find("card_label='直播 \"Cam\" '\\''s'"), std::string::npos) << Out();
  EXPECT_NE(Out().find("exclusive_caps=1"), std::string::npos) << Out();
}

TEST_F(RelabelTest, AMissingKeyStopsTheRootAndFails) {
  struct Case {
    const char* label;
    std::string hive;
    std::vector<std::string> names;  // HKCR's three, then HKLM's three
  } cases[] = {
      {"nothing installed", "", std::vector<std::string>(6, "<no key>")},
      {"no filter entry: nothing written",
       "[" INPUT_KEY "]\n\"FriendlyName\"=\"OrvaneCam\"\n[" CLASS_KEY "]\n@=\"OrvaneCam\"\n",
       {"<no key>", "OrvaneCam", "OrvaneCam", "<no key>", "OrvaneCam", "OrvaneCam"}},
      {"no input entry: the filter entry only",
       "[" FILTER_KEY "]\n\"FriendlyName\"=\"OrvaneCam\"\n[" CLASS_KEY "]\n@=\"OrvaneCam\"\n",
       {"Neu", "<no key>", "OrvaneCam", "Neu", "<no key>", "OrvaneCam"}},
  };
  for (const Case& c : cases) {
    WriteText(MachineHive(), c.hive);
    EXPECT_EQ(Run({"Neu"}), 255) << c.label;  // -1
    EXPECT_EQ(Names(), c.names) << c.label;
  }
}

TEST_F(RelabelTest, WithoutANameOrRightsNothingIsWritten) {
  WriteText(MachineHive(), kInstalled);
  std::string before;
  ASSERT_TRUE(platform::ReadFileBytes(MachineHive(), before));
  EXPECT_EQ(Run({}), 255);

  // The registry folder belongs to root and another user runs the renamer.
  if (geteuid() == 0) {
    chmod(Dir().c_str(), 0755);
    EXPECT_EQ(Run({"Neu"}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 255);
    EXPECT_FALSE(Out().empty());  // the hint still tells how the label is set
  }
  // A file where the registry folder would go.
  WriteText(Dir() + "/blocker", "x");
  setenv("SUITE_REGISTRY_DIR", (Dir() + "/blocker/registry").c_str(), 1);
  EXPECT_EQ(Run({"Neu"}), 255);
  setenv("SUITE_REGISTRY_DIR", RegistryDir().c_str(), 1);

  std::string after;
  ASSERT_TRUE(platform::ReadFileBytes(MachineHive(), after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(Names(), std::vector<std::string>(6, "OrvaneCam"));
}

TEST_F(RelabelTest, TheEngineRenamesThroughTheRenamerAndReadsTheNewName) {
  WriteText(MachineHive(), kInstalled);
  testing_support::HelperBesideTest relabel("Relabel");
  ASSERT_TRUE(relabel.Ok());
  testing_support::LoadedCore core;
  ASSERT_TRUE(core);
  char name[64] = "x";
  EXPECT_EQ(core->GetVirtualCameraName(name, sizeof name), 1);
  EXPECT_STREQ(name, "OrvaneCam");
  ASSERT_EQ(core->RenameVirtualCamera("Studio Cam 2"), 1);
  // The renamer runs on its own; the engine sees the name once it has written it.
  EXPECT_TRUE(testing_support::WaitFor(
      [&] { return core->GetVirtualCameraName(name, sizeof name) == 1 && std::string(name) == "Studio Cam 2"; },
      10000));
  EXPECT_STREQ(name, "Studio Cam 2");
  EXPECT_EQ(Names(), std::vector<std::string>(6, "Studio Cam 2"));
}
