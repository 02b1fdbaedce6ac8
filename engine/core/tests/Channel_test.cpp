// The engine's messages and its VCam channel, seen from real windows on this thread and from a
// second process (vcamview) reading the channel under its fixed names.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ICore.h"
#include "engine/core/VCamChannel.h"
#include "engine/core/tests/CoreTestSupport.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"
#include "testing/ChildProcess.h"
#include "testing/RecordingWindow.h"

namespace core_test {
namespace {

using testing_support::ChildProcess;
using testing_support::PumpFor;
using testing_support::PumpUntil;
using testing_support::ReadFileText;
using testing_support::RecordingWindow;
using testing_support::WaitFor;
using Strings = std::vector<std::string>;

// Sequence numbers of the "frame" lines vcamview printed.
std::vector<uint64_t> FrameSequences(const std::string& text) {
  std::vector<uint64_t> out;
  std::regex line("frame sequence=(\\d+) width=(-?\\d+) height=(-?\\d+) length=(\\d+)");
  // Every match counts, and text that is not a frame line is skipped, so the result keeps
  // vcamview's order. Width and height accept a minus sign because a 640x480 output is reported as
  // height=-480.
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.push_back(std::stoull((*it)[1]));
  return out;
}

// The "block" line of vcamview --dump.
std::string DumpBlock(const std::string& vcamview, const std::string& out_path) {
  // Returns the whole output file of `vcamview --dump`, not only the block line; callers search it
  // for the fields they need.
  ChildProcess dump(vcamview, {"--dump", "--timeout", "5000"}, out_path);
  EXPECT_EQ(dump.Wait(), 0);
  return ReadFileText(out_path);
}

// Reports a camera plug event from a thread of its own, as the camera library would.
void PlugFromAnotherThread(int plugged) {
  platform::ModuleHandle lenscatch = platform::LoadLibrary(std::string(SUITE_FAKES_DIR) + "/Lenscatch.so");
  ASSERT_NE(lenscatch, nullptr);
  auto plug = reinterpret_cast<int (*)(int)>(platform::GetProcAddress(lenscatch, "FakeLenscatch_Plug"));
  ASSERT_NE(plug, nullptr);
  int told = 0;
  // The plug call runs on a fresh thread and is joined at once, so the core has to deliver the
  // message across threads to the window pumped here.
  std::thread([&] { told = plug(plugged); }).join();
  EXPECT_EQ(told, 1);
  platform::FreeLibrary(lenscatch);
}

// Adding the same window twice is forwarded twice to the player and the mixer, but the core itself
// keeps one entry: one plug and one unplug each arrive exactly once, not twice.
TEST_F(CoreTest, ANotifyWindowAddedTwiceIsListedOnceButThePlayerAndMixerHearTwice) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  RecordingWindow window;
  core->AddNotifyWindow(window.Hwnd());
  core->AddNotifyWindow(window.Hwnd());
  Strings calls = FakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Player.AddNotifyWindow"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Blendery.AddNotifyWindow"), 2);

  PlugFromAnotherThread(1);
  PlugFromAnotherThread(0);
  // Unplug is sent after plug, so waiting for it first and then pumping 100 ms more gives any
  // duplicate post time to arrive before counting.
  ASSERT_TRUE(PumpUntil([&] { return window.MessagesWithId(kCoreMsgCameraUnplugged).size() >= 1; }, 5000));
  PumpFor(100);
  EXPECT_EQ(window.MessagesWithId(kCoreMsgCameraPlugged).size(), 1u);
  EXPECT_EQ(window.MessagesWithId(kCoreMsgCameraUnplugged).size(), 1u);

  // One removal takes the window out of the core's list, shown by the later plug reaching it with
  // nothing; the player and mixer each hear the removal once.
  core->RemoveNotifyWindow(window.Hwnd());
  calls = FakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Player.RemoveNotifyWindow"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Blendery.RemoveNotifyWindow"), 1);
  window.Clear();
  PlugFromAnotherThread(1);
  // 200 ms of pumping gives a stray post time to land before checking that none came.
  PumpFor(200);
  EXPECT_TRUE(window.Messages().empty());
}

