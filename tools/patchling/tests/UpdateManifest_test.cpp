/*
 * Tests the update manifest reader. ParseManifest turns XML text into a root version and a list of
 * ManifestEntry values, and SelectEntries picks the entries after a current version up to a
 * target. ChangesText renders the entries' descriptions, and ReadSignedManifestFile reads a file
 * only with a matching signature file beside it. Small helpers build <files> elements so that each
 * case changes one attribute. The cases check ordering by version, which entries are dropped, how
 * types map, and which malformed, oversized or deeply nested documents are refused with a reason.
 */
#include "tools/patchling/UpdateManifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/base/paths.h"
#include "testing/TestSigning.h"

namespace {

// A well-formed 64-digit lowercase hexadecimal digest given to every generated file element.
constexpr char kDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Opening tag of a root whose version parses; tests append entries and the closing tag.
constexpr char kRoot[] = "<updater version=\"1.0.1.0\">";

std::string Files(const std::string& attributes, const std::string& url, const std::string& inner = "",
                  const std::string& file_attributes = std::string(" sha256=\"") + kDigest + "\"") {
  return "<files " + attributes + "><file url=\"" + url + "\"" + file_attributes + "/>" + inner + "</files>";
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
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + std::string(kRoot) + Entry("1.0.2.0", "/a.zip") + Entry("1.0.0.9", "/b.zip") +
      Entry("1.0.0.5", "/c.zip") + Entry("1.0.1.0", "/d.zip") + "</updater>");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(Versions(manifest.entries), (std::vector<std::string>{"1.0.0.5", "1.0.0.9", "1.0.1.0", "1.0.2.0"}));
  const auto selected =
      SelectEntries(manifest.entries, UpdateVersion::Parse("1.0.0.5"), UpdateVersion::Parse("1.0.1.0"));
  EXPECT_EQ(Versions(selected), (std::vector<std::string>{"1.0.0.9", "1.0.1.0"}));
  // The address joins server and url, and the local name is the url's last segment.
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
      {"no digest", Files(t + s + v, "/x.zip", "", "")},
      {"digest too short", Files(t + s + v, "/x.zip", "", " sha256=\"" + std::string(kDigest).substr(0, 62) + "\"")},
      {"digest not hexadecimal", Files(t + s + v, "/x.zip", "", " sha256=\"" + std::string(63, 'a') + "g\"")},
  };
  for (const auto& c : cases) {
    // A url's name must be a plain final segment, and the digest must be exactly 64 hexadecimal
    // digits; 62 digits or one non-hex digit drops the entry.
    const ManifestResult manifest = ParseManifest(kRoot + c.element + Entry("1.0.0.7", "/ok.zip") + "</updater>");
    ASSERT_TRUE(manifest.ok) << c.what;
    EXPECT_EQ(Versions(manifest.entries), std::vector<std::string>{"1.0.0.7"}) << c.what;
  }
}

TEST(UpdateManifest, TypesDescriptionsAndRepeatedVersions) {
  // XML, Cab and install map to their own task types, while exe becomes Normal.
  const ManifestResult manifest = ParseManifest(
      kRoot + Entry("1.0.0.6", "/a", "XML") + Entry("1.0.0.7", "/b", "Cab") + Entry("1.0.0.8", "/c", "install") +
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
  // Several <text> elements are joined with a newline followed by a run of spaces.
  EXPECT_EQ(manifest.entries[4].description, "新的边框\n              更快启动");
  EXPECT_EQ(ChangesText({manifest.entries[3], manifest.entries[4]}),
            "1.0.0.9    \n1.0.1.0    新的边框\n              更快启动\n");
}

TEST(UpdateManifest, BadDocumentsAreRefusedWithAReason) {
  std::string deep, quoted;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // Both documents open 100000 elements. In quoted, the attribute value "/>" must not be taken as
  // a self-closing end, so its depth also passes 64.
  for (int i = 0; i < 100000; ++i) quoted += "<a x=\"/>\">";
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "not XML"},
      {"text", "not xml at all", "not XML"},
      {"other root", "<config><files/></config>", "root element"},
      {"no version", "<updater>" + Entry("1.0.0.6", "/a.zip") + "</updater>", "names no version"},
      {"a version that is none", "<updater version=\"latest\">" + Entry("1.0.0.6", "/a.zip") + "</updater>",
       "names no version"},
      {"unclosed", "<updater><files type=\"zip\"", "not XML"},
      {"zero byte", std::string("<updater>\0</updater>", 20), "zero byte"},
      {"cut UTF-8 sequence at the end", "<updater><files type=\"\xe6\xad", "not valid UTF-8"},
      {"stray continuation byte", "<updater>\x9b</updater>", "not valid UTF-8"},
      {"deeply nested", "<updater>" + deep, "deeper than 64"},
      {"nested behind quoted slashes", "<updater>" + quoted, "deeper than 64"},
      {"too large", "<updater>" + std::string(kMaxManifestBytes, ' ') + "</updater>", "larger than"},
  };
  // A refused document must also leave entries empty rather than partly filled.
  for (const auto& c : cases) {
    const ManifestResult manifest = ParseManifest(c.text);
    EXPECT_FALSE(manifest.ok) << c.what;
    EXPECT_TRUE(manifest.entries.empty()) << c.what;
    EXPECT_NE(manifest.error.find(c.reason), std::string::npos) << c.what << ": " << manifest.error;
  }
  // Comments, CDATA and self-closed elements do not count as nesting.
  std::string flat = kRoot;
  // 1000 repetitions of a comment, an empty element and a CDATA section, each holding tags, must
  // add no depth.
  for (int i = 0; i < 1000; ++i) flat += "<!-- <a> --><x/><![CDATA[<b><c>]]>";
  EXPECT_TRUE(ParseManifest(flat + Entry("1.0.0.6", "/a.zip") + "</updater>").ok);
  // A file that cannot be read gives a failed result rather than an empty manifest.
  EXPECT_FALSE(ReadManifestFile("/nonexistent/manifest.xml").ok);
}

