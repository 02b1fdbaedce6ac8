// vcamctl --record end to end: the real engine (with stand-ins for the camera and player
// libraries, which the recording does not use) composes a picture, the recorder takes it and the
// sound server's default source, and the file must be complete however vcamctl stops: at the end
// of --seconds, on SIGTERM and on Ctrl+C.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <zlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/record/tests/RecordingCheck.h"
#include "testing/ChildProcess.h"

namespace fs = std::filesystem;
namespace rc = recording_check;

namespace {

// A 640 x 480 PNG: white top half, black bottom half.
void WriteHalves(const std::string& path) {
  const int w = 640, h = 480;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back('\0');
    raw.append(static_cast<size_t>(w) * 3, y < h / 2 ? '\xff' : '\0');
  }
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(size);
  auto be = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string td = type + data;
    return be(static_cast<uint32_t>(data.size())) + td +
           be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size())));
  };
  std::string ihdr = be(w) + be(h) + std::string("\x08\x02\x00\x00\x00", 5);
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                        << chunk("IDAT", z) << chunk("IEND", "");
}

// The program folder: everything the build made, with the stand-ins for the camera and player.
std::string ProgramFolder(const std::string& dir) {
  const std::string folder = dir + "/prog";
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(SUITE_BIN_DIR)) {
    const std::string name = e.path().filename().string();
    if (name == "vcamctl" || name == "Lenscatch.so" || name == "Reelcast.so") continue;
    fs::create_symlink(e.path(), folder + "/" + name);
  }
  fs::copy_file(std::string(SUITE_BIN_DIR) + "/vcamctl", folder + "/vcamctl");
  for (const char* fake : {"Lenscatch.so", "Reelcast.so"})
    fs::create_symlink(std::string(SUITE_TEST_BIN_DIR) + "/fakes/" + fake, folder + "/" + fake);
  return folder;
}

TEST(VcamctlRecord, FileIsCompleteHoweverItStops) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server (scripts/test starts one)";
  const std::string dir = ::testing::TempDir() + "vcamctl-record-" + std::to_string(getpid());
  fs::create_directories(dir + "/pics");
  WriteHalves(dir + "/pics/halves.png");
  const std::string program = ProgramFolder(dir) + "/vcamctl";

  struct Case {
    std::string file;
    int signal;  // 0: --seconds ends it
    double seconds;
    size_t streams;
  } cases[] = {
      {"timed.wmv", 0, 3.0, 2},
      {"term.wma", SIGTERM, 2.5, 1},
      {"interrupt.wmv", SIGINT, 2.5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    std::vector<std::string> args = {"--slideshow", dir + "/pics", "--record", path, "--quiet"};
    if (!c.signal) {
      args.push_back("--seconds");
      args.push_back("3");
    }
    testing_support::ChildProcess vcamctl(program, args, dir + "/out.txt", dir + "/err.txt");
    ASSERT_TRUE(vcamctl.Started());
    if (c.signal) {
      // The file appears when the recording starts (after the engine has loaded).
      ASSERT_TRUE(testing_support::WaitFor([&] { return fs::exists(path); }, 15000));
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(c.seconds * 1000)));
      kill(vcamctl.Pid(), c.signal);
    }
    ASSERT_EQ(vcamctl.Wait(20000), 0) << testing_support::ReadFileText(dir + "/err.txt");

    const rc::Recording rec = rc::Inspect(path);
    ASSERT_TRUE(rec.opened) << rec.error;
    EXPECT_TRUE(rec.readToEnd);
    ASSERT_EQ(rec.streams.size(), c.streams);
    EXPECT_EQ(rec.Find(1)->codec, "wmav2");
    EXPECT_NEAR(rec.durationSeconds, c.seconds, 0.6);
    if (c.streams == 2) {
      const rc::Stream* video = rec.Find(2);
      ASSERT_TRUE(video);
      EXPECT_EQ(video->codec, "wmv2");
      EXPECT_EQ(video->width, 640);
      EXPECT_EQ(video->height, 480);
      const std::vector<rc::Picture> pictures = rc::DecodeVideo(path);
      ASSERT_GT(pictures.size(), 20u);
      // The composed picture, upright (the white half on top), from the first picture on: the
      // recording waits for the engine's first composed frame instead of opening with the black
      // buffer the engine holds until then.
      for (const rc::Picture* p : {&pictures.front(), &pictures.back()}) {
        EXPECT_GT(p->topLuma, 200);
        EXPECT_LT(p->bottomLuma, 40);
      }
    }
  }

  // A place that cannot take a file: a clear refusal, exit code 3, nothing left behind.
  testing_support::ChildProcess bad(program, {"--record", dir + "/missing/x.wmv", "--seconds", "1"}, dir + "/out.txt",
                                    dir + "/err.txt");
  EXPECT_EQ(bad.Wait(20000), 3);
  EXPECT_NE(testing_support::ReadFileText(dir + "/err.txt").find("cannot record to"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/missing/x.wmv"));
  if (!std::getenv("TAPEWRIGHT_KEEP")) fs::remove_all(dir);
}

}  // namespace