// Each tick posts frame-ready to both windows, and each must see at least 3 within 10 s.
TEST_F(CoreTest, EveryTickPostsFrameReadyToEveryWindow) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(320, 240), 1);
  RecordingWindow first, second;
  core->AddNotifyWindow(first.Hwnd());
  core->AddNotifyWindow(second.Hwnd());
  ASSERT_EQ(core->Run(), 1);
  EXPECT_TRUE(PumpUntil([&] {
    return first.MessagesWithId(kCoreMsgFrameReady).size() >= 3 && second.MessagesWithId(kCoreMsgFrameReady).size() >= 3;
  }, 10000));
  // No plug or size events happen here, so every message the first window got is a frame-ready
  // with both parameters zero.
  for (const auto& m : first.Messages()) {
    EXPECT_EQ(m.message, kCoreMsgFrameReady);
    EXPECT_EQ(m.wparam, 0u);
    EXPECT_EQ(m.lparam, 0);
  }
}

TEST_F(CoreTest, ASizeRequestFromAnotherProcessArrivesAs4029AtEveryWindow) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  RecordingWindow windows[3];
  for (auto& w : windows) core->AddNotifyWindow(w.Hwnd());

  // --wait-ready lets vcamview wait up to 5 s for the channel before sending the 1280x720 request.
  ChildProcess request(Vcamview(), {"--wait-ready", "5000", "--request", "1280x720"}, TempPath("request.txt"));
  ASSERT_EQ(request.Wait(), 0) << ReadFileText(TempPath("request.txt"));
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& w : windows)
      if (w.MessagesWithId(kCoreMsgSizeRequest).empty()) return false;
    return true;
  }, 10000));
  // After every window has one request, the extra 100 ms makes a second copy visible. wparam
  // carries the width and lparam the height.
  PumpFor(100);
  for (auto& w : windows) {
    auto got = w.MessagesWithId(kCoreMsgSizeRequest);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wparam, 1280u);
    EXPECT_EQ(got[0].lparam, 720);
  }
  // The log line ends with the requested size and a newline.
  EXPECT_NE(LogText().find("外部应用程序要求VCam输出图片大小：1280x720\n"), std::string::npos);
}

TEST_F(CoreTest, SizeRequestsOutsideOneTo8192AreDroppedAndLogged) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  RecordingWindow window;
  core->AddNotifyWindow(window.Hwnd());
  // Covers zero, negative and 8193 sides. 4294968576 is 4294967296 + 1280, so a side cut to 32
  // bits would look like a valid 1280 and must still be refused.
  const char* bad[] = {"0x720", "1280x0", "-1280x720", "1280x-720", "8193x720", "1280x8193", "4294968576x720"};
  for (const char* size : bad) {
    ChildProcess request(Vcamview(), {"--request", size}, TempPath("bad.txt"));
    // vcamview exits 0 once it has sent the request; whether the core accepted it is checked only
    // through the windows and the log.
    ASSERT_EQ(request.Wait(), 0) << size;
  }
  // A good request sent last arrives; had a bad one got through, it would have arrived first.
  ChildProcess good(Vcamview(), {"--request", "8192x8192"}, TempPath("good.txt"));
  // 8192x8192 is the largest size accepted, so the limit is inclusive.
  ASSERT_EQ(good.Wait(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !window.MessagesWithId(kCoreMsgSizeRequest).empty(); }, 10000));
  PumpFor(100);
  auto got = window.MessagesWithId(kCoreMsgSizeRequest);
  // Exactly one request arrived, so none of the seven bad ones reached the window.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wparam, 8192u);
  EXPECT_EQ(got[0].lparam, 8192);
  const std::string log = LogText();
  size_t dropped = 0;
  // Starting each search at pos + 1 moves past the last match, so every occurrence of the drop
  // line is counted once.
  for (size_t pos = log.find("忽略无效的VCam输出图片大小请求"); pos != std::string::npos;
       pos = log.find("忽略无效的VCam输出图片大小请求", pos + 1))
    ++dropped;
  // One drop line is expected per bad request, seven in all.
  EXPECT_EQ(dropped, std::size(bad)) << log;
}

