/*
 * Tests ExtractArchive and ContainedItemPath. Each fixture test builds a zip in memory with
 * MakeZip, writes it beside a fresh install folder opened as a ContainedFolder, and extracts it
 * there. It then inspects the resulting tree, the file contents, the permission bits and the
 * per-item progress calls. The cases cover how item names become relative paths or are skipped,
 * how modes from the archive are narrowed or taken from the file being replaced, that nothing
 * lands outside the folder, and that damaged archives or a folder in a file's place fail the
 * result.
 */
#include "tools/patchling/UpdateArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/paths.h"
#include "tools/patchling/tests/UpdateServer.h"

namespace fs = std::filesystem;
using patchling_test::MakeZip;
using patchling_test::ZipItem;

namespace {

// Every test gets its own private temporary root with the install folder two levels below it, so a
// test can list the parent "install" folder to see whether anything landed beside "suite".
class UpdateArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = platform::CreatePrivateTempFolder("patchling-archive-");
    m_install = m_root + "/install/suite";
    fs::create_directories(m_install);
    // The folder must exist before it is opened, and the ASSERT stops the test if Open returns a
    // handle that tests false.
    m_folder = platform::ContainedFolder::Open(m_install);
    ASSERT_TRUE(m_folder);
  }
  // Removing the root also removes the zip files the tests write beside the install folder.
  void TearDown() override { fs::remove_all(m_root); }

  // Always writes the same package.zip, so a second call overwrites the first archive; m_progress
  // is never cleared and keeps every (item, count) pair reported so far.
  ArchiveResult Extract(const std::vector<ZipItem>& items) {
    const std::string zip = m_root + "/package.zip";
    EXPECT_TRUE(platform::WriteFileAtomic(zip, MakeZip(items)));
    return ExtractArchive(zip, m_folder, [this](int item, int count) { m_progress.emplace_back(item, count); });
  }
  std::vector<std::string> Tree(const std::string& dir) {
    std::vector<std::string> out;
    // Paths are made relative to dir and sorted so comparisons ignore the filesystem's iteration
    // order; folders appear as entries of their own.
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Read(const std::string& relative) {
    std::string out;
    // The "<missing>" marker keeps a missing file from passing for an empty one.
    return platform::ReadFileBytes(m_install + "/" + relative, out) ? out : "<missing>";
  }
  uint32_t Mode(const std::string& relative) {
    // perms::mask keeps the setuid, setgid and sticky bits as well as rwx, so a setuid bit left on
    // a file would show in the result.
    return static_cast<uint32_t>(fs::status(m_install + "/" + relative).permissions() & fs::perms::mask);
  }

  std::string m_root, m_install;
  platform::ContainedFolder m_folder;
  std::vector<std::pair<int, int>> m_progress;
};

}  // namespace

