// The channel between the engine's writer and an outside reader, with names of this test
// process so runs in parallel never meet: the block and its header, the mutex protocol, damaged
// blocks, the PNG and YUV4MPEG2 outputs (read back by OpenCV and by ffmpeg) and the in-use list.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>


#include "Common/MyBmpData.h"
#include "engine/core/VCamChannel.h"
#include "engine/core/VCamWriter.h"
#include "engine/imagecore/PngFile.h"
#include "outside/vcamview/FrameOutputs.h"
#include "outside/vcamview/InUseList.h"
#include "outside/vcamview/VCamReader.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/object_names.h"
#include "platform/base/process.h"
#include "testing/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::ReadFileText;
using testing_support::WaitFor;

// The process id keeps parallel test processes apart, and the counter keeps names within one
// process apart.
std::string Unique(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "vcamview-test-" + std::to_string(platform::GetCurrentProcessId()) + "-" + tag + "-" +
         std::to_string(++counter);
}

// Each test gets fresh channel names and a temporary directory. TearDown uses the error_code
// overload so a failed cleanup does not throw.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_names.mutex = Unique("mutex");
    m_names.memory = Unique("memory");
    m_dir = ::testing::TempDir() + Unique("dir");
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  // Channel names come first so every child process talks to this test's channel rather than the
  // default one.
  std::vector<std::string> NameArgs() const { return {"--mutex", m_names.mutex, "--memory", m_names.memory}; }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }
  // Runs vcamview with the channel's names and returns its exit code; output in `out`.
  int Run(std::vector<std::string> args, const std::string& out) {
    std::vector<std::string> all = NameArgs();
    all.insert(all.end(), args.begin(), args.end());
    // stderr goes to the same name with ".err" added. Wait blocks until the child exits and
    // returns its exit code.
    ChildProcess child(std::string(SUITE_BIN_DIR) + "/vcamview", all, Path(out), Path(out + ".err"));
    return child.Wait();
  }

  VCamChannelNames m_names;
  std::string m_dir;
};

// A top-down frame whose pixel (x, y) is blue x*40, green y*60, red 200; padding bytes 0xEE so a
// reader that keeps them shows it.
void FillPattern(CMyBmpData& frame, int width, int height) {
  // A negative height asks for top-down rows. x*40 reaches 200 at x = 5 and y*60 reaches 180 at y
  // = 3, so both fit in a byte.
  ASSERT_NE(frame.Alloc(width, -height), nullptr);
  std::memset(frame.Bits(), 0xEE, frame.Capacity());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = frame.Bits() + y * frame.Stride() + 3 * x;
      p[0] = static_cast<uint8_t>(x * 40);
      p[1] = static_cast<uint8_t>(y * 60);
      p[2] = 200;
    }
}

TEST_F(ChannelTest, ANewBlockIsZeroAndEachWriteAdvancesTheSequenceWithAMatchingHeader) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  // 1036800 = 720 × 480 × 3, the largest BGR frame the payload holds.
  EXPECT_EQ(writer.PayloadCapacity(), 1036800u);
  ASSERT_EQ(Run({"--dump"}, "fresh"), 0);
  EXPECT_EQ(ReadFileText(Path("fresh")), "block sequence=0 width=0 height=0 length=0 reserved=0 payload_zero=1\n");

  CMyBmpData frame;
  FillPattern(frame, 5, 3);  // stride 16: rows carry one padding byte
  // Three writes give sequence 3. Width 5 has stride 16, so length is 16 × 3 = 48 including
  // padding.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.WriteFrame(frame));
  ASSERT_EQ(Run({"--dump"}, "written"), 0);
  EXPECT_EQ(ReadFileText(Path("written")),
            "block sequence=3 width=5 height=-3 length=48 reserved=0 payload_zero=0\n");

  // The block itself, byte for byte: little-endian header, then the rows with their padding.
  platform::NamedFileMapping block = platform::NamedFileMapping::Open(m_names.memory);
  ASSERT_TRUE(block.IsValid());
  // 24 header bytes plus the 1036800-byte payload.
  ASSERT_EQ(block.Size(), 1036824u);
  const auto* b = static_cast<const uint8_t*>(block.Data());
  const uint8_t header[24] = {3, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 48, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b, header, 24), 0);
  // Comparing whole rows, padding included, shows that the writer copies the stride as it is.
  EXPECT_EQ(std::memcmp(b + 24, frame.Bits(), 48), 0);
}