TEST_F(CoreTest, AFreshChannelIsAllZeroAndRunningFramesCarryNoLeftoverMemory) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  // Right after Init and before Run, the dumped block has every header field zero and an all-zero
  // payload.
  EXPECT_NE(DumpBlock(Vcamview(), TempPath("fresh.txt"))
                .find("block sequence=0 width=0 height=0 length=0 reserved=0 payload_zero=1"),
            std::string::npos);

  // The preview's copy of the output is zero too.
  CMyBmpData preview;
  // The negative height matches the core's own output orientation, as the dump's height=-480
  // shows.
  ASSERT_NE(preview.Alloc(640, -480), nullptr);
  // 0xAB is filled over the whole capacity, so any byte the copy did not write would show up as
  // non-zero.
  std::memset(preview.Bits(), 0xAB, preview.Capacity());
  core->CopyOutputImage(&preview);
  // Only ImageSize bytes are compared; the allocation's capacity may be larger.
  EXPECT_TRUE(std::all_of(preview.Bits(), preview.Bits() + preview.ImageSize(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(core->GetImageData(&preview, 0), 0);

  ASSERT_EQ(core->Run(), 1);
  // The reader prints info for 3 frames and writes them as 4:4:4 Y4M, one full plane per
  // component.
  ChildProcess reader(Vcamview(), {"--info", "--frames", "3", "--y4m", TempPath("frames.y4m"), "--chroma", "444"},
                      TempPath("frames.txt"));
  ASSERT_EQ(reader.Wait(), 0) << ReadFileText(TempPath("frames.txt"));
  const std::string info = ReadFileText(TempPath("frames.txt"));
  std::vector<uint64_t> seq = FrameSequences(info);
  ASSERT_EQ(seq.size(), 3u) << info;
  // 921600 = 640 * 480 * 3, three bytes per pixel.
  EXPECT_NE(info.find("width=640 height=-480 length=921600"), std::string::npos) << info;
  // Black in full-range YUV: Y 0, Cb and Cr 128.
  const std::string y4m = ReadFileText(TempPath("frames.y4m"));
  const std::string header = "YUV4MPEG2 W640 H480 F15:1 Ip A1:1 C444 XCOLORRANGE=FULL\n";
  // Each frame is a 6-byte "FRAME\n" header plus three 640*480 planes, so three frames add 3 * (6
  // + 921600) bytes after the stream header.
  ASSERT_EQ(y4m.size(), header.size() + 3 * (6 + 3 * 640 * 480));
  const size_t plane = 640 * 480;
  // Only the first frame is checked: its Y plane must be 0 and its Cb and Cr planes 128.
  const char* frame = y4m.data() + header.size() + 6;
  EXPECT_TRUE(std::all_of(frame, frame + plane, [](char b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(frame + plane, frame + 3 * plane, [](char b) { return static_cast<uint8_t>(b) == 128; }));
}

TEST_F(CoreTest, SequenceNumbersContinueWhenASecondEngineFindsTheBlockKeptByAReader) {
  // The reader starts before any engine and runs for up to 20 s. It holds the channel open across
  // both engines, so the block outlives the first.
  ChildProcess reader(Vcamview(), {"--info", "--timeout", "20000"}, TempPath("reader.txt"));
  // The lambda re-reads the reader's output on each call, so it sees frames as they are printed.
  auto frames = [&] { return FrameSequences(ReadFileText(TempPath("reader.txt"))); };

  ICore* first = CreateCore();
  ASSERT_EQ(first->Init(640, 480), 1);
  ASSERT_EQ(first->Run(), 1);
  // There are no windows here, so WaitFor polls the reader's file instead of pumping messages.
  ASSERT_TRUE(WaitFor([&] { return frames().size() >= 3; }, 15000));
  ReleaseCore();

  // The reader keeps the block: it still holds the first engine's last frame.
  std::smatch m;
  std::string block = DumpBlock(Vcamview(), TempPath("after-first.txt"));
  ASSERT_TRUE(std::regex_search(block, m, std::regex("block sequence=(\\d+) width=640 height=-480 length=921600")))
      << block;
  const uint64_t last_of_first = std::stoull(m[1]);
  // The reader saw at least three frames from the first engine, so its last sequence number is at
  // least 3.
  EXPECT_GE(last_of_first, 3u);

  ICore* second = CreateCore();
  ASSERT_EQ(second->Init(640, 480), 1);
  block = DumpBlock(Vcamview(), TempPath("second-init.txt"));
  // Init of the second engine leaves the kept sequence unchanged instead of resetting it. The
  // trailing space stops, for example, "5" from matching "50".
  EXPECT_NE(block.find("block sequence=" + std::to_string(last_of_first) + " "), std::string::npos) << block;
  ASSERT_EQ(second->Run(), 1);
  ASSERT_TRUE(WaitFor([&] { return frames().back() >= last_of_first + 3; }, 15000));
  reader.Kill();

  std::vector<uint64_t> seq = frames();
  for (size_t i = 1; i < seq.size(); ++i) EXPECT_GT(seq[i], seq[i - 1]) << "at " << i;
  // Numbers rise strictly across the hand-over, and last_of_first + 1 is present, so the second
  // engine's first frame follows straight on with no gap.
  EXPECT_NE(std::find(seq.begin(), seq.end(), last_of_first + 1), seq.end());
}

// The frame sizes a steady reader saw, in order.
std::vector<std::string> FrameSizes(const std::string& text) {
  // Returns "WIDTHxHEIGHT" per frame line, for example "320x-240", in the order printed.
  std::vector<std::string> out;
  std::regex line("frame sequence=\\d+ width=(-?\\d+) height=(-?\\d+)");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.push_back((*it)[1].str() + "x" + (*it)[2].str());
  return out;
}

// The channel has one writer: a second engine, in another process, is refused at the channel
// step and says which process writes it; once that process is gone (even killed outright) the
// next engine gets the channel.
TEST_F(CoreTest, ASecondEngineIsRefusedTheChannelUntilTheWriterIsKilled) {
  // The child program loads the core library at 320x240 and prints run=1 once it is producing
  // frames.
  const std::string engine = platform::ProgramFolder() + "hubworks_engine_child";
  ChildProcess first(engine, {std::string(SUITE_BIN_DIR) + "/Hubworks.so", "320", "240"}, TempPath("first.txt"));
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(TempPath("first.txt")).find("run=1") != std::string::npos; }, 15000))
      << ReadFileText(TempPath("first.txt"));

  ICore* second = CreateCore();
  // Init in this process returns 0 because the channel already has a writer.
  EXPECT_EQ(second->Init(640, 480), 0);
  EXPECT_STREQ(second->GetLastErrorText(), "VCam共享内存初始化失败");
  const std::string log = LogText();
  // The log names the writing process by its id and program name.
  EXPECT_NE(log.find("CVCamWriter::Open VCam通道正由进程" + std::to_string(first.Pid()) + "(hubworks_engine_child)写入"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CCore::Init() Error, VCam共享内存初始化失败\n"), std::string::npos);
  ReleaseCore();

  // Only the first engine's pictures reach a reader.
  ChildProcess reader(Vcamview(), {"--info", "--frames", "5", "--timeout", "10000"}, TempPath("reader.txt"));
  ASSERT_EQ(reader.Wait(), 0) << ReadFileText(TempPath("reader.txt"));
  // Every frame is 320x-240, so the refused engine never wrote into the channel.
  for (const std::string& size : FrameSizes(ReadFileText(TempPath("reader.txt")))) EXPECT_EQ(size, "320x-240");

  // Kill reports 128 plus the signal number, 137 for SIGKILL (9). The child gets no chance to
  // close the channel.
  EXPECT_EQ(first.Kill(), 128 + SIGKILL);
  ICore* next = CreateCore();
  // Init succeeds even though the dead writer never closed the channel, so the channel is taken
  // back from a process that is gone.
  ASSERT_EQ(next->Init(640, 480), 1) << LogText();
  ASSERT_EQ(next->Run(), 1);
  ChildProcess after(Vcamview(), {"--info", "--frames", "3", "--timeout", "10000"}, TempPath("after.txt"));
  ASSERT_EQ(after.Wait(), 0) << ReadFileText(TempPath("after.txt"));
  const std::vector<std::string> sizes = FrameSizes(ReadFileText(TempPath("after.txt")));
  ASSERT_EQ(sizes.size(), 3u);
  for (const std::string& size : sizes) EXPECT_EQ(size, "640x-480");
}

TEST_F(CoreTest, AReaderKilledWhileHoldingTheMutexDoesNotStopTheFrames) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  ASSERT_EQ(core->Run(), 1);
  // --hold-mutex 0 keeps the mutex until the process is killed; vcamview prints "holding" once it
  // has it.
  ChildProcess holder(Vcamview(), {"--hold-mutex", "0"}, TempPath("holder.txt"));
  ASSERT_TRUE(WaitFor([&] { return ReadFileText(TempPath("holder.txt")).find("holding") != std::string::npos; },
                      10000));
  // While it holds the mutex every tick gives up after 100 ms; the first one logs.
  ASSERT_TRUE(WaitFor([&] { return LogText().find("CCore::CreateFrame() 无法将数据写入共享内存\n") != std::string::npos; },
                      5000));
  // The holder dies with the mutex held, so the next wait on it finds it abandoned rather than
  // released.
  holder.Kill();

  ChildProcess reader(Vcamview(), {"--info", "--frames", "2", "--timeout", "5000"}, TempPath("after.txt"));
  EXPECT_EQ(reader.Wait(), 0) << ReadFileText(TempPath("after.txt"));
  // Two fresh frames prove the ticks write again after the holder's death.
  EXPECT_EQ(FrameSequences(ReadFileText(TempPath("after.txt"))).size(), 2u);
}

TEST_F(CoreTest, AReaderHoldingTheMutexTooLongOnlyCostsTheFramesOfThatTime) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  ASSERT_EQ(core->Run(), 1);
  // The holder takes the mutex for 700 ms, then releases it and exits 0.
  ChildProcess holder(Vcamview(), {"--hold-mutex", "700"}, TempPath("holder.txt"));
  ASSERT_EQ(holder.Wait(), 0);
  ChildProcess reader(Vcamview(), {"--info", "--frames", "2", "--timeout", "5000"}, TempPath("after.txt"));
  EXPECT_EQ(reader.Wait(), 0) << ReadFileText(TempPath("after.txt"));
  // The several ticks that gave up log once, and once more when writing works again.
  ASSERT_TRUE(WaitFor([&] { return LogText().find("CCore::CreateFrame() 共享内存恢复写入\n") != std::string::npos; },
                      5000));
  const std::string log = LogText();
  // Exactly one failure line must appear, covering all the ticks lost in those 700 ms, and it must
  // come before the recovery line.
  const size_t failed = log.find("CCore::CreateFrame() 无法将数据写入共享内存\n");
  ASSERT_NE(failed, std::string::npos);
  // This second search drops the newline, so any later occurrence of the failure text counts.
  EXPECT_EQ(log.find("CCore::CreateFrame() 无法将数据写入共享内存", failed + 1), std::string::npos);
  EXPECT_LT(failed, log.find("CCore::CreateFrame() 共享内存恢复写入\n"));
}

// At 800x600 each tick still posts frame-ready to the window, but the frame is not written to the
// channel. Across at least 3 ticks the failure is logged once, and the block's sequence stays 0.
TEST_F(CoreTest, AnOutputLargerThanTheChannelIsNeverWrittenAndLogsOnce) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(800, 600), 1);
  RecordingWindow window;
  core->AddNotifyWindow(window.Hwnd());
  ASSERT_EQ(core->Run(), 1);
  ASSERT_TRUE(PumpUntil([&] { return window.MessagesWithId(kCoreMsgFrameReady).size() >= 3; }, 10000));
  const std::string log = LogText();
  size_t failures = 0;
  for (size_t pos = log.find("CCore::CreateFrame() 无法将数据写入共享内存"); pos != std::string::npos;
       pos = log.find("CCore::CreateFrame() 无法将数据写入共享内存", pos + 1))
    ++failures;
  EXPECT_EQ(failures, 1u);
  EXPECT_NE(DumpBlock(Vcamview(), TempPath("block.txt")).find("block sequence=0 "), std::string::npos);
}

