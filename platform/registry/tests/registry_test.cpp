/*
 * Tests the file-backed registry API declared in registry.h, using the fixture's temporary hive
 * files (UserHive, MachineHive, RegistryDir). Most tests make calls and then check both the
 * results and the hive text on disk, or write hive text by hand and check how it is read. The
 * tests cover key creation and names, value types and size rules, escaping, parse errors in a
 * damaged hive, the HKEY_CLASSES_ROOT view, access rights, deletion and stale handles, and
 * enumeration. The last tests cover hand edits made between writes, writers in several processes
 * and threads at once, and mirroring of Run values to autostart entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/temp_registry.h"

using namespace platform;
using platform::testing_support::ScopedKey;

namespace {

class Registry : public platform::testing_support::TempRegistryTest {
 protected:
  // Creates (or opens) a key with full access.
  HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition), ERROR_SUCCESS)
        << path;
    return key;
  }
  std::string QueryString(HKEY key, const char* name) {
    std::string out;
    EXPECT_EQ(RegQueryStringValue(key, name, &out), ERROR_SUCCESS) << (name ? name : "(default)");
    return out;
  }
};

TEST_F(Registry, OpenDoesNotCreateAndCreateReportsDisposition) {
  ScopedKey missing;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, KEY_SET_VALUE, missing.Out()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.get(), nullptr);
  // A failed open must not create the hive file on disk.
  EXPECT_FALSE(FileExists(UserHive())) << "a failed open wrote the hive";

  DWORD disposition = 0;
  HKEY created = Create(HKEY_CURRENT_USER, "Software\\OrvaneVCamera\\Sub", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(created);
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\OrvaneVCamera\\Sub", &disposition);
  // The same disposition variable is reused; this second call overwrites it.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(again);

  // The parents were created on the way and exist as keys of their own.
  ScopedKey parent;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, KEY_READ, parent.Out()), ERROR_SUCCESS);
  // The other hive is separate.
  ScopedKey other;
  // The same path in the machine hive was never created.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\OrvaneVCamera", 0, KEY_READ, other.Out()),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NamesMatchWithoutCaseAndKeepTheirFirstCase) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\OrvaneVCamera");
  ASSERT_EQ(RegSetDwordValue(key, "Skin", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetStringValue(key, "Kamera-Ä", "x"), ERROR_SUCCESS);
  RegCloseKey(key);

  ScopedKey upper;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\orvanevcamera", 0, KEY_ALL_ACCESS, upper.Out()), ERROR_SUCCESS);
  DWORD skin = 0;
  EXPECT_EQ(RegQueryDwordValue(upper, "SKIN", &skin), ERROR_SUCCESS);
  EXPECT_EQ(skin, 1u);
  // Case folding also covers non-ASCII letters, here "Ä" and "ä".
  EXPECT_EQ(QueryString(upper, "kamera-ä"), "x");  // non-ASCII letters fold too
  // Writing under another case replaces the value and keeps its first name.
  ASSERT_EQ(RegSetDwordValue(upper, "skin", 0), ERROR_SUCCESS);
  char name[32];
  DWORD name_size = sizeof name;
  ASSERT_EQ(RegEnumValue(upper, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Index 0 is the value created first, and it keeps its original spelling.
  EXPECT_STREQ(name, "Skin");
  name_size = sizeof name;
  // Index 2 is past the two values, which shows the write in another case added no third value.
  EXPECT_EQ(RegEnumValue(upper, 2, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegQueryDwordValue(upper, "Skin", &skin), ERROR_SUCCESS);
  EXPECT_EQ(skin, 0u);

  ScopedKey software;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software", 0, KEY_READ, software.Out()), ERROR_SUCCESS);
  name_size = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(software, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "OrvaneVCamera");
  // 13 is the length of the name without its terminator.
  EXPECT_EQ(name_size, 13u);
}

TEST_F(Registry, DefaultValueIsTheEmptyName) {
  ScopedKey key;
  *key.Out() = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}");
  DWORD size = 0;
  // Before anything is written the default value does not exist, even though the key does.
  EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegSetStringValue(key, nullptr, "OrvaneCam"), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key, ""), "OrvaneCam");
  EXPECT_EQ(QueryString(key, nullptr), "OrvaneCam");
  ASSERT_EQ(RegSetStringValue(key, "", "Renamed"), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key, nullptr), "Renamed");
  // In the hive file the default value is written as '@'.
  EXPECT_NE(ReadText(MachineHive()).find("@=\"Renamed\""), std::string::npos);
  ASSERT_EQ(RegDeleteValue(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueryReportsTypeAndSize) {
  ScopedKey key;
  *key.Out() = Create(HKEY_CURRENT_USER, "Software\\Types");
  ASSERT_EQ(RegSetStringValue(key, "text", "abc"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDwordValue(key, "number", 0x12345678), ERROR_SUCCESS);
  const BYTE blob[] = {0, 1, 0, 2};
  ASSERT_EQ(RegSetValueEx(key, "blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A caller that passes a size larger than the text (as wide-character callers do) stores the text only.
  // The size may even exceed the buffer: nothing past the terminator is read (ASan would see it).
  const std::string cam = "Cam";
  // The size passed is (3 + 1) * 2 = 8 bytes, but only "Cam" and its terminator (4 bytes) are
  // stored.
  ASSERT_EQ(RegSetValueEx(key, "padded", 0, REG_SZ, reinterpret_cast<const BYTE*>(cam.c_str()),
                          static_cast<DWORD>((cam.size() + 1) * 2)),
            ERROR_SUCCESS);

  struct Case {
    const char* name;
    DWORD type;
    DWORD size;
    std::string bytes;
  } cases[] = {
      {"text", REG_SZ, 4, std::string("abc\0", 4)},
      {"number", REG_DWORD, 4, std::string("\x78\x56\x34\x12", 4)},
      {"blob", REG_BINARY, 4, std::string("\0\1\0\2", 4)},
      {"padded", REG_SZ, 4, std::string("Cam\0", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    // A 2-byte buffer is too small for any of these 4-byte values: the call gives ERROR_MORE_DATA
    // and sets size to 4.
    BYTE small[2] = {0xEE, 0xEE};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, c.name, nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.size) << "the size needed";
    BYTE exact[8] = {};
    size = c.size;
    EXPECT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, exact, &size), ERROR_SUCCESS);
    // Text comes back with its terminator included in the size.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(exact), size), c.bytes);
  }

  BYTE buf[8];
  // A data buffer without a size pointer is refused.
  EXPECT_EQ(RegQueryValueEx(key, "text", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  const DWORD three = 3;
  // REG_DWORD takes exactly 4 bytes, so 3 bytes are refused.
  EXPECT_EQ(RegSetValueEx(key, "short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 3),
            ERROR_INVALID_PARAMETER);
  // Null data with a non-zero size is refused.
  EXPECT_EQ(RegSetValueEx(key, "null", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);

  // RegGetValue filters by type.
  DWORD number = 0, size = sizeof number;
  // RegGetValue reaches the value through a sub-key path from the root, with no handle opened
  // first.
  EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\Types", "number", RRF_RT_REG_DWORD, nullptr, &number, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);
  size = sizeof buf;
  EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\Types", "number", RRF_RT_REG_SZ, nullptr, buf, &size),
            ERROR_UNSUPPORTED_TYPE);
  std::string text;
  // The string helper accepts only REG_SZ and REG_EXPAND_SZ.
  EXPECT_EQ(RegQueryStringValue(key, "number", &text), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(Registry, TextSurvivesTheFileWhateverItHolds) {
  // The text holds quotes, backslashes, a newline, a tab, a control byte, CJK and brackets, so
  // every escape of the file format is exercised.
  const std::string awkward = "\"quoted\" C:\\path\\x\nline2\ttab \x01 中文 ]=[";
  {
    ScopedKey key;
    *key.Out() = Create(HKEY_CURRENT_USER, "Software\\Odd [name] = 1");
    ASSERT_EQ(RegSetStringValue(key, "a \"name\" = \\ ;", awkward), ERROR_SUCCESS);
  }
  std::string problem;
  // The escaped text must parse back without errors.
  EXPECT_TRUE(RegCheckHive(HKEY_CURRENT_USER, &problem)) << problem;
  ScopedKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\odd [NAME] = 1", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key, "A \"NAME\" = \\ ;"), awkward);
  // Key names that would break the file's lines are refused.
  HKEY bad = nullptr;
  // A newline is a control character, so it cannot appear in a key name.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\line\nbreak", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bad,
                           nullptr),
            ERROR_BAD_PATHNAME);
}

TEST_F(Registry, HandWrittenHiveIsRead) {
  // The text mixes a byte-order mark, CRLF and LF line ends, spaces around '=', a one-digit dword,
  // escaped quotes, a spaced hex list, hex(b), an empty section and a repeated section.
  WriteText(UserHive(),
            "\xEF\xBB\xBF; written by hand\r\n"
            "# another comment\n"
            "\n"
            "[Software\\OrvaneVCamera]\n"
            "  \"Skin\" = dword:1\n"
            "\"version\"=\"1.0.0.7\"\r\n"
            "@=\"default \\\"text\\\"\"\n"
            "\"Blob\"=hex: 01, ff ,00\n"
            "\"Big\"=hex(b):2a,00,00,00,00,00,00,00\n"
            "[Software\\Empty]\n"
            "[Software\\OrvaneVCamera]\n"
            "\"Later\"=\"merged\"\n");
  ScopedKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, KEY_READ, key.Out()), ERROR_SUCCESS);
  DWORD skin = 0;
  EXPECT_EQ(RegQueryDwordValue(key, "Skin", &skin), ERROR_SUCCESS);
  EXPECT_EQ(skin, 1u);
  EXPECT_EQ(QueryString(key, "version"), "1.0.0.7");
  EXPECT_EQ(QueryString(key, nullptr), "default \"text\"");
  EXPECT_EQ(QueryString(key, "Later"), "merged");
  BYTE blob[4];
  DWORD type = 0, size = sizeof blob;
  EXPECT_EQ(RegQueryValueEx(key, "Blob", nullptr, &type, blob, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob), size), std::string("\x01\xff\x00", 3));
  size = 0;
  // hex(b) is type 11, which is REG_QWORD.
  EXPECT_EQ(RegQueryValueEx(key, "Big", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  EXPECT_EQ(size, 8u);
  ScopedKey empty;
  // A section with no values still makes its key exist.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Empty", 0, KEY_READ, empty.Out()), ERROR_SUCCESS);
}

// text is the hive file, line is the line number the message must name, and reason_part is a piece
// of the reason it must contain.
struct BrokenCase {
  std::string text;
  int line;
  const char* reason_part;
};

class BrokenHive : public Registry, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenHive, IsReportedWithItsLineAndNeverOverwritten) {
  const BrokenCase& c = GetParam();
  WriteText(UserHive(), c.text);
  const std::string before = ReadText(UserHive());

  ScopedKey key;
  // The failure comes from the broken file, even though this call only reads.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", 0, KEY_READ, key.Out()), ERROR_BADDB);
  std::string text = GetLastErrorText();
  EXPECT_NE(text.find(UserHive()), std::string::npos) << text;
  // The message names the line as "line N:", counting comment and blank lines.
  EXPECT_NE(text.find("line " + std::to_string(c.line) + ":"), std::string::npos) << text;
  EXPECT_NE(text.find(c.reason_part), std::string::npos) << text;
  std::string problem;
  EXPECT_FALSE(RegCheckHive(HKEY_CURRENT_USER, &problem));
  // RegCheckHive reports the same text that the failed call left in the last error.
  EXPECT_EQ(problem, text);

  HKEY created = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                           nullptr),
            ERROR_BADDB);
  EXPECT_EQ(RegSetDwordValue(HKEY_CURRENT_USER, "Root", 1), ERROR_BADDB);
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_BADDB);
  // Neither the create, the value write nor the tree delete changed the file.
  EXPECT_EQ(ReadText(UserHive()), before) << "a broken hive was rewritten";

  // The machine hive is unaffected, and fixing the file by hand makes the user hive usable.
  EXPECT_EQ(RegSetDwordValue(HKEY_LOCAL_MACHINE, "Root", 1), ERROR_SUCCESS);
  // Rewriting the file is enough to recover; the next write and read work in the same process.
  WriteText(UserHive(), "[Software\\OrvaneVCamera]\n\"Skin\"=dword:00000001\n");
  EXPECT_EQ(RegSetDwordValue(HKEY_CURRENT_USER, "Root", 1), ERROR_SUCCESS);
  DWORD skin = 0, size = sizeof skin;
  EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\OrvaneVCamera", "Skin", RRF_RT_REG_DWORD, nullptr, &skin, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(skin, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenHive,
    ::testing::Values(
        BrokenCase{"[Software\\OrvaneVCamera]\nSkin=1\n", 2, "expected a [key] line"},
        BrokenCase{"; c\n[Software\\OrvaneVCamera\n", 2, "must end with ']'"},
        BrokenCase{"[A]\n\"Skin\"=dword:12345678Z\n", 2, "dword needs"},
        BrokenCase{"[A]\n\"Skin\"=dword:\n", 2, "dword needs"},
        BrokenCase{"[A]\n\n\"name=\"x\"\n", 3, "expected '='"},
        BrokenCase{"[A]\n\"v\"=\"unterminated\n", 2, "no closing"},
        BrokenCase{"\"v\"=\"x\"\n[A]\n", 1, "before the first [key]"},
        BrokenCase{"[A]\n\"v\"=\"1\"\n\"V\"=\"2\"\n", 3, "appears twice"},
        BrokenCase{"[A]\n\"v\"=\"bad \\q escape\"\n", 2, "unknown escape"},
        BrokenCase{"[A\\\\B]\n", 1, "empty or unusable part"},
        BrokenCase{"[A]\n\"v\"=hex:1,2\n", 2, "two-digit bytes"},
        BrokenCase{"[A]\n\"v\"=\"x\" trailing\n", 2, "after the closing"},
        BrokenCase{"[A]\n\"v\"=maybe\n", 2, "a value must be"},
        BrokenCase{"[A]\n\"v\"=\"a\\x00b\"\n", 2, "\\x needs"},
        BrokenCase{"[A]\n\"v\"=hex(zz):01\n", 2, "hex(type)"},
        BrokenCase{std::string("[A]\n\"v\"=\"a\0b\"\n", 14), 2, "NUL"}));

TEST_F(Registry, ClassesRootIsTheMachineClassesKey) {
  const char* clsid = "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}";
  ScopedKey view_root;
  // A null sub-key opens the view root itself.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, view_root.Out()), ERROR_SUCCESS);
  char name[64];
  DWORD name_size = sizeof name;
  // SOFTWARE\Classes does not exist yet, and the view reads as empty rather than as an error.
  EXPECT_EQ(RegEnumKeyEx(view_root, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS)
      << "an absent Classes key reads as an empty view";
  {
    ScopedKey key;
    *key.Out() = Create(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid).c_str());
    ASSERT_EQ(RegSetStringValue(key, nullptr, "OrvaneCam"), ERROR_SUCCESS);
  }
  ScopedKey machine;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\Classes\\CLSID\\") + clsid).c_str(), 0,
                         KEY_QUERY_VALUE, machine.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(machine, nullptr), "OrvaneCam");
  name_size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(view_root, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "CLSID");
  // The root of the view cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, AccessRightsOfTheHandleAreChecked) {
  // The handle is closed at once; the call is only there to create Software\Rights and its Child.
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Rights\\Child"));
  ScopedKey read_only;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, read_only.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(read_only, "x", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(read_only, "x"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  // KEY_READ (0x20019) has bits 0x1, 0x8 and 0x10 but neither KEY_SET_VALUE (0x2) nor
  // KEY_CREATE_SUB_KEY (0x4), so the set, the delete and this create are all refused.
  EXPECT_EQ(RegCreateKeyEx(read_only, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  // Opening an existing child needs no create right.
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyEx(read_only, "Child", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(sub);

  ScopedKey set_only;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_SET_VALUE, set_only.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegSetDwordValue(set_only, "x", 1), ERROR_SUCCESS);
  DWORD v = 0;
  // KEY_SET_VALUE alone allows writing the value but not reading it back or listing subkeys.
  EXPECT_EQ(RegQueryDwordValue(set_only, "x", &v), ERROR_ACCESS_DENIED);
  char name[16];
  DWORD name_size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(set_only, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, DeletingKeysAndValues) {
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Tree\\A\\B"));
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tree\\A\\B", 0, KEY_ALL_ACCESS, &b), ERROR_SUCCESS);
  ASSERT_EQ(RegSetDwordValue(b, "v", 7), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteValue(b, "missing"), ERROR_FILE_NOT_FOUND);
  // A key that still has a subkey cannot be removed with RegDeleteKey.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree\\A"), ERROR_ACCESS_DENIED) << "A still has a subkey";
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Tree\\Nope"), ERROR_FILE_NOT_FOUND);
  // The tree delete also matches the path without case.
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "software\\TREE"), ERROR_SUCCESS);

  // The handle names a key that is gone.
  DWORD v = 0;
  // The handle b is still open, but its key is gone, so calls on it give ERROR_KEY_DELETED rather
  // than ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegQueryDwordValue(b, "v", &v), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetDwordValue(b, "v", 8), ERROR_KEY_DELETED);
  RegCloseKey(b);
  ScopedKey gone;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tree", 0, KEY_READ, gone.Out()), ERROR_FILE_NOT_FOUND);

  // A key deletes itself with an empty sub-key; a tree call without sub-key empties the key.
  HKEY leaf = Create(HKEY_CURRENT_USER, "Software\\Leaf");
  // An empty sub-key deletes the handle's own key; the handle is still closed afterwards.
  EXPECT_EQ(RegDeleteKey(leaf, ""), ERROR_SUCCESS);
  RegCloseKey(leaf);
  HKEY full = Create(HKEY_CURRENT_USER, "Software\\Full\\Child");
  RegCloseKey(full);
  full = Create(HKEY_CURRENT_USER, "Software\\Full");
  ASSERT_EQ(RegSetDwordValue(full, "v", 1), ERROR_SUCCESS);
  // With a null sub-key the tree call removes the values and the Child subkey but keeps
  // Software\Full itself.
  EXPECT_EQ(RegDeleteTree(full, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryDwordValue(full, "v", &v), ERROR_FILE_NOT_FOUND);
  char name[16];
  DWORD name_size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(full, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(full);
  // The hive root cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, EnumerationInCreationOrderWithSizeChecks) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\List");
  // Subkeys are created in a non-alphabetical order so the test can tell creation order from
  // sorting.
  for (const char* n : {"Zeta", "alpha", "Mid"}) RegCloseKey(Create(key, n));
  std::vector<std::string> names;
  // 8 bytes fit names of up to 7 characters plus the terminator.
  char name[8];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    LONG rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  DWORD size = 4;  // "Zeta" needs 5 with its terminator
  // A size of 4 is one byte too small for "Zeta" and its terminator.
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  ASSERT_EQ(RegSetStringValue(key, "s", "hello"), ERROR_SUCCESS);
  DWORD type = 0;
  BYTE data[3];
  DWORD data_size = sizeof data;
  size = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 0, name, &size, nullptr, &type, data, &data_size), ERROR_MORE_DATA);
  // The data needs 6 bytes ("hello" plus the terminator), and the type is reported even though the
  // data did not fit.
  EXPECT_EQ(data_size, 6u);
  EXPECT_EQ(type, REG_SZ);
  RegCloseKey(key);
}

TEST_F(Registry, BadHandlesAndPathsAreRefused) {
  // The path is written with a trailing '\', which is ignored.
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Handles\\");  // a trailing separator is ignored
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A handle that is already closed gives ERROR_INVALID_HANDLE instead of crashing.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD v = 0;
  EXPECT_EQ(RegQueryDwordValue(key, "x", &v), ERROR_INVALID_HANDLE);
  // A made-up pointer value is also found absent from the handle table.
  EXPECT_EQ(RegSetDwordValue(reinterpret_cast<HKEY>(uintptr_t{0x1234567}), "x", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

  HKEY out = nullptr;
  // A double separator, a leading separator and a lone separator each make an empty part; the tab
  // is a control character.
  for (const char* path : {"Software\\\\Double", "\\Leading", "\\", "Tab\tName"}) {
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &out), ERROR_BAD_PATHNAME) << path;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_BAD_PATHNAME)
        << path;
  }
  ScopedKey same;
  // The trailing separator leads to the same key that was created above.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Handles\\", 0, KEY_READ, same.Out()), ERROR_SUCCESS);
}

TEST_F(Registry, HandEditsBetweenWritesAreKept) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\OrvaneVCamera");
  ASSERT_EQ(RegSetDwordValue(key, "Skin", 1), ERROR_SUCCESS);
  std::string text = ReadText(UserHive());
  text += "[Software\\ByHand]\n\"Added\"=\"by a person\"\n";
  // The file is edited by hand between two writes made through the same handle.
  WriteText(UserHive(), text);
  // This write re-reads the hive before changing it, so the section added by hand survives.
  ASSERT_EQ(RegSetDwordValue(key, "Width", 640), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\ByHand", "Added", RRF_RT_REG_SZ, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The written file is the documented text form.
  text = ReadText(UserHive());
  // Dwords are always written with 8 hex digits: 640 is 0x280 and appears as dword:00000280.
  EXPECT_NE(text.find("[Software\\OrvaneVCamera]\n\"Skin\"=dword:00000001\n\"Width\"=dword:00000280\n"),
            std::string::npos)
      << text;
}

// Returns an empty string on timeout, so the caller's comparison fails instead of waiting forever.
std::string WaitForFile(const std::string& path, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string out;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFileBytes(path, out) && !out.empty()) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST_F(Registry, ConcurrentWritersInSeveralProcessesLoseNothing) {
  const std::string helper = std::string(SUITE_TEST_BIN_DIR) + "/platform_registry_writer";
  const int kPerProcess = 150;
  const std::vector<std::string> tags = {"p1", "p2", "p3"};
  const std::string go = Dir() + "/go";
  for (const std::string& tag : tags) {
    // Each helper writes 150 dwords to Software\Race, and for every tenth one it also creates a
    // subkey with a default value.
    ASSERT_GT(StartProcess(helper, {"reg", RegistryDir(), tag, std::to_string(kPerProcess), go,
                                    Dir() + "/done-" + tag}),
              0);
  }
  // This process writes too, from a thread, while the helpers run.
  std::thread local([&] {
    while (!FileExists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This thread writes the same key with "local-" names, without subkeys, at the same time as
    // the helpers.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Race");
    for (int i = 0; i < kPerProcess; ++i) RegSetDwordValue(key, ("local-" + std::to_string(i)).c_str(), i);
    RegCloseKey(key);
  });
  // The "go" file is written atomically, so every waiter sees it appear whole.
  ASSERT_TRUE(WriteFileAtomic(go, "go"));
  // The thread is joined before the reports are read, so the check below also covers the local
  // writes.
  local.join();
  for (const std::string& tag : tags) EXPECT_EQ(WaitForFile(Dir() + "/done-" + tag, 120), "failures=0\n") << tag;

  ScopedKey race;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, race.Out()), ERROR_SUCCESS);
  int missing = 0;
  for (std::string tag : {"p1", "p2", "p3", "local"}) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string name = tag + "-" + std::to_string(i);
      DWORD v = 0;
      if (RegQueryDwordValue(race, name.c_str(), &v) != ERROR_SUCCESS || v != static_cast<DWORD>(i)) ++missing;
      // Only the helpers create subkeys, at indexes 0, 10, 20 and so on.
      if (tag != "local" && i % 10 == 0) {
        ScopedKey sub;
        if (RegOpenKeyEx(race, name.c_str(), 0, KEY_READ, sub.Out()) != ERROR_SUCCESS) ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  std::string problem;
  // The interleaved writes must also leave a hive that still parses.
  EXPECT_TRUE(RegCheckHive(HKEY_CURRENT_USER, &problem)) << problem;
}

TEST_F(Registry, RunValuesBecomeAutostartEntries) {
  const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string autostart = AppData() + "/autostart/";
  HKEY key = Create(HKEY_CURRENT_USER, run);
  // The path has a space, so the Exec line must quote it.
  ASSERT_EQ(RegSetStringValue(key, "Lumaview", "/opt/orvane suite/Lumaview"), ERROR_SUCCESS);
  std::string entry = ReadText(autostart + "suite-run-Lumaview.desktop");
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/orvane suite/Lumaview\"\n"), std::string::npos) << entry;

  // Whatever the value holds stays one argument; the file name stays inside the folder.
  ASSERT_EQ(RegSetStringValue(key, "../x", "/a/b\" --evil $HOME %f"), ERROR_SUCCESS);
  // The '/' in the value name is replaced by '_', so the file is made inside the autostart folder.
  entry = ReadText(autostart + "suite-run-.._x.desktop");
  // In the file, the inner quote and the '$' are each preceded by two backslashes and '%' is
  // doubled, so the whole value stays one literal argument.
  EXPECT_NE(entry.find("\nExec=\"/a/b\\\\\" --evil \\\\$HOME %%f\"\n"), std::string::npos) << entry;

  // The value is deleted by a name in another case, and its entry is removed with it.
  ASSERT_EQ(RegDeleteValue(key, "lumaview"), ERROR_SUCCESS);
  EXPECT_FALSE(FileExists(autostart + "suite-run-Lumaview.desktop"));
  RegCloseKey(key);
  // A tree delete above Run also removes the entries of the values it held.
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Microsoft"), ERROR_SUCCESS);
  EXPECT_FALSE(FileExists(autostart + "suite-run-.._x.desktop"));
  // Values elsewhere leave the autostart folder alone.
  HKEY other = Create(HKEY_LOCAL_MACHINE, run);
  ASSERT_EQ(RegSetStringValue(other, "Machine", "/x"), ERROR_SUCCESS);
  RegCloseKey(other);
  EXPECT_FALSE(FileExists(autostart + "suite-run-Machine.desktop"));
}

}  // namespace
