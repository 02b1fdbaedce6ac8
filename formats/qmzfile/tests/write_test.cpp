// Writing, rewriting and extracting: results, and what is left on disk when writing fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"

using namespace qmztest;
using namespace platform;

namespace {

std::string ChildPath() { return std::string(SUITE_TEST_BIN_DIR) + "/qmzfile_write_child"; }

// Runs the write helper with a 4 KiB file size limit (writes beyond it fail with EFBIG, the
// signal that would end the process is ignored) and returns what it reported.
std::string RunLimited(const std::vector<std::string>& args, const std::string& result_path) {
  // bash gets the helper's path as $0 and the test's arguments as "$@". The trap and ulimit then
  // apply to the shell, and exec replaces the shell with the helper, so the exit code and signal
  // seen below are the helper's own.
  std::vector<std::string> bash_args = {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", ChildPath()};
  bash_args.insert(bash_args.end(), args.begin(), args.end());
  ChildProcess child;
  if (!child.Start("bash", bash_args)) return "not started: " + GetLastErrorText();
  const ChildStatus status = child.Wait(10000);
  // A child still running after the bounded wait is reported as a timeout instead of being waited
  // on further.
  if (status.state == ChildState::Running) return "no result in time";
  // A non-zero exit or a kill means the helper never reported, so the exit code and signal go into
  // the text the assertion prints.
  if (status.state != ChildState::Exited || status.exit_code != 0)
    return "helper failed (exit " + std::to_string(status.exit_code) + ", signal " + std::to_string(status.signal) +
           ")";
  std::string out;
  // The helper reports by writing a short text to result_path, such as "0" or "1" for encode and
  // "0 1" for modify. An empty or missing file reads as "no result".
  if (!ReadFileBytes(result_path, out)) return "no result";
  return out;
}

// Returns up to max bytes read from the start of the handle's stream, or empty if no IStream is
// given out. max must exceed the payload, for example 10000 for a 5000-byte payload, so the resize
// to got shows the exact length.
std::string ReadStreamFromStart(int handle, std::size_t max) {
  void* out = nullptr;
  if (!QMZ_QueryInterface(handle, IID_IStream, &out)) return {};
  auto* s = static_cast<IStream*>(out);
  std::string data(max, '\0');
  ULONG got = 0;
  // Seeks to 0 first, since earlier reads may have moved the shared stream position.
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  s->Read(data.data(), static_cast<ULONG>(max), &got);
  // Release balances the reference QueryInterface added.
  s->Release();
  data.resize(got);
  return data;
}

}  // namespace

using QmzWrite = QmzTest;

TEST_F(QmzWrite, CallerBufferIsNotScrambled) {
  const std::string original = MakePayload(1000);
  std::string buffer = original;
  std::string path = PathOf("song.qmz");
  // The caller's buffer is passed as non-const char data. Comparing it afterwards with the copy
  // shows the encoder did not leave it changed.
  ASSERT_TRUE(QMZ_EncodeBuffer2File(buffer.data(), 1000, path.c_str(), "a", "b", "中", "", ""));
  EXPECT_EQ(buffer, original);
  // Writing the same buffer twice gives the same file.
  std::string first = ReadAll(path);
  ASSERT_TRUE(QMZ_EncodeBuffer2File(buffer.data(), 1000, path.c_str(), "a", "b", "中", "", ""));
  EXPECT_EQ(ReadAll(path), first);
}

// The running test program cannot be opened for writing (the kernel refuses with "text file
// busy", even for root), so this only passes when the source is opened read-only.
TEST_F(QmzWrite, EncodeFileOpensTheSourceReadOnly) {
  // The source is the running test executable itself.
  const std::string source = ProgramPath();
  std::string path = PathOf("self.qmz");
  ASSERT_TRUE(QMZ_EncodeFile(source.c_str(), path.c_str(), "self", "", "1", "", ""));
  std::string out = PathOf("self.bin");
  ASSERT_TRUE(QMZ_DecodeFile(path.c_str(), out.c_str()));
  // Uses EXPECT_TRUE on == so that a mismatch does not print two whole binaries.
  EXPECT_TRUE(ReadAll(out) == ReadAll(source));
}

TEST_F(QmzWrite, EncodeFileRefusesMissingAndShortSources) {
  std::string path = PathOf("x.qmz");
  EXPECT_FALSE(QMZ_EncodeFile(PathOf("missing").c_str(), path.c_str(), "", "", "", "", ""));
  std::string short_source = PathOf("short.bin");
  // A 127-byte source is refused as too short, just like a missing path or a null path.
  ASSERT_TRUE(WriteFileAtomic(short_source, MakePayload(127)));
  EXPECT_FALSE(QMZ_EncodeFile(short_source.c_str(), path.c_str(), "", "", "", "", ""));
  EXPECT_FALSE(QMZ_EncodeFile(nullptr, path.c_str(), "", "", "", "", ""));
  // None of the three refused calls may create the destination.
  EXPECT_FALSE(FileExists(path));
}

// The destination is replaced as a whole: a failure leaves the earlier file and no temporary.
TEST_F(QmzWrite, FailedRenameLeavesNothingBehind) {
  std::string payload = MakePayload(300);
  std::string folder_in_the_way = PathOf("taken.qmz");
  // A directory at the destination path makes the final replace fail after the data were written.
  ASSERT_TRUE(CreateDirectories(folder_in_the_way));
  EXPECT_FALSE(QMZ_EncodeBuffer2File(payload.data(), 300, folder_in_the_way.c_str(), "", "", "", "", ""));
  // Entries lists the test folder: only the directory may remain, with no temporary beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken.qmz"});
  EXPECT_TRUE(ListDirectory(folder_in_the_way).empty());
  EXPECT_FALSE(QMZ_EncodeBuffer2File(payload.data(), 300, PathOf("no/such/folder.qmz").c_str(), "", "", "", "", ""));
  EXPECT_FALSE(QMZ_EncodeBuffer2File(payload.data(), 300, nullptr, "", "", "", "", ""));
}

TEST_F(QmzWrite, WriteErrorIsReportedAndLeavesNoPartialFile) {
  std::string fresh = PathOf("fresh.qmz"), result = PathOf("result");
  // The 65536-byte payload is far past the 4 KiB limit, so the encode returns false and the helper
  // writes "0".
  EXPECT_EQ(RunLimited({"encode", fresh, result, "65536"}, result), "0");
  EXPECT_FALSE(FileExists(fresh));
  EXPECT_EQ(Entries(), std::vector<std::string>{"result"});

  // Over an existing file: the old one survives whole.
  std::string existing = Encode("existing.qmz", MakePayload(300, 5));
  const std::string before = ReadAll(existing);
  // The old result is removed so that a stale "0" cannot pass for the new run.
  DeleteFile(result);
  EXPECT_EQ(RunLimited({"encode", existing, result, "65536"}, result), "0");
  EXPECT_EQ(ReadAll(existing), before);
  std::vector<std::string> entries = Entries();
  // The entries are sorted so the comparison does not depend on the order of the directory
  // listing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"existing.qmz", "result"}));

  // Within the limit the same helper succeeds, so the failure above is the write error.
  DeleteFile(result);
  // A 1000-byte payload fits under the limit, and the helper reports "1".
  EXPECT_EQ(RunLimited({"encode", fresh, result, "1000"}, result), "1");
  EXPECT_TRUE(FileExists(fresh));
}

using QmzModify = QmzTest;

TEST_F(QmzModify, NullTextsLeaveEmptyFieldsAndThePayload) {
  const std::string payload = MakePayload(5000);
  std::string path = Encode("song.qmz", payload, "Title", "Artist", "中", "B12", "A34");
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  // Null for all five texts is accepted and clears every field.
  ASSERT_TRUE(QMZ_ModifyFileInfo(h.get(), nullptr, nullptr, nullptr, nullptr, nullptr));

  // Each buffer starts as "x", so an empty string afterwards proves that GetFileInfo wrote every
  // field.
  char t1[kQmzTextBufferBytes] = "x", t2[kQmzTextBufferBytes] = "x", attr[kQmzAttributeBufferBytes] = "x",
       cb[kQmzCodeBufferBytes] = "x", ca[kQmzCodeBufferBytes] = "x";
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), t1, t2, attr, cb, ca));
  for (const char* field : {t1, t2, attr, cb, ca}) EXPECT_STREQ(field, "");
  EXPECT_EQ(ReadStreamFromStart(h.get(), 10000), payload);

  // The file on disk is a valid file on its own: data start right after the header.
  std::string file = ReadAll(path);
  // With all texts empty the file is a 44-byte header plus the 5000 payload bytes, so 5044 in all.
  EXPECT_EQ(file.size(), 44u + 5000u);
  HandleGuard again(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(again.get(), 0);
  EXPECT_EQ(ReadStreamFromStart(again.get(), 10000), payload);
}

