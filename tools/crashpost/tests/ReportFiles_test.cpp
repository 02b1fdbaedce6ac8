/*
 * Checks how the reporter chooses its files and builds the ZIP, using the real folders of an
 * isolated test environment. NewestFile is checked against a table of folder contents.
 * PrepareReport is run on prepared Dmps and Logs folders, and the resulting archive is read back
 * through the Python lister, comparing each entry's name, method, size, SHA-1 and time with its
 * source file. Further cases cover pruning of old dumps, the fallbacks when the dump, archive or
 * system-information file is missing or cannot be written, and how CreateReportArchive names its
 * entries.
 */
#include "tools/crashpost/ReportFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "testing/ChildProcess.h"
#include "tools/crashpost/ReportArchive.h"
#include "tools/crashpost/tests/CrashpostTestSupport.h"

using namespace crashpost;
using crashpost_test::Sha1Of;
using crashpost_test::WriteText;
using crashpost_test::ZipEntries;
using crashpost_test::ZipEntry;

namespace {

class ReportFilesTest : public crashpost_test::IsolatedTest {};

// The file's modification time as ZIP keeps it and zip_entries.py prints it: local time, even
// seconds.
std::string ZipDateOf(const std::string& path) {
  // ZIP stores seconds in two-second steps, so 37 becomes 37/2*2 = 36. Month and year are rebuilt
  // from struct tm's offsets, with no zero padding, matching the lister's output.
  struct stat st {};
  // An empty string never equals a real entry date, so a stat failure makes the comparison fail
  // instead of passing by accident.
  if (stat(path.c_str(), &st) != 0) return {};
  std::tm t{};
  localtime_r(&st.st_mtime, &t);
  return std::to_string(t.tm_year + 1900) + "-" + std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday) +
         " " + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec / 2 * 2);
}

struct NewestCase {
  const char* name;
  std::vector<std::string> files;  // a trailing '/' makes a folder
  std::string extension;
  std::string expected;            // file name; empty: none
};

void PrintTo(const NewestCase& c, std::ostream* os) { *os << c.name; }

class NewestFileRules : public ReportFilesTest, public testing::WithParamInterface<NewestCase> {};

