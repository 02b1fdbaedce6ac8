/*
 * Tests RegHiveWritable inside the fixture's temporary registry folder. A hive counts as writable
 * when its file, or the nearest existing folder on its path, accepts writes, and not when a file
 * sits where a folder must go or permissions are read-only.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/temp_registry.h"

using namespace platform;
using platform::testing_support::TempRegistryTest;

class RegWritable : public TempRegistryTest {};

TEST_F(RegWritable, AHiveIsWritableWhereItsFileOrFolderCanBeMade) {
  // No folder yet: made inside the temporary folder.
  EXPECT_TRUE(RegHiveWritable(HKEY_LOCAL_MACHINE));
  WriteText(MachineHive(), "[Software]\n");
  EXPECT_TRUE(RegHiveWritable(HKEY_LOCAL_MACHINE));
  EXPECT_TRUE(RegHiveWritable(HKEY_CLASSES_ROOT));

  // A file where the registry folder must go: nothing can be written.
  WriteText(Dir() + "/blocker", "x");
  // Points the registry folder under a regular file, so the folder walk in RegHiveWritable meets
  // that file and returns false.
  setenv("SUITE_REGISTRY_DIR", (Dir() + "/blocker/registry").c_str(), 1);
  EXPECT_FALSE(RegHiveWritable(HKEY_LOCAL_MACHINE));
  HKEY key = nullptr;
  EXPECT_NE(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
}

TEST_F(RegWritable, AReadOnlyHiveOrFolderIsNotWritable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files; the renamer's tests cover this as another user";
  WriteText(MachineHive(), "[Software]\n");
  ASSERT_EQ(chmod(MachineHive().c_str(), 0444), 0);
  EXPECT_FALSE(RegHiveWritable(HKEY_LOCAL_MACHINE));
  ASSERT_EQ(chmod(MachineHive().c_str(), 0644), 0);
  ASSERT_EQ(chmod(RegistryDir().c_str(), 0555), 0);
  EXPECT_FALSE(RegHiveWritable(HKEY_LOCAL_MACHINE));
  // Restoring write permission lets TearDown remove the hive and its folder.
  ASSERT_EQ(chmod(RegistryDir().c_str(), 0755), 0);
}