TEST_F(QmzModify, NewTextsAndAStreamTakenBeforeKeepsWorking) {
  const std::string payload = MakePayload(3000);
  std::string path = Encode("song.qmz", payload, "a", "b", "中", "", "");
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  void* out = nullptr;
  ASSERT_TRUE(QMZ_QueryInterface(h.get(), IID_IStream, &out));
  auto* s = static_cast<IStream*>(out);
  // The stream is moved to 1000 before the rewrite, so the position check below can tell that it
  // was reopened.
  ASSERT_EQ(s->Seek(1000, STREAM_SEEK_SET, nullptr), S_OK);

  ASSERT_TRUE(QMZ_ModifyFileInfo(h.get(), "一首很长的歌名", "歌手", "英", "B", "A"));
  char t1[kQmzTextBufferBytes], channel[kQmzAttributeBufferBytes];
  // Null out-pointers skip those fields, and only the first text is fetched.
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), t1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(t1, "一首很长的歌名");
  ASSERT_TRUE(QMZ_GetAudioChannel(h.get(), channel));
  EXPECT_STREQ(channel, "英");

  uint64_t pos = 99;
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
  // pos starts at 99 so that the 0 can only come from Seek.
  EXPECT_EQ(pos, 0u);  // reopened
  std::string back(4000, '\0');
  ULONG got = 0;
  // Asks for 4000 bytes, more than the 3000-byte payload, and got trims the result to what the
  // stream holds.
  s->Read(back.data(), 4000, &got);
  back.resize(got);
  EXPECT_EQ(back, payload);
  s->Release();

  // No temporary file stays beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"song.qmz"});
}