// No loopback device here: what can be seen is that a path that is not one is refused up front,
// with the reason, instead of failing frame after frame.
TEST_F(ChannelTest, AV4l2PathThatIsNoVideoDeviceIsRefusedWithTheReason) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  ASSERT_TRUE(platform::WriteFileAtomic(Path("plain"), "not a device"));
  // --timeout 2000 bounds only the channel open. The refusal itself must give exit code 1.
  EXPECT_EQ(Run({"--v4l2", Path("plain"), "--timeout", "2000"}, "v4l2"), 1);
  EXPECT_EQ(ReadFileText(Path("v4l2.err")),
            "vcamview: cannot open " + Path("plain") + ": not a video device (not a character device)\n");
}

TEST_F(ChannelTest, AFrameLargerThanThePayloadIsRefusedAndTheBlockStaysAsItWas) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  CMyBmpData big;
  ASSERT_NE(big.Alloc(800, -600), nullptr);
  // 800 × 600 × 3 = 1,440,000 bytes, more than the payload holds.
  EXPECT_FALSE(writer.WriteFrame(big));
  CMyBmpData exact;
  ASSERT_NE(exact.Alloc(720, -480), nullptr);
  EXPECT_TRUE(writer.WriteFrame(exact));
  CMyBmpData empty;  // no pixel buffer
  EXPECT_FALSE(writer.WriteFrame(empty));
  // Only the 720x480 write succeeded, so the sequence is 1 and the length exactly fills the
  // payload.
  ASSERT_EQ(Run({"--dump"}, "dump"), 0);
  EXPECT_NE(ReadFileText(Path("dump")).find("block sequence=1 width=720 height=-480 length=1036800"),
            std::string::npos);
}

TEST_F(ChannelTest, ASecondWriterContinuesTheSequenceOfABlockAReaderKept) {
  CMyBmpData frame;
  FillPattern(frame, 4, 4);
  CVCamReader keeper(m_names);
  {
    CVCamWriter first(m_names);
    ASSERT_TRUE(first.Open());
    // The reader opens the block while the first writer still has it and keeps it open after that
    // writer is destroyed.
    ASSERT_TRUE(keeper.Open());
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(first.WriteFrame(frame));
  }
  CVCamWriter second(m_names);
  ASSERT_TRUE(second.Open());
  VCamHeader header{};
  // The second writer found the kept block, so its sequence carries on from 4, and its first write
  // makes it 5.
  ASSERT_TRUE(keeper.ReadRaw(header, nullptr));
  EXPECT_EQ(header.sequence, 4u);
  ASSERT_TRUE(second.WriteFrame(frame));
  ASSERT_TRUE(keeper.ReadRaw(header, nullptr));
  EXPECT_EQ(header.sequence, 5u);
}

TEST_F(ChannelTest, AWriteGivesUpAfter100MsWhileAnotherProcessHoldsTheMutex) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  CMyBmpData frame;
  FillPattern(frame, 4, 2);
  ASSERT_TRUE(writer.WriteFrame(frame));

  std::vector<std::string> args = NameArgs();
  args.insert(args.end(), {"--hold-mutex", "1500"});
  ChildProcess holder(std::string(SUITE_BIN_DIR) + "/vcamview", args, Path("holder"));
  // The write starts only after the child has printed "holding", so the mutex is surely taken.
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(Path("holder")).find("holding") != std::string::npos; }, 10000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(writer.WriteFrame(frame));
  const double waited_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The writer gives up after about 100 ms. The upper bound shows it does not wait for the 1500 ms
  // hold to end.
  EXPECT_GE(waited_ms, 95.0);
  EXPECT_LT(waited_ms, 1000.0);
  // The holder still holds it: the failed write released nothing.
  EXPECT_FALSE(writer.WriteFrame(frame));
  ASSERT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(writer.WriteFrame(frame));
  ASSERT_EQ(Run({"--dump"}, "dump"), 0);
  // Sequence 2 counts the write before the hold and the one after it. The two failed writes left
  // no trace.
  EXPECT_NE(ReadFileText(Path("dump")).find("block sequence=2 "), std::string::npos);
}