// The names are fixed-width timestamps, so the greatest name is the newest file. The cases show
// that the extension match ignores case, that ".dmp.zip" does not count as ".dmp", and that a
// folder with a greater name is skipped.
TEST_P(NewestFileRules, PicksTheGreatestMatchingName) {
  const NewestCase& c = GetParam();
  const std::string folder = m_dir + "/files";
  std::filesystem::create_directories(folder);
  for (const std::string& f : c.files) {
    if (f.back() == '/') std::filesystem::create_directories(folder + "/" + f);
    else WriteText(folder + "/" + f, f);
  }
  // An empty expectation is compared with "", not with folder + "/", because NewestFile reports no
  // match as an empty path.
  EXPECT_EQ(NewestFile(folder, c.extension), c.expected.empty() ? "" : folder + "/" + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewestFileRules,
    testing::Values(
        NewestCase{"SecondOfJanuaryBeatsFirst", {"20260102101010100.dmp", "20260101235959999.dmp"}, ".dmp",
                   "20260102101010100.dmp"},
        NewestCase{"LatestDaysLog", {"Lumaview20260101.log", "Lumaview20260102.log", "Lumaview20251231.log"}, ".log",
                   "Lumaview20260102.log"},
        NewestCase{"OtherExtensionsIgnored", {"20260101000000000.dmp", "20270101000000000.dmp.zip", "zz.txt"}, ".dmp",
                   "20260101000000000.dmp"},
        NewestCase{"ExtensionInAnyCase", {"20260101000000000.DMP"}, ".dmp", "20260101000000000.DMP"},
        NewestCase{"FoldersAreNotFiles", {"20260101000000000.dmp", "99999999999999999.dmp/"}, ".dmp",
                   "20260101000000000.dmp"},
        NewestCase{"NoneMatches", {"readme.txt"}, ".dmp", ""}, NewestCase{"EmptyFolder", {}, ".log", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that does not exist gives the same empty result as one with no match; it does not fail.
TEST_F(ReportFilesTest, NewestFileOfAMissingFolderIsNone) { EXPECT_EQ(NewestFile(m_dir + "/nothing", ".dmp"), ""); }

// The older dump and log sit beside the newer ones, so this also checks that only the newest of
// each is packed.
TEST_F(ReportFilesTest, ArchiveHoldsTheNewestDumpLogAndSystemInformationInOrderStored) {
  WriteText(m_data + "/Dmps/20260101120000000.dmp", "old dump");
  WriteText(m_data + "/Dmps/20260102120000000.dmp", std::string(5000, 'd') + "new dump");
  WriteText(m_data + "/Logs/Lumaview20260101.log", "old log");
  WriteText(m_data + "/Logs/Lumaview20260102.log", "new log\n");

  ReportFiles r = PrepareReport(m_data);
  EXPECT_EQ(r.dump, m_data + "/Dmps/20260102120000000.dmp");
  EXPECT_EQ(r.log, m_data + "/Logs/Lumaview20260102.log");
  EXPECT_EQ(r.system_info, m_data + "/SystemInfo.txt");
  EXPECT_EQ(r.archive, m_data + "/Dmps/20260102120000000.dmp.zip");
  // When the archive could be written, it is what gets uploaded.
  EXPECT_EQ(r.upload, r.archive);
  EXPECT_NE(testing_support::ReadFileText(r.system_info).find("OsVersion: "), std::string::npos);

  bool intact = false;
  std::vector<ZipEntry> entries = ZipEntries(r.archive, &intact);
  EXPECT_TRUE(intact);
  ASSERT_EQ(entries.size(), 3u);
  const std::string names[] = {"20260102120000000.dmp", "Lumaview20260102.log", "SystemInfo.txt"};
  const std::string sources[] = {r.dump, r.log, r.system_info};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    // Method 8 is deflate in the ZIP format.
    EXPECT_EQ(entries[i].method, 8) << "deflated: " << names[i];
    EXPECT_EQ(entries[i].size, static_cast<long>(std::filesystem::file_size(sources[i])));
    EXPECT_EQ(entries[i].sha1, Sha1Of(sources[i]));
    EXPECT_EQ(entries[i].date_time, ZipDateOf(sources[i])) << names[i];
  }
  // The dump's memory is as private in the archive as in the dump.
  struct stat st {};
  ASSERT_EQ(stat(r.archive.c_str(), &st), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The dump alone is over 5000 bytes of repeated 'd', so a smaller archive proves the data was
  // compressed.
  EXPECT_LT(std::filesystem::file_size(r.archive), 5000u) << "the repeated bytes of the dump are compressed";
}

// A long log goes in with its last megabytes only, the part that led to the crash.
TEST_F(ReportFilesTest, ArchiveHoldsOnlyTheEndOfALongLog) {
  WriteText(m_data + "/Dmps/20260102120000000.dmp", "dump");
  std::string log;
  // The log is grown to at least a megabyte past the tail size, so cutting it is required.
  for (int line = 0; log.size() < kLogTailBytes + (1u << 20); ++line) log += "log line " + std::to_string(line) + "\n";
  WriteText(m_data + "/Logs/Lumaview20260102.log", log);
  // The expected tail is written to a file of its own, so Sha1Of can hash it the same way as the
  // archive entry.
  WriteText(m_dir + "/tail.log", log.substr(log.size() - kLogTailBytes));
  ReportFiles r = PrepareReport(m_data);
  bool intact = false;
  std::vector<ZipEntry> entries = ZipEntries(r.archive, &intact);
  EXPECT_TRUE(intact);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, "Lumaview20260102.log");
  // The kept part is exactly kLogTailBytes counted from the end, not rounded to a line start,
  // since the expected bytes come from a plain substr.
  EXPECT_EQ(entries[1].size, static_cast<long>(kLogTailBytes));
  EXPECT_EQ(entries[1].sha1, Sha1Of(m_dir + "/tail.log"));
}

// Dmps/ keeps the newest ten dumps and the newest ten archives, the new archive among them;
// anything else in the folder stays.
TEST_F(ReportFilesTest, OnlyTheNewestTenDumpsAndArchivesAreKept) {
  const std::string dumps = m_data + "/Dmps/";
  // 13 dumps (days 10 to 22) and 12 archives (days 10 to 21); PrepareReport adds the day-22
  // archive, making 13 of each. Pruning should leave days 13 to 22 for both.
  for (int day = 10; day < 23; ++day) WriteText(dumps + "202601" + std::to_string(day) + "120000000.dmp", "dump");
  for (int day = 10; day < 22; ++day) WriteText(dumps + "202601" + std::to_string(day) + "120000000.dmp.zip", "zip");
  WriteText(dumps + "notes.txt", "kept");
  ReportFiles r = PrepareReport(m_data);
  EXPECT_EQ(r.archive, dumps + "20260122120000000.dmp.zip");
  std::vector<std::string> left = platform::ListDirectory(dumps);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{"notes.txt"};
  for (int day = 13; day < 23; ++day) {
    expected.push_back("202601" + std::to_string(day) + "120000000.dmp");
    expected.push_back("202601" + std::to_string(day) + "120000000.dmp.zip");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST_F(ReportFilesTest, WithoutADumpTheArchiveStaysInTheDataFolderWithTheRest) {
  WriteText(m_data + "/Logs/Lumaview20260102.log", "log");
  ReportFiles r = PrepareReport(m_data);
  EXPECT_EQ(r.dump, "");
  EXPECT_EQ(r.archive, m_data + "/CrashReport.zip");
  EXPECT_EQ(r.upload, r.archive);
  bool intact = false;
  std::vector<ZipEntry> entries = ZipEntries(r.archive, &intact);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Lumaview20260102.log");
  EXPECT_EQ(entries[1].name, "SystemInfo.txt");
  // With no dump, naming the archive after the dump would give a relative ".zip" in the working
  // folder; this makes sure no such file appears.
  EXPECT_FALSE(std::filesystem::exists(".zip"));
}

TEST_F(ReportFilesTest, AnArchiveThatCannotBeWrittenLeavesTheDumpToSend) {
  WriteText(m_data + "/Dmps/20260102120000000.dmp", "dump");
  // A folder at the archive's path makes writing it fail, so the report falls back to uploading
  // the bare dump.
  std::filesystem::create_directories(m_data + "/Dmps/20260102120000000.dmp.zip");  // in the archive's way
  ReportFiles r = PrepareReport(m_data);
  EXPECT_EQ(r.archive, "");
  EXPECT_EQ(r.upload, m_data + "/Dmps/20260102120000000.dmp");
}

TEST_F(ReportFilesTest, ASystemInformationFileThatCannotBeWrittenIsLeftOut) {
  WriteText(m_data + "/Dmps/20260102120000000.dmp", "dump");
  std::filesystem::create_directories(m_data + "/SystemInfo.txt");  // a folder in its place
  ReportFiles r = PrepareReport(m_data);
  EXPECT_EQ(r.system_info, "");
  bool intact = false;
  std::vector<ZipEntry> entries = ZipEntries(r.archive, &intact);
  // No log was written in this test, so the dump is the only entry left.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "20260102120000000.dmp");
}

TEST_F(ReportFilesTest, ArchiveEntriesAreNamedWithoutFoldersAndUtf8) {
  WriteText(m_dir + "/a/报告.txt", "中文");
  WriteText(m_dir + "/b/empty.bin", "");
  // The missing file is skipped without failing the whole archive, so only two entries follow.
  ASSERT_TRUE(
      CreateReportArchive(m_dir + "/out.zip", {{m_dir + "/a/报告.txt"}, {m_dir + "/missing"}, {m_dir + "/b/empty.bin"}}));
  bool intact = false;
  std::vector<ZipEntry> entries = ZipEntries(m_dir + "/out.zip", &intact);
  EXPECT_TRUE(intact);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "报告.txt");
  EXPECT_EQ(entries[1].name, "empty.bin");
  // An empty source file still gets its own entry, with size zero.
  EXPECT_EQ(entries[1].size, 0);
}

}  // namespace