TEST_F(QmzModify, FailedWriteKeepsTheOldFileAndTheHandle) {
  // Bigger than the helper's 4 KiB limit, so writing the new file fails part way.
  std::string path = Encode("song.qmz", MakePayload(20000), "old text", "old", "中", "B", "A");
  const std::string before = ReadAll(path);
  std::string result = PathOf("result");
  // The helper loads this 20000-byte file and rewrites its texts under the 4 KiB limit. Its report
  // "0 1" is the failed modify followed by a second check, which by this test's name is that the
  // handle still works.
  EXPECT_EQ(RunLimited({"modify", path, result}, result), "0 1");
  EXPECT_EQ(ReadAll(path), before);
  std::vector<std::string> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"result", "song.qmz"}));
}

TEST_F(QmzModify, RefusedTextKeepsEverything) {
  const std::string payload = MakePayload(400);
  std::string path = Encode("song.qmz", payload, "keep", "me", "1", "", "");
  const std::string before = ReadAll(path);
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  // 20000 characters is far beyond any text buffer, so the modify is refused before anything is
  // written.
  std::string too_long(20000, 'x');
  EXPECT_FALSE(QMZ_ModifyFileInfo(h.get(), too_long.c_str(), "", "", "", ""));
  EXPECT_EQ(ReadAll(path), before);
  char t1[kQmzTextBufferBytes];
  ASSERT_TRUE(QMZ_GetFileInfo(h.get(), t1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_STREQ(t1, "keep");
  EXPECT_EQ(ReadStreamFromStart(h.get(), 1000), payload);
}

using QmzExtract = QmzTest;

TEST_F(QmzExtract, SaveAndDecodeWriteThePlainPayload) {
  const std::string payload = MakePayload(10000, 3);
  std::string path = Encode("song.qmz", payload);
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  char first[50];
  uint32_t n = 0;
  // Reads the first 50 bytes so the stream position is not at 0 when extracting.
  ASSERT_TRUE(QMZ_Read(h.get(), first, 50, &n));

  std::string saved = PathOf("saved.wma"), decoded = PathOf("decoded.wma");
  // An existing file at the destination shows that saving replaces it whole.
  ASSERT_TRUE(WriteFileAtomic(saved, "an older file that gets replaced"));
  EXPECT_TRUE(QMZ_SaveToWMAFile(h.get(), saved.c_str()));
  EXPECT_EQ(ReadAll(saved), payload);
  EXPECT_TRUE(QMZ_DecodeFile(path.c_str(), decoded.c_str()));
  EXPECT_EQ(ReadAll(decoded), payload);

  // Extracting does not move the stream.
  ASSERT_TRUE(QMZ_Read(h.get(), first, 50, &n));
  // The next read continues at byte 50, so extracting used its own position.
  EXPECT_EQ(std::string(first, n), payload.substr(50, 50));
}

TEST_F(QmzExtract, FailuresAreReportedAndLeaveNoFile) {
  std::string path = Encode("song.qmz", MakePayload(300));
  HandleGuard h(QMZ_LoadFromFile(path.c_str()));
  ASSERT_NE(h.get(), 0);
  std::string folder = PathOf("folder");
  ASSERT_TRUE(CreateDirectories(folder));
  // A directory or a null path as the destination makes both save and decode fail.
  EXPECT_FALSE(QMZ_SaveToWMAFile(h.get(), folder.c_str()));
  EXPECT_FALSE(QMZ_SaveToWMAFile(h.get(), nullptr));
  EXPECT_FALSE(QMZ_DecodeFile(path.c_str(), folder.c_str()));
  EXPECT_FALSE(QMZ_DecodeFile(PathOf("missing.qmz").c_str(), PathOf("out").c_str()));
  EXPECT_FALSE(QMZ_DecodeFile(nullptr, PathOf("out").c_str()));
  // The folder stays empty and the test directory holds only its two entries, so no failed write
  // leaves a partial file behind.
  EXPECT_TRUE(ListDirectory(folder).empty());
  std::vector<std::string> entries = Entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"folder", "song.qmz"}));
}
