// qmztool as users and the build run it: the real program in a second process, files in a
// private temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "testing/ChildProcess.h"

namespace {

// The child's exit code and the text it wrote to each stream.
struct ToolRun {
  int exit_code;
  std::string out;
  std::string err;
};

// The QMZ library tests' fixture: a private temporary folder per test.
class QmzToolTest : public qmztest::QmzTest {
 protected:
  ToolRun Tool(const std::vector<std::string>& args) {
    // Each run writes over the same two capture files, so their contents are read before the next
    // run starts.
    const std::string out = PathOf("stdout.txt"), err = PathOf("stderr.txt");
    testing_support::ChildProcess child(std::string(SUITE_BIN_DIR) + "/qmztool", args, out, err);
    EXPECT_TRUE(child.Started());
    // Waits for the child with a limit of 20000 and returns its exit code.
    const int code = child.Wait(20000);
    return {code, testing_support::ReadFileText(out), testing_support::ReadFileText(err)};
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = PathOf(name);
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    return path;
  }

  static std::string Read(const std::string& path) { return qmztest::ReadAll(path); }

  // A payload that starts like a PNG file and has every byte value in it, so that the scrambled
  // head and the plain rest are both exercised.
  static std::string PngLikePayload(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    while (bytes.size() < size) bytes.push_back(static_cast<char>((bytes.size() * 37) & 0xFF));
    return bytes;
  }
};

TEST_F(QmzToolTest, PackInfoUnpackRoundTripsAFileWithAllFields) {
  const std::string payload = PngLikePayload(5000);
  const std::string input = Write("in.png", payload);
  // A non-ASCII output name checks that paths with such names reach the library.
  const std::string packed = PathOf("效果.efc");
  // Mixes the "--name=VALUE" and "--name VALUE" forms; "中" has to fit in a code's 3 bytes.
  ToolRun pack = Tool({"pack", "--attribute", "1", "--text1=飘雪", "--text2", "Orvane 内容", "--code-a", "E01",
                   "--code-b", "中", input, packed});
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  EXPECT_EQ(pack.err, "");

  ToolRun info = Tool({"info", packed});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("attribute  1\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("text 1     飘雪\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("text 2     Orvane 内容\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("code A     E01\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("code B     中\n"), std::string::npos) << info.out;
  // The 5000 comes from the stream's Stat, and "PNG picture" from the head read back through
  // QMZ_Read.
  EXPECT_NE(info.out.find("payload    5000 bytes, PNG picture\n"), std::string::npos) << info.out;

  const std::string output = PathOf("out.png");
  ToolRun unpack = Tool({"unpack", packed, output});
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
  EXPECT_EQ(Read(output), payload);

  // The library reads what the tool wrote, and the payload's head really is scrambled on disk.
  const int handle = QMZ_LoadFromFile(packed.c_str());
  ASSERT_NE(handle, 0);
  char attribute[kQmzAttributeBufferBytes] = {};
  EXPECT_TRUE(QMZ_GetAudioChannel(handle, attribute));
  EXPECT_STREQ(attribute, "1");
  QMZ_Close(handle);
  // The payload's first 128 bytes must not appear as they are in the packed file.
  EXPECT_EQ(Read(packed).find(payload.substr(0, 128)), std::string::npos);
}

TEST_F(QmzToolTest, PackingTheSameInputTwiceGivesIdenticalFiles) {
  // The explicit length of 12 is needed because the literal contains zero bytes, which would
  // otherwise end the string early.
  const std::string input = Write("in.wav", std::string("RIFF\x24\x00\x00\x00WAVE", 12) + std::string(200, 'x'));
  ASSERT_EQ(Tool({"pack", "--text1", "掌声", input, PathOf("a.efc")}).exit_code, 0);
  ASSERT_EQ(Tool({"pack", "--text1", "掌声", input, PathOf("b.efc")}).exit_code, 0);
  EXPECT_EQ(Read(PathOf("a.efc")), Read(PathOf("b.efc")));
  ToolRun info = Tool({"info", PathOf("a.efc")});
  EXPECT_NE(info.out.find("WAV sound"), std::string::npos) << info.out;
}

TEST_F(QmzToolTest, PayloadOfExactly128BytesIsAcceptedAnd127Refused) {
  const std::string ok = Write("ok.bin", std::string(128, '\x7f'));
  const std::string short_input = Write("short.bin", std::string(127, '\x7f'));
  // The 128-byte input sits exactly on the limit, and the 127-byte input is one byte below it.
  EXPECT_EQ(Tool({"pack", ok, PathOf("ok.efc")}).exit_code, 0);
  ToolRun refused = Tool({"pack", short_input, PathOf("short.efc")});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("holds 127 bytes; a QMZ payload needs at least 128"), std::string::npos) << refused.err;
  // The size check comes before QMZ_EncodeFile, so no output is created.
  EXPECT_FALSE(platform::FileExists(PathOf("short.efc")));
}

// Bad command lines and bad files: each gets its own clear message and exit code, and nothing
// is written.
TEST_F(QmzToolTest, RefusesBadInputWithAClearMessage) {
  const std::string good = Write("good.bin", PngLikePayload(300));
  const std::string packed = PathOf("good.efc");
  ASSERT_EQ(Tool({"pack", good, packed}).exit_code, 0);
  std::string bytes = Read(packed);
  // Replaces the first 6 bytes so that only the signature is wrong.
  const std::string wrong_magic = Write("magic.efc", "Orvant" + bytes.substr(6));
  // The header plus 100 payload bytes: the file still opens far enough for WhyNotQmz to find fewer
  // than 128 payload bytes.
  const std::string cut = Write("cut.efc", bytes.substr(0, 44 + 100));
  const std::string tiny = Write("tiny.efc", "Orvane");
  std::string negative = bytes;
  negative[40] = '\x00';
  negative[41] = '\x80';  // text 1 length -32768
  const std::string negative_path = Write("negative.efc", negative);
  // Drops 50 bytes from the 300-byte payload, so the header still announces 300 while only 250
  // remain.
  const std::string truncated = Write("truncated.efc", bytes.substr(0, bytes.size() - 50));
  const std::string fifo = PathOf("pipe.efc");
  // A FIFO would block a reader that opened it, so this case shows that it is refused without
  // being opened.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = PathOf("folder.efc");
  ASSERT_TRUE(std::filesystem::create_directory(folder));

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{}, 1, "no command given"},
      {{"squash", good}, 1, "unknown command squash"},
      {{"pack", good}, 1, "pack needs an INPUT and an OUTPUT file"},
      {{"pack", "--colour", "red", good, PathOf("x.efc")}, 1, "unknown option --colour"},
      {{"pack", good, PathOf("x.efc"), "--text1"}, 1, "the option --text1 needs a value"},
      {{"pack", "--text1", "a", "--text1", "b", good, PathOf("x.efc")}, 1, "--text1 is given twice"},
      {{"pack", "--attribute", "0123456789abcdefg", good, PathOf("x.efc")}, 1, "--attribute takes 17 bytes"},
      {{"pack", "--code-a", "中文", good, PathOf("x.efc")}, 1, "--code-a takes 4 bytes"},
      {{"pack", "--text2", std::string(16384, 'a'), good, PathOf("x.efc")}, 1, "--text2 is longer than 16383"},
      {{"pack", "--text1", "bad\xff", good, PathOf("x.efc")}, 1, "--text1 is not valid UTF-8"},
      {{"unpack", packed, PathOf("x.bin"), "--attribute", "1"}, 1, "unknown option --attribute"},
      {{"pack", PathOf("missing.bin"), PathOf("x.efc")}, 2, "cannot read " + PathOf("missing.bin")},
      {{"pack", good, PathOf("no/such/folder/x.efc")}, 2, "cannot write " + PathOf("no/such/folder/x.efc")},
      {{"info", PathOf("missing.efc")}, 2, "no such file"},
      {{"info", good}, 2, "does not begin with \"Orvane\""},
      {{"info", wrong_magic}, 2, "does not begin with \"Orvane\""},
      {{"info", tiny}, 2, "shorter than the 44-byte header"},
      {{"unpack", cut, PathOf("x.bin")}, 2, "ends before the first 128 bytes of its payload"},
      {{"info", negative_path}, 2, "is damaged"},
      {{"info", packed, packed}, 1, "info needs exactly one INPUT file"},
      {{"info", truncated}, 2, truncated + " is cut short: its header announces 300 payload bytes, 250 are there"},
      {{"unpack", truncated, PathOf("x.bin")}, 2, truncated + " is cut short"},
      {{"info", fifo}, 2, "cannot read " + fifo + ": not a regular file"},
      {{"unpack", fifo, PathOf("x.bin")}, 2, "cannot read " + fifo + ": not a regular file"},
      {{"pack", fifo, PathOf("x.efc")}, 2, "cannot read " + fifo + ": not a regular file"},
      {{"info", folder}, 2, "cannot read " + folder + ": it is a folder"},
      {{"pack", folder, PathOf("x.efc")}, 2, "cannot read " + folder + ": it is a folder"},
      {{"unpack", packed, packed}, 2, "will not write over the input " + packed},
      {{"unpack", packed, PathOf("./good.efc")}, 2, "will not write over the input " + packed},
      {{"pack", good, good}, 2, "will not write over the input " + good},
  };
  for (const Case& c : cases) {
    std::string line;
    // Each argument is cut to 40 characters so the 16384-character text does not flood the trace.
    for (const std::string& a : c.args) line += a.substr(0, 40) + " ";
    SCOPED_TRACE(line);
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Every message, usage or failure, begins with "qmztool: ".
    EXPECT_EQ(run.err.rfind("qmztool: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // None of the cases may create either output file.
  EXPECT_FALSE(platform::FileExists(PathOf("x.efc")));
  EXPECT_FALSE(platform::FileExists(PathOf("x.bin")));
  // What was refused as an output is untouched.
  EXPECT_EQ(Read(packed), bytes);
  EXPECT_EQ(Read(good), PngLikePayload(300));
}

TEST_F(QmzToolTest, HelpGoesToStandardOutput) {
  // Help is checked on its own because, unlike every case above, it writes to standard output and
  // exits with 0.
  ToolRun help = Tool({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("qmztool pack [options] INPUT OUTPUT"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

}  // namespace