// ---- The virtual camera's name from the registry ----

struct NameCase {
  const char* label;
  // Empty text means the hive file is removed and not rewritten, so the key does not exist.
  const char* hive;   // the machine hive's text; empty = no key
  // The size handed to GetVirtualCameraName, which includes room for the terminator.
  uint32_t buffer_bytes;
  // The expected return value of GetVirtualCameraName.
  int result;
  // The expected buffer contents after the call.
  const char* name;
};

class CoreCameraName : public CoreTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CoreCameraName, ReadsOnlyTextValuesAndAlwaysTerminates) {
  const NameCase& c = GetParam();
  const std::string hive = platform::RegHiveFilePath(platform::HKEY_LOCAL_MACHINE);
  // The machine hive file is removed first, so no earlier case's key is left behind.
  std::filesystem::remove(hive);
  if (*c.hive) {
    ASSERT_TRUE(platform::WriteFileAtomic(hive, c.hive));
  }
  ICore* core = CreateCore();  // no Init: the name is read without it
  // The buffer has one byte more than is passed in, and 'x' fills it as a guard. ExactFit fits
  // "Cam" plus its terminator into 4 bytes; TooLong gives 5 bytes for 9 characters and expects 0
  // with an empty string.
  std::vector<char> buffer(c.buffer_bytes + 1, 'x');
  EXPECT_EQ(core->GetVirtualCameraName(buffer.data(), c.buffer_bytes), c.result);
  EXPECT_STREQ(buffer.data(), c.name);
  // The guard byte after the stated size must still be 'x'.
  EXPECT_EQ(buffer[c.buffer_bytes], 'x');  // nothing written past the buffer
  std::filesystem::remove(hive);
}

