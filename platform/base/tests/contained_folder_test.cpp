/*
 * Tests ContainedFolder and FileReplacement inside a private temporary root holding an "install"
 * folder, which is opened, and an "outside" sibling that must stay empty. Each test writes through
 * the folder, then checks the real files with ReadFileBytes and a sorted recursive listing, so a
 * stray temporary file or a write outside shows up. The cases cover normal writes and modes,
 * refused paths, symbolic links, uncommitted or discarded replacements, a folder blocking a
 * commit, and opening what is not a folder.
 */
#include "platform/base/contained_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/base/error.h"
#include "platform/base/paths.h"

namespace fs = std::filesystem;
using platform::ContainedFolder;
using platform::FileReplacement;

namespace {

class ContainedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = platform::CreatePrivateTempFolder("contained-test-");
    // An ASSERT in SetUp stops the test before its body runs, so nothing below uses an empty root.
    ASSERT_FALSE(m_root.empty());
    m_inside = m_root + "/install";
    m_outside = m_root + "/outside";
    fs::create_directories(m_inside);
    fs::create_directories(m_outside);
    m_folder = ContainedFolder::Open(m_inside);
    ASSERT_TRUE(m_folder);
  }
  void TearDown() override { fs::remove_all(m_root); }

  // Replace, write and commit in that order; the && chain stops at the first failure and returns
  // false.
  bool Put(const std::string& relative, const std::string& content, uint32_t mode = 0644) {
    FileReplacement file = m_folder.ReplaceFile(relative);
    return file && file.Write(content.data(), content.size()) && file.Commit(mode);
  }
  std::string Read(const std::string& path) {
    std::string out;
    // The sentinel makes an unreadable file compare unequal to any expected content.
    return platform::ReadFileBytes(path, out) ? out : "<missing>";
  }
  // Everything below a folder, to show nothing else appeared.
  std::vector<std::string> Tree(const std::string& dir) {
    std::vector<std::string> out;
    // Paths relative to the folder, so expectations do not depend on the temporary root.
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    // Sorted because recursive_directory_iterator gives no fixed order.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string m_root, m_inside, m_outside;
  ContainedFolder m_folder;
};

}  // namespace

TEST_F(ContainedFolderTest, WritesFilesAndFoldersBeneathIt) {
  ASSERT_TRUE(Put("Lumaview", "new program", 0755));
  ASSERT_TRUE(Put("Resource/skins/Blue.rdb", "skin"));
  // A non-ASCII name checks that path parts pass through as bytes.
  ASSERT_TRUE(m_folder.CreateFolders("Effect/灯光/empty"));
  EXPECT_EQ(Read(m_inside + "/Lumaview"), "new program");
  EXPECT_EQ(Read(m_inside + "/Resource/skins/Blue.rdb"), "skin");
  EXPECT_TRUE(platform::DirectoryExists(m_inside + "/Effect/灯光/empty"));
  EXPECT_EQ(m_folder.FileMode("Lumaview"), 0755u);
  EXPECT_EQ(m_folder.FileMode("Resource/skins/Blue.rdb"), 0644u);
  // FileMode gives nothing for a folder or a missing path, only for files.
  EXPECT_EQ(m_folder.FileMode("Resource"), std::nullopt);
  EXPECT_EQ(m_folder.FileMode("nothing"), std::nullopt);
  EXPECT_EQ(Tree(m_inside), (std::vector<std::string>{"Effect", "Effect/灯光", "Effect/灯光/empty", "Lumaview",
                                                      "Resource", "Resource/skins", "Resource/skins/Blue.rdb"}));
}

TEST_F(ContainedFolderTest, PathsThatCouldLeaveTheFolderAreRefused) {
  // Each of these either climbs out, is absolute, or has an empty, "." or ".." part.
  for (const char* bad : {"../outside/x", "a/../../outside/x", "/etc/passwd", "", ".", "..", "a//b", "a/./b", "a/",
                          "a/.."}) {
    EXPECT_FALSE(ContainedFolder::IsContainedPath(bad)) << bad;
    EXPECT_FALSE(m_folder.ReplaceFile(bad)) << bad;
    EXPECT_FALSE(m_folder.CreateFolders(bad)) << bad;
    // Every refusal sets the invalid-parameter error.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter) << bad;
  }
  // Dots inside a name are allowed; only whole "." or ".." parts are refused.
  EXPECT_TRUE(ContainedFolder::IsContainedPath("a/b..c/..d/e.."));
  EXPECT_TRUE(Tree(m_inside).empty());
  EXPECT_TRUE(Tree(m_outside).empty());
}

TEST_F(ContainedFolderTest, LinksInsideTheFolderAreNotFollowedOut) {
  // Links inside the folder point outside, one to a folder and one to a not-yet-existing file.
  fs::create_directory_symlink(m_outside, m_inside + "/link");
  fs::create_symlink(m_outside + "/target", m_inside + "/file-link");
  EXPECT_FALSE(Put("link/planted", "x"));
  EXPECT_FALSE(m_folder.CreateFolders("link/sub"));
  // A link standing where a file goes is replaced itself; its target is untouched.
  ASSERT_TRUE(Put("file-link", "replaced"));
  EXPECT_FALSE(fs::is_symlink(m_inside + "/file-link"));
  EXPECT_EQ(Read(m_inside + "/file-link"), "replaced");
  EXPECT_TRUE(Tree(m_outside).empty());
}

TEST_F(ContainedFolderTest, TargetKeepsItsOldContentUntilCommit) {
  ASSERT_TRUE(Put("Lumaview", "old", 0755));
  {
    FileReplacement file = m_folder.ReplaceFile("Lumaview");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.Write("half of the new", 15));
    EXPECT_EQ(Read(m_inside + "/Lumaview"), "old");
    EXPECT_EQ(Tree(m_inside).size(), 2u);  // the target and the file being written
  }  // dropped without Commit, as when an update stops in the middle
  EXPECT_EQ(Read(m_inside + "/Lumaview"), "old");
  EXPECT_EQ(Tree(m_inside), (std::vector<std::string>{"Lumaview"}));

  FileReplacement file = m_folder.ReplaceFile("Lumaview");
  ASSERT_TRUE(file.Write("new", 3));
  // After Discard, Commit must fail and the target keep its old content.
  file.Discard();
  EXPECT_FALSE(file.Commit(0644));
  EXPECT_EQ(Read(m_inside + "/Lumaview"), "old");
  EXPECT_EQ(Tree(m_inside), (std::vector<std::string>{"Lumaview"}));
}

TEST_F(ContainedFolderTest, AFolderWhereTheFileGoesFailsTheCommitAndLeavesNoTrace) {
  fs::create_directories(m_inside + "/taken/inner");
  FileReplacement file = m_folder.ReplaceFile("taken");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit(0644));
  // The error text names the path that blocked the commit.
  EXPECT_NE(platform::GetLastErrorText().find(m_inside + "/taken"), std::string::npos) << platform::GetLastErrorText();
  // No temporary file is left beside the blocking folder.
  EXPECT_EQ(Tree(m_inside), (std::vector<std::string>{"taken", "taken/inner"}));
}

TEST(ContainedFolder, OpeningSomethingElseThanAFolderFails) {
  EXPECT_FALSE(ContainedFolder::Open("/nonexistent/folder"));
  EXPECT_FALSE(ContainedFolder::Open("/etc/hostname"));
  // A default-constructed folder refuses every operation.
  ContainedFolder none;
  EXPECT_FALSE(none.ReplaceFile("x"));
  EXPECT_FALSE(none.CreateFolders("x"));
}
