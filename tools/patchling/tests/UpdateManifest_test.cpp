#include "tools/patchling/UpdateManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Files(const std::string& attributes, const std::string& url, const std::string& inner = "") {
  return "<files " + attributes + "><file url=\"" + url + "\"/>" + inner + "</files>";
}

std::string Entry(const std::string& version, const std::string& url, const std::string& type = "zip") {
  return Files("type=\"" + type + "\" server=\"http://127.0.0.1:9\" version=\"" + version + "\"", url);
}

std::vector<std::string> Versions(const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> out;
  for (const ManifestEntry& e : entries) out.push_back(e.version_text);
  return out;
}

}  // namespace

TEST(UpdateManifest, SelectsTheVersionsAfterTheCurrentUpToTheTargetInOrder) {
  const ManifestResult manifest = ParseManifest(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><updater>" + Entry("1.0.2.0", "/a.zip") + Entry("1.0.0.9", "/b.zip") +
      Entry("1.0.0.5", "/c.zip") + Entry("1.0.1.0", "/d.zip") + "</updater>");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(Versions(manifest.entries), (std::vector<std::string>{"1.0.0.5", "1.0.0.9", "1.0.1.0", "1.0.2.0"}));
  const auto selected =
      SelectEntries(manifest.entries, UpdateVersion::Parse("1.0.0.5"), UpdateVersion::Parse("1.0.1.0"));
  EXPECT_EQ(Versions(selected), (std::vector<std::string>{"1.0.0.9", "1.0.1.0"}));
  EXPECT_EQ(selected[0].address, "http://127.0.0.1:9/b.zip");
  EXPECT_EQ(selected[0].local_name, "b.zip");
  EXPECT_EQ(selected[1].local_name, "d.zip");
}

TEST(UpdateManifest, IncompleteOrUnsafeEntriesAreLeftOut) {
  const std::string v = " version=\"1.0.0.6\"", s = " server=\"http://127.0.0.1:9\"", t = " type=\"zip\"";
  const struct {
    const char* what;
    std::string element;
  } cases[] = {
      {"no server", Files(t + v, "/x.zip")},
      {"no type", Files(s + v, "/x.zip")},
      {"no version", Files(t + s, "/x.zip")},
      {"no file", "<files" + t + s + v + "/>"},
      {"file without url", "<files" + t + s + v + "><file/></files>"},
      {"url ending in a slash", Files(t + s + v, "/dir/")},
      {"backslash in the name", Files(t + s + v, "/dir/a\\b.zip")},
      {"colon in the name", Files(t + s + v, "/c:x.zip")},
      {"two dots in the name", Files(t + s + v, "/a..zip")},
      {"just a dot", Files(t + s + v, "/dir/.")},
  };
  for (const auto& c : cases) {
    const ManifestResult manifest = ParseManifest("<updater>" + c.element + Entry("1.0.0.7", "/ok.zip") + "</updater>");
    ASSERT_TRUE(manifest.ok) << c.what;
    EXPECT_EQ(Versions(manifest.entries), std::vector<std::string>{"1.0.0.7"}) << c.what;
  }
}

TEST(UpdateManifest, TypesDescriptionsAndRepeatedVersions) {
  const ManifestResult manifest = ParseManifest(
      "<updater>" + Entry("1.0.0.6", "/a", "XML") + Entry("1.0.0.7", "/b", "Cab") + Entry("1.0.0.8", "/c", "install") +
      Entry("1.0.0.9", "/d", "exe") + Entry("1.0.1.0", "/first", "zip") +
      Files("type=\"normal\" server=\"http://h\" version=\"1.0.1.0\"", "/second",
            "<description><text>新的边框</text><text>更快启动</text></description>") +
      "</updater>");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  ASSERT_EQ(manifest.entries.size(), 5u);
  EXPECT_EQ(manifest.entries[0].type, UpdateTaskType::Xml);
  EXPECT_EQ(manifest.entries[1].type, UpdateTaskType::Cab);
  EXPECT_EQ(manifest.entries[2].type, UpdateTaskType::Install);
  EXPECT_EQ(manifest.entries[3].type, UpdateTaskType::Normal);  // unknown types are copied
  // The later entry of a version replaces the earlier one.
  EXPECT_EQ(manifest.entries[4].type, UpdateTaskType::Normal);
  EXPECT_EQ(manifest.entries[4].address, "http://h/second");
  EXPECT_EQ(manifest.entries[4].description, "新的边框\n              更快启动");
  EXPECT_EQ(ChangesText({manifest.entries[3], manifest.entries[4]}),
            "1.0.0.9    \n1.0.1.0    新的边框\n              更快启动\n");
}

TEST(UpdateManifest, BadDocumentsAreRefusedWithAReason) {
  std::string deep, quoted;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) quoted += "<a x=\"/>\">";
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "not XML"},
      {"text", "not xml at all", "not XML"},
      {"other root", "<config><files/></config>", "root element"},
      {"unclosed", "<updater><files type=\"zip\"", "not XML"},
      {"zero byte", std::string("<updater>\0</updater>", 20), "zero byte"},
      {"cut UTF-8 sequence at the end", "<updater><files type=\"\xe6\xad", "not valid UTF-8"},
      {"stray continuation byte", "<updater>\x9b</updater>", "not valid UTF-8"},
      {"deeply nested", "<updater>" + deep, "deeper than 64"},
      {"nested behind quoted slashes", "<updater>" + quoted, "deeper than 64"},
      {"too large", "<updater>" + std::string(kMaxManifestBytes, ' ') + "</updater>", "larger than"},
  };
  for (const auto& c : cases) {
    const ManifestResult manifest = ParseManifest(c.text);
    EXPECT_FALSE(manifest.ok) << c.what;
    EXPECT_TRUE(manifest.entries.empty()) << c.what;
    EXPECT_NE(manifest.error.find(c.reason), std::string::npos) << c.what << ": " << manifest.error;
  }
  // Comments, CDATA and self-closed elements do not count as nesting.
  std::string flat = "<updater>";
  for (int i = 0; i < 1000; ++i) flat += "<!-- <a> --><x/><![CDATA[<b><c>]]>";
  EXPECT_TRUE(ParseManifest(flat + Entry("1.0.0.6", "/a.zip") + "</updater>").ok);
  EXPECT_FALSE(ReadManifestFile("/nonexistent/manifest.xml").ok);
}