TEST_F(ChannelTest, ASetUpThatCannotGetTheMutexLeavesNothingOpen) {
  // The test creates the mutex so the holder can open it before any writer exists.
  platform::NamedMutex mutex = platform::NamedMutex::Create(m_names.mutex);
  ASSERT_TRUE(mutex.IsValid());
  std::vector<std::string> args = NameArgs();
  args.insert(args.end(), {"--hold-mutex", "0"});
  ChildProcess holder(std::string(SUITE_BIN_DIR) + "/vcamview", args, Path("holder"));
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(Path("holder")).find("holding") != std::string::npos; }, 10000));
  CVCamWriter writer(m_names);
  // The writer cannot take the held mutex, so Open fails and must not leave a shared block behind.
  EXPECT_FALSE(writer.Open());
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(platform::NamedFileMapping::Open(m_names.memory).IsValid());
  holder.Kill();
}

// A mutex whose shared state was trashed by someone: waits on it fail outright. Such a wait owns
// nothing, so the writer must neither touch the block nor release.
TEST_F(ChannelTest, AFailedMutexWaitNeitherWritesNorReleases) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  {
    // Overwrites the start of the /dev/shm file that backs the named mutex.
    std::fstream shm("/dev/shm" + platform::SharedMemoryNameOf(m_names.mutex), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(shm.good());
    const std::string garbage(40, '\xFF');
    shm.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  platform::NamedMutex probe = platform::NamedMutex::Open(m_names.mutex);
  ASSERT_TRUE(probe.IsValid());
  // If waits still succeeded, the rest of the test would not exercise the failure path.
  ASSERT_EQ(probe.Wait(0), platform::WaitResult::Failed) << "the trashed mutex must make waits fail";

  CMyBmpData frame;
  FillPattern(frame, 4, 2);
  EXPECT_FALSE(writer.WriteFrame(frame));
  platform::NamedFileMapping block = platform::NamedFileMapping::Open(m_names.memory);
  ASSERT_TRUE(block.IsValid());
  const auto* b = static_cast<const uint8_t*>(block.Data());
  // All 1036824 bytes, header included, are still zero, so the failed wait wrote nothing.
  EXPECT_TRUE(std::all_of(b, b + 1036824, [](uint8_t v) { return v == 0; }));
}

// ---- The reader against blocks written by others ----

struct HeaderCase {
  const char* label;
  VCamHeader header;
  // Payload capacity in bytes that the header is checked against.
  std::size_t payload;
  bool ok;
};

class ReaderHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReaderHeader, AcceptsOnlyHeadersWhoseLengthMatchesTheSizeAndFits) {
  const HeaderCase& c = GetParam();
  // An empty result means the header was accepted. Otherwise the reason is printed if the
  // expectation fails.
  EXPECT_EQ(CheckVCamHeader(c.header, c.payload).empty(), c.ok) << CheckVCamHeader(c.header, c.payload);
}