// An empty expected path means the name is skipped, and then a reason must be given. Backslashes
// count as separators, "." and empty segments vanish, and a trailing separator marks a folder. Any
// ".." segment, leading separator or drive colon causes a skip, while two dots inside a segment,
// as in "a..b", are kept.
TEST(UpdateArchivePath, ItemNamesBecomePathsBeneathTheFolderOrAreSkipped) {
  const struct {
    const char* name;
    const char* path;  // empty: skipped
    bool folder;
  } cases[] = {
      {"Lumaview", "Lumaview", false},
      {"Resource/Blue.rdb", "Resource/Blue.rdb", false},
      {"Resource\\skins\\Blue.rdb", "Resource/skins/Blue.rdb", false},
      {"./Effect//灯光/", "Effect/灯光", true},
      {"Effect\\", "Effect", true},
      {"a..b/c..", "a..b/c..", false},
      {"/etc/passwd", "", false},
      {"\\Windows\\x.dll", "", false},
      {"C:\\x.dll", "", false},
      {"c:x", "", false},
      {"../outside", "", false},
      {"..\\outside", "", false},
      {"a/../../outside", "", false},
      {"a\\..\\..\\outside", "", false},
      {"a/..\\b", "", false},
      {"..", "", false},
      {"./", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    bool folder = false;
    std::string reason;
    EXPECT_EQ(ContainedItemPath(c.name, &folder, &reason), c.path) << c.name;
    // The folder flag is compared only for accepted names; "./" reduces to nothing, so its flag is
    // not checked.
    if (c.path[0]) EXPECT_EQ(folder, c.folder) << c.name;
    if (!c.path[0]) EXPECT_FALSE(reason.empty()) << c.name;
  }
}

// The mode literals are full Unix st_mode values: 0100000 marks a regular file and 040000 a
// folder. The expectations show the narrowing: 0600 is written as 0644, setuid 04755 becomes 0755,
// and helper.sh without a Unix mode becomes 0644 even though its mode field says 0755.
TEST_F(UpdateArchiveTest, ExtractsInOrderWithModesFromTheArchive) {
  fs::create_directories(m_install + "/Resource");
  ASSERT_TRUE(platform::WriteFileAtomic(m_install + "/Resource/Blue.rdb", "old skin"));
  const ArchiveResult result = Extract({
      {"Lumaview", "\x7f" "ELF program", 0100755},
      {"Resource\\Blue.rdb", "new skin", 0100644},
      {"Effect/", "", 040755},
      {"Effect/灯光/01暖光.efc", "effect", 0100600},
      {"helper.sh", "#!/bin/sh\n", 0100755, /*from_unix=*/false},  // no Unix mode: not executable
      {"data.bin", "x", 0104755},                                    // setuid dropped, execute kept
  });
  ASSERT_TRUE(result.ok) << result.error;
  // The folder item counts as written, so six items give six.
  EXPECT_EQ(result.written, 6);
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_EQ(Read("Lumaview"), "\x7f" "ELF program");
  EXPECT_EQ(Read("Resource/Blue.rdb"), "new skin");
  EXPECT_EQ(Read("Effect/灯光/01暖光.efc"), "effect");
  EXPECT_EQ(Mode("Lumaview"), 0755u);
  EXPECT_EQ(Mode("Resource/Blue.rdb"), 0644u);
  EXPECT_EQ(Mode("Effect/灯光/01暖光.efc"), 0644u);
  EXPECT_EQ(Mode("helper.sh"), 0644u);
  EXPECT_EQ(Mode("data.bin"), 0755u);
  // Progress comes once per item, numbered from 1, with the total item count each time.
  EXPECT_EQ(m_progress, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
}

// Without Unix modes in the archive, an item keeps the mode of the file it replaces; with them
// the archive decides.
TEST_F(UpdateArchiveTest, ItemsWithoutAModeKeepTheModeOfTheFileTheyReplace) {
  ASSERT_TRUE(platform::WriteFileAtomic(m_install + "/Lumaview", "old program"));
  ASSERT_TRUE(platform::WriteFileAtomic(m_install + "/setup", "old setup"));
  ASSERT_TRUE(platform::WriteFileAtomic(m_install + "/notes.txt", "old notes"));
  fs::permissions(m_install + "/Lumaview", fs::perms(0755));
  fs::permissions(m_install + "/setup", fs::perms(0755));
  fs::permissions(m_install + "/notes.txt", fs::perms(0600));
  const ArchiveResult result = Extract({
      {"Lumaview", "new program", 0, /*from_unix=*/false},
      {"notes.txt", "new notes", 0, /*from_unix=*/false},
      {"new.sh", "#!/bin/sh\n", 0, /*from_unix=*/false},
      {"setup", "new setup", 0100644},  // the archive says: not executable
  });
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(Read("Lumaview"), "new program");
  EXPECT_EQ(Mode("Lumaview"), 0755u);
  EXPECT_EQ(Mode("notes.txt"), 0600u);
  EXPECT_EQ(Mode("new.sh"), 0644u);
  EXPECT_EQ(Mode("setup"), 0644u);
}

// The four names with parent or absolute paths are skipped. The symbolic link item is skipped too,
// so "link/evil5.txt" is written as a regular file in a plain folder called link rather than
// through a link to the parent.
TEST_F(UpdateArchiveTest, NothingIsWrittenOutsideTheInstallationFolder) {
  const ArchiveResult result = Extract({
      {"..\\evil.txt", "parent"},
      {"../evil2.txt", "parent"},
      {"sub\\..\\..\\evil3.txt", "parent"},
      {"/tmp/evil4.txt", "absolute"},
      {"link", "..", 0120777},  // a symbolic link to the parent folder
      {"link/evil5.txt", "through the link"},
      {"ok.txt", "fine"},
  });
  ASSERT_TRUE(result.ok) << result.error;
  // Listing from the parent of suite would show anything written one level up.
  EXPECT_EQ(Tree(m_root + "/install"),
            (std::vector<std::string>{"suite", "suite/link", "suite/link/evil5.txt", "suite/ok.txt"}));
  EXPECT_FALSE(fs::is_symlink(m_install + "/link"));
  EXPECT_FALSE(fs::exists("/tmp/evil4.txt"));
  // Skips come in archive order: the four escaping names and then the link item.
  ASSERT_EQ(result.skipped.size(), 5u);
  EXPECT_EQ(result.skipped[0], "..\\evil.txt: \"..\" in the path");
  EXPECT_EQ(result.skipped[3], "/tmp/evil4.txt: absolute path");
  EXPECT_EQ(result.skipped[4], "link: symbolic link");
}

TEST_F(UpdateArchiveTest, DamagedArchivesFailAndLeaveNoHalfFile) {
  ASSERT_TRUE(platform::WriteFileAtomic(m_install + "/b.txt", "old b"));
  std::string noise(20000, '\0');
  uint32_t state = 12345;
  // A fixed multiply-and-add sequence gives the same pseudo-random bytes on every run.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  std::string zip = MakeZip({{"a.txt", "first"}, {"b.txt", noise}});
  // Damage the middle of b.txt's data (it follows its local header, after a.txt's item).
  const std::size_t data = zip.find("b.txt") + 5;
  // Flipping 20 bytes 5000 past b.txt's name damages its data while leaving a.txt's item intact.
  for (std::size_t i = data + 5000; i < data + 5020; ++i) zip[i] = static_cast<char>(~zip[i]);
  ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/damaged.zip", zip));
  ArchiveResult result = ExtractArchive(m_root + "/damaged.zip", m_folder, nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("b.txt: "), std::string::npos) << result.error;
  // a.txt, extracted before the damage is reached, stays written. b.txt keeps its old contents,
  // and the tree holds no leftover partial or temporary file.
  EXPECT_EQ(Read("a.txt"), "first");
  EXPECT_EQ(Read("b.txt"), "old b");
  EXPECT_EQ(Tree(m_install), (std::vector<std::string>{"a.txt", "b.txt"}));

  // An empty file, a few bytes that only begin like an archive, and an archive cut in half must
  // each be refused as not a zip archive.
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), zip.substr(0, zip.size() / 2)}) {
    ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/bad.zip", bytes));
    result = ExtractArchive(m_root + "/bad.zip", m_folder, nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("not a zip archive"), std::string::npos) << result.error;
  }
}

// An existing folder at a file item's path is neither removed nor replaced: the extraction fails
// and the folder survives.
TEST_F(UpdateArchiveTest, AFolderWhereAFileGoesFailsTheExtraction) {
  fs::create_directories(m_install + "/taken");
  const ArchiveResult result = Extract({{"taken", "file"}});
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(fs::is_directory(m_install + "/taken"));
}