// The hive text's section header for the key the core reads the name from, as its default value.
#define CLSID_KEY "[SOFTWARE\\Classes\\CLSID\\{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}]\n"
// Each case's label becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Values, CoreCameraName,
    ::testing::Values(NameCase{"Text", CLSID_KEY "@=\"OrvaneCam 直播\"\n", 64, 1, "OrvaneCam 直播"},
                      NameCase{"ExactFit", CLSID_KEY "@=\"Cam\"\n", 4, 1, "Cam"},
                      NameCase{"TooLong", CLSID_KEY "@=\"OrvaneCam\"\n", 5, 0, ""},
                      NameCase{"Dword", CLSID_KEY "@=dword:00000001\n", 64, 0, ""},
                      NameCase{"Binary", CLSID_KEY "@=hex:41,42,43,44\n", 64, 0, ""},
                      NameCase{"NoDefaultValue", CLSID_KEY "\"Other\"=\"x\"\n", 64, 0, ""},
                      NameCase{"NoKey", "", 64, 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

// Heap blocks the size of one frame are filled with 0xAB and freed after CreateCore but before
// Init, so Init's own allocations may reuse that memory.
TEST_F(CoreTest, SmallBuffersMadeFromReusedHeapMemoryStillStartZeroed) {
  // Small frames come from the heap, where freed memory keeps its old bytes.
  constexpr int kWidth = 64, kHeight = 48;
  // The byte size of one 64x48 image, so the dirty blocks match the size the core allocates.
  const size_t bytes = CMyBmpData::ImageSizeFor(kWidth, kHeight);
  std::vector<void*> dirty;
  for (int i = 0; i < 16; ++i) {
    dirty.push_back(std::malloc(bytes));
    std::memset(dirty.back(), 0xAB, bytes);
  }
  ICore* core = CreateCore();
  // The blocks are freed only now, so allocations made by CreateCore cannot take them and Init's
  // can.
  for (void* p : dirty) std::free(p);
  ASSERT_EQ(core->Init(kWidth, kHeight), 1);

  CMyBmpData preview;
  ASSERT_NE(preview.Alloc(kWidth, -kHeight), nullptr);
  // 0xCD makes any byte the copy misses show as non-zero.
  std::memset(preview.Bits(), 0xCD, preview.Capacity());
  core->CopyOutputImage(&preview);
  EXPECT_TRUE(std::all_of(preview.Bits(), preview.Bits() + preview.ImageSize(), [](uint8_t b) { return b == 0; }));

  ASSERT_EQ(core->Run(), 1);
  ChildProcess reader(Vcamview(), {"--frames", "1", "--y4m", TempPath("small.y4m"), "--chroma", "444"},
                      TempPath("small.txt"));
  ASSERT_EQ(reader.Wait(), 0);
  const std::string y4m = ReadFileText(TempPath("small.y4m"));
  // Skips to the first frame's header; the luma plane starts 6 bytes later, after "FRAME\n".
  const size_t start = y4m.find("FRAME\n");
  ASSERT_NE(start, std::string::npos);
  const char* luma = y4m.data() + start + 6;
  // The file must hold a whole 64*48 Y plane before it is scanned.
  ASSERT_GE(y4m.size(), start + 6 + kWidth * kHeight);
  EXPECT_TRUE(std::all_of(luma, luma + kWidth * kHeight, [](char b) { return b == 0; }));
}

}  // namespace
}  // namespace core_test