// Length must equal stride × |height| and fit the payload. 640x480 gives 1920 × 480 = 921600, and
// 5x3 bottom-up gives 16 × 3 = 48. INT32_MIN has no positive counterpart, and 0x7FFFFFFF squared
// overflows, so both must be refused rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderHeader,
    ::testing::Values(HeaderCase{"TopDown", {1, 640, -480, 921600, 0}, 1036800, true},
                      HeaderCase{"BottomUp", {1, 5, 3, 48, 0}, 1036800, true},
                      HeaderCase{"Largest", {1, 720, -480, 1036800, 0}, 1036800, true},
                      HeaderCase{"TooLarge", {1, 800, -600, 1440000, 0}, 1036800, false},
                      HeaderCase{"LengthShort", {1, 640, -480, 921599, 0}, 1036800, false},
                      HeaderCase{"LengthNegative", {1, 640, -480, -921600, 0}, 1036800, false},
                      HeaderCase{"ZeroWidth", {1, 0, -480, 0, 0}, 1036800, false},
                      HeaderCase{"NegativeWidth", {1, -640, -480, 921600, 0}, 1036800, false},
                      HeaderCase{"ZeroHeight", {1, 640, 0, 0, 0}, 1036800, false},
                      HeaderCase{"MinHeight", {1, 1, INT32_MIN, 0, 0}, 1036800, false},
                      HeaderCase{"Overflowing", {1, 0x7FFFFFFF, 0x7FFFFFFF, 4, 0}, 1036800, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ChannelTest, TheReaderRefusesDamagedFramesAndReadsTheNextGoodOne) {
  platform::NamedMutex mutex = platform::NamedMutex::Create(m_names.mutex);
  platform::NamedFileMapping block = platform::NamedFileMapping::Create(m_names.memory, kVCamBlockBytes);
  ASSERT_TRUE(mutex.IsValid() && block.IsValid());
  auto* b = static_cast<uint8_t*>(block.Data());
  std::vector<std::string> args = NameArgs();
  args.insert(args.end(), {"--info", "--frames", "1", "--timeout", "10000"});
  ChildProcess reader(std::string(SUITE_BIN_DIR) + "/vcamview", args, Path("reader"));

  // Length 5 does not match 640x480, width −1 is invalid, and 2000 × 2000 × 3 = 12,000,000 exceeds
  // the payload.
  const VCamHeader bad[] = {{1, 640, -480, 5, 0}, {2, -1, -1, 3, 0}, {3, 2000, -2000, 12000000, 0}};
  auto put = [&](const VCamHeader& h) {
    // Writes happen under the channel mutex, as the reader expects, and only the header changes.
    ASSERT_EQ(mutex.Wait(1000), platform::WaitResult::Signaled);
    std::memcpy(b, &h, sizeof h);
    mutex.Release();
  };
  for (const VCamHeader& h : bad) {
    put(h);
    // Each bad header is put only after the previous refusal was printed, so the reader sees every
    // one instead of only the last.
    ASSERT_TRUE(WaitFor([&] {
      return ReadFileText(Path("reader")).find("refused sequence=" + std::to_string(h.sequence)) != std::string::npos;
    }, 10000)) << ReadFileText(Path("reader"));
  }
  // Width 2 has stride 6 rounded to 8, so 8 × 2 = 16 is the matching length. This frame ends the
  // reader after --frames 1.
  put({4, 2, -2, 16, 0});
  ASSERT_EQ(reader.Wait(), 0);
  EXPECT_NE(ReadFileText(Path("reader")).find("frame sequence=4 width=2 height=-2 length=16"), std::string::npos);
}

// ---- Outputs ----

struct ColourCase {
  uint8_t b, g, r;
  YuvPixel yuv;
};

class Conversion : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Conversion, FullRangeBt601) {
  const ColourCase& c = GetParam();
  // Full range maps black to Y 0 and white to 255. For red, Y = 0.299 × 255 ≈ 76.
  YuvPixel p = BgrToYuv(c.b, c.g, c.r);
  EXPECT_EQ(p.y, c.yuv.y);
  EXPECT_EQ(p.cb, c.yuv.cb);
  EXPECT_EQ(p.cr, c.yuv.cr);
}

INSTANTIATE_TEST_SUITE_P(Colours, Conversion,
                         ::testing::Values(ColourCase{0, 0, 0, {0, 128, 128}}, ColourCase{255, 255, 255, {255, 128, 128}},
                                           ColourCase{0, 0, 255, {76, 85, 255}}, ColourCase{0, 255, 0, {150, 44, 21}},
                                           ColourCase{255, 0, 0, {29, 255, 107}}));