TEST(UpdateManifest, TheRootsVersionAndEachFilesDigestAreRead) {
  // An uppercase digest is accepted and stored in lowercase, equal to kDigest.
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const ManifestResult manifest = ParseManifest(
      "<updater version=\"1.2.0.0\">" +
      Files("type=\"zip\" server=\"http://h\" version=\"1.1.0.0\"", "/a.zip", "", " sha256=\"" + upper + "\"") +
      "</updater>");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(manifest.version_text, "1.2.0.0");
  EXPECT_EQ(manifest.version, UpdateVersion::Parse("1.2.0.0"));
  ASSERT_EQ(manifest.entries.size(), 1u);
  EXPECT_EQ(manifest.entries[0].sha256, kDigest);
}

// Nothing of a manifest is read unless the publisher signed exactly its bytes.
TEST(UpdateManifest, ASignedManifestIsReadOnlyWithThePublishersSignatureOfItsBytes) {
  // Two separate signers: only the publisher's public key is given to the reader, so the
  // stranger's signatures must not match.
  testing_support::TestSigner publisher, stranger;
  const platform::SignatureKey key = platform::SignatureKey::FromPem(publisher.PublicKeyPem());
  ASSERT_TRUE(key);
  // The process id keeps concurrent runs from sharing a folder.
  const std::string folder = testing::TempDir() + "signed-manifest-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/manifest.xml";
  const std::string text = kRoot + Entry("1.0.0.7", "/a.zip", "normal") + "</updater>";
  // The same text with only the type changed, paired below with the signature of the original
  // text.
  const std::string retyped = kRoot + Entry("1.0.0.7", "/a.zip", "cab") + "</updater>";
  const struct {
    const char* what;
    std::string manifest;
    std::string signature;  // "-": no signature file
    const char* reason;     // empty: accepted
  } cases[] = {
      {"signed by the publisher", text, publisher.Sign(text), ""},
      {"no signature", text, "-", "has no signature"},
      {"signed by someone else", text, stranger.Sign(text), "not the publisher's"},
      {"a file's type changed after signing", retyped, publisher.Sign(text), "not the publisher's"},
      {"cut signature", text, publisher.Sign(text).substr(0, 32), "not the publisher's"},
      {"signature file too large", text, publisher.Sign(text) + std::string(2000, 'x'), "has no signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(platform::WriteFileAtomic(path, c.manifest));
    // The previous case's signature file is removed first, so the "no signature" case really has
    // none.
    std::filesystem::remove(path + ".sig");
    if (c.signature != "-") {
      ASSERT_TRUE(platform::WriteFileAtomic(path + ".sig", c.signature));
    }
    // Reads the manifest and path + ".sig". An oversized signature file counts as missing, while a
    // cut or foreign signature is reported as not the publisher's.
    const ManifestResult manifest = ReadSignedManifestFile(path, key);
    // An empty reason marks the accepted case, which must yield its single entry.
    if (!*c.reason) {
      ASSERT_TRUE(manifest.ok) << manifest.error;
      EXPECT_EQ(manifest.entries.size(), 1u);
      continue;
    }
    EXPECT_FALSE(manifest.ok);
    EXPECT_TRUE(manifest.entries.empty());
    EXPECT_NE(manifest.error.find(c.reason), std::string::npos) << manifest.error;
  }
  std::filesystem::remove_all(folder);
}
