// Records onto a nearly full file system of its own: a small tmpfs mounted in a private mount
// namespace (so nothing outside sees it), filled up to `free` bytes. Prints what happened as
// key=value lines for the test; exit 0 when it could run the recording at all, 2 when the file
// system could not be set up (the test then says so and skips).
//   tapewright_diskfull_helper <mount dir> <free bytes>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/record/RecordGraph.h"
#include "engine/record/tests/RecordingCheck.h"
#include "engine/record/tests/TestFrames.h"
#include "platform/audio/dsoundcapture.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

bool PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    // Not allowed to make a mount namespace as we are: become root of a user namespace first.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string dir = argv[1];
  const long long free_bytes = std::atoll(argv[2]);
  std::filesystem::create_directories(dir);
  if (!PrivateMounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") != 0) {
    std::printf("setup=failed\n");
    return 2;
  }
  struct statvfs vfs {};
  statvfs(dir.c_str(), &vfs);
  const long long avail = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
  {
    std::ofstream filler(dir + "/filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    for (long long n = 0; n + 4096 <= avail - free_bytes; n += 4096) filler.write(block.data(), 4096);
  }

  auto fake = platform::FakeCaptureDevice::Install();
  TestFrames frames;
  const std::string path = dir + "/full.wmv";
  auto* r = new CRecordGraph;
  IRecord* rec = r;
  if (!rec->Init(path.c_str(), 640, 480, &frames, 50, 44100, 16, 2) || !rec->Start()) {
    std::printf("start=failed\n");
    rec->Release();
    return 0;
  }
  std::printf("start=ok\n");
  // Real-time sound until the writer gives up (or 40 s, which would be a failure to notice).
  std::vector<int16_t> chunk(2205 * 2, 0);
  auto next = std::chrono::steady_clock::now();
  const auto began = next;
  bool failed = false;
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(40)) {
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int16_t>((i * 97) % 4000);
    fake->Deliver(chunk.data(), chunk.size() * 2);
    next += std::chrono::milliseconds(50);
    std::this_thread::sleep_until(next);
    if (platform::FAILED(r->WriteError())) {
      failed = true;
      break;
    }
  }
  const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("write_error=0x%08x\n", static_cast<unsigned>(r->WriteError()));
  std::printf("noticed=%d\nrecorded_seconds=%.2f\n", failed ? 1 : 0, recorded);
  const auto stop_began = std::chrono::steady_clock::now();
  const int stopped = rec->Stop();
  rec->Release();
  std::printf("stop=%d\nstop_seconds=%.3f\n", stopped,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_began).count());
  const bool exists = std::filesystem::exists(path);
  std::printf("file=%d\n", exists ? 1 : 0);
  if (exists) {
    const recording_check::Recording check = recording_check::Inspect(path);
    std::printf("file_bytes=%lld\nopened=%d\nread_to_end=%d\nduration=%.2f\nstreams=%zu\n",
                static_cast<long long>(std::filesystem::file_size(path)), check.opened ? 1 : 0,
                check.readToEnd ? 1 : 0, check.durationSeconds, check.streams.size());
    const recording_check::Stream* video = check.Find(2);
    std::printf("video_packets=%d\n", video ? video->packets : 0);
  }
  return 0;
}