TEST(Y4m, Chroma420AveragesTwoByTwoBlocksAndOddEdgesCountAlone) {
  VCamFrame frame;
  frame.sequence = 1;
  frame.width = 3;
  frame.height = -3;
  // Nine bytes per row rounded up to a multiple of four gives 12.
  frame.stride = 12;
  frame.pixels.assign(36, 0);
  // Left two columns of the top two rows: red (Cr 255) and black (Cr 128) alternating.
  auto set = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = frame.pixels.data() + y * 12 + 3 * x;
    p[0] = b, p[1] = g, p[2] = r;
  };
  set(0, 0, 0, 0, 255);
  set(1, 1, 0, 0, 255);
  set(2, 2, 0, 0, 255);
  std::string path = ::testing::TempDir() + Unique("y4m");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  CY4mWriter writer(f, Y4mChroma::C420jpeg);
  ASSERT_TRUE(writer.Write(frame));
  VCamFrame other = frame;
  other.width = 4;
  other.stride = 12;
  // Width 4 differs from the 3 already in the stream header, so the frame is refused.
  EXPECT_FALSE(writer.Write(other));  // another size cannot join the stream
  std::fclose(f);
  const std::string out = ReadFileText(path);
  std::remove(path.c_str());
  const std::string header = "YUV4MPEG2 W3 H3 F15:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\nFRAME\n";
  // A 3x3 frame has 9 Y bytes, and each chroma plane has ceil(3/2)² = 4 samples.
  ASSERT_EQ(out.size(), header.size() + 9 + 4 + 4);
  EXPECT_EQ(out.substr(0, header.size()), header);
  const auto* cr = reinterpret_cast<const uint8_t*>(out.data() + header.size() + 9 + 4);
  // The top-left 2x2 block holds red at (0,0) and (1,1), so (255 + 128 + 128 + 255 + 2)/4 = 192
  // with rounding. Edge blocks average only the pixels they have.
  EXPECT_EQ(cr[0], (255 + 128 + 128 + 255 + 2) / 4);  // two red of four
  EXPECT_EQ(cr[1], 128);                              // right column, top rows: black
  EXPECT_EQ(cr[2], 128);                              // bottom row, left: black
  EXPECT_EQ(cr[3], 255);                              // the corner pixel alone
}

TEST_F(ChannelTest, PngAndY4mOutputsCarryTheFramePixelsAsFfmpegReadsThem) {
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  CMyBmpData frame;
  FillPattern(frame, 6, 4);
  std::vector<std::string> args = NameArgs();
  args.insert(args.end(), {"--frames", "2", "--timeout", "10000", "--png", m_dir, "--y4m", Path("out.y4m"),
                           "--chroma", "444", "--info"});
  ChildProcess reader(std::string(SUITE_BIN_DIR) + "/vcamview", args, Path("reader"), Path("reader.err"));
  // The second frame only once the reader has seen the first, however slowly it started (a
  // reader that opens late still finds the first frame waiting in the block).
  ASSERT_TRUE(writer.WriteFrame(frame));
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(Path("reader")).find("frame sequence=1 ") != std::string::npos; }, 10000))
      << ReadFileText(Path("reader.err"));
  // Because of the wait above, the reader sees both frames even if it started late.
  ASSERT_TRUE(writer.WriteFrame(frame));
  ASSERT_EQ(reader.Wait(), 0) << ReadFileText(Path("reader.err"));

  pictoria::BgrPicture png;
  std::string error;
  // PNG keeps pixels exactly, so the comparison is exact, and this is the file for the second
  // frame.
  ASSERT_TRUE(pictoria::ReadPngFile(m_dir + "/frame-00000002.png", &png, &error)) << error;
  ASSERT_EQ(png.width, 6);
  ASSERT_EQ(png.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t* px = &png.bgr[static_cast<size_t>(y * 6 + x) * 3];
      EXPECT_EQ(px[0], x * 40);
      EXPECT_EQ(px[1], y * 60);
      EXPECT_EQ(px[2], 200);
    }

  ChildProcess ffmpeg("/usr/bin/ffmpeg", {"-v", "error", "-f", "yuv4mpegpipe", "-i", Path("out.y4m"), "-f", "rawvideo",
                                          "-pix_fmt", "bgr24", "-y", Path("out.bgr")},
                      Path("ffmpeg.out"), Path("ffmpeg.err"));
  ASSERT_EQ(ffmpeg.Wait(), 0) << ReadFileText(Path("ffmpeg.err"));
  const std::string raw = ReadFileText(Path("out.bgr"));
  // Two frames of 6 × 4 BGR pixels. The tolerance of 3 allows for rounding on the way to 4:4:4 YUV
  // and back.
  ASSERT_EQ(raw.size(), 2u * 6 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + (y * 6 + x) * 3);
      EXPECT_NEAR(p[0], x * 40, 3) << x << "," << y;
      EXPECT_NEAR(p[1], y * 60, 3) << x << "," << y;
      EXPECT_NEAR(p[2], 200, 3) << x << "," << y;
    }
}

// ---- In-use list ----

TEST(InUseList, SplitsOnSeparatorsAndSkipsEmptyAndUnterminatedItems) {
  // An item counts only once ';' ends it. Empty items between separators are skipped.
  EXPECT_EQ(SplitInUseItems(u"C:\\x.exe;/usr/bin/b;"), (std::vector<std::string>{"C:\\x.exe", "/usr/bin/b"}));
  // "b" has no ';' after it, so it is dropped.
  EXPECT_EQ(SplitInUseItems(u";;a;;b"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(SplitInUseItems(u"no separator").empty());
  // UTF-16 input comes back as UTF-8 strings, so non-ASCII paths survive the split.
  EXPECT_EQ(SplitInUseItems(u"直播;"), (std::vector<std::string>{"直播"}));
}

TEST_F(ChannelTest, TheReaderListsItselfInTheInUseListWhileItRuns) {
  InUseListNames names{Unique("inuse-mutex"), Unique("inuse-memory")};
  CInUseRegistration other(names, "/opt/other/app");
  ASSERT_TRUE(other.Added());
  CVCamWriter writer(m_names);
  ASSERT_TRUE(writer.Open());
  std::vector<std::string> args = NameArgs();
  args.insert(args.end(), {"--info", "--in-use", "/usr/bin/直播 app", "--in-use-mutex", names.mutex,
                           "--in-use-memory", names.memory, "--timeout", "0"});
  ChildProcess reader(std::string(SUITE_BIN_DIR) + "/vcamview", args, Path("reader"));
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(Path("reader")).find("in-use added") != std::string::npos; }, 10000));
  // The reader's path is appended after the entry that was already in the list.
  EXPECT_EQ(ReadInUseList(names), u"/opt/other/app;/usr/bin/直播 app;");

  // The block holds UTF-16LE text.
  platform::NamedFileMapping block = platform::NamedFileMapping::Open(names.memory);
  ASSERT_TRUE(block.IsValid());
  EXPECT_EQ(block.Size(), 4096u);
  EXPECT_EQ(std::memcmp(block.Data(), "/\0o\0p\0t\0", 8), 0);

  // SIGTERM sets the stop flag, and the reader's cleanup removes its entry before it exits with 0.
  ASSERT_TRUE(platform::StartProcess("/bin/kill", {"-TERM", std::to_string(reader.Pid())}) > 0);
  EXPECT_EQ(reader.Wait(10000), 0);
  EXPECT_EQ(ReadInUseList(names), u"/opt/other/app;");
}

TEST_F(ChannelTest, AFullOrUnterminatedInUseListIsLeftAlone) {
  InUseListNames names{Unique("inuse-mutex"), Unique("inuse-memory")};
  platform::NamedFileMapping block = platform::NamedFileMapping::Create(names.memory, kInUseBlockBytes);
  ASSERT_TRUE(block.IsValid());
  // With no terminator in the block, the list cannot be parsed safely to append to, so it must be
  // left alone.
  std::memset(block.Data(), 'A', 4096);  // no terminator anywhere
  CInUseRegistration app(names, "/usr/bin/app");
  EXPECT_FALSE(app.Added());
  EXPECT_FALSE(AddToInUseList(names, "/usr/bin/app"));
  // The 4096 bytes are read as 2048 UTF-16 units, unchanged by the refused additions.
  EXPECT_EQ(ReadInUseList(names).size(), 2048u);
  EXPECT_FALSE(RemoveFromInUseList(names, "/usr/bin/app"));
}

}  // namespace
