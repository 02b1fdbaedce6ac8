// vcamview: reads the VCam channel the way an outside virtual camera does and shows what it
// gets. Examples:
//   vcamview --wait-ready 5000 --info                 one line per new frame
//   vcamview --y4m - | ffplay -f yuv4mpegpipe -i -     watch the camera
//   vcamview --png /tmp/frames --frames 10             ten frames as PNG files
//   vcamview --request 1280x720                        ask the engine for an output size
//   vcamview --v4l2 /dev/video10                       feed a v4l2loopback device (YUYV)
//   vcamview --v4l2 /dev/video10 --v4l2-format i420    ... as I420 (or rgb24)
// Exit codes: 0 done, 1 bad arguments or output error, 2 no channel or no frame in time,
// 3 no receiver window.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/VCamChannel.h"
#include "outside/vcamview/FrameOutputs.h"
#include "outside/vcamview/InUseList.h"
#include "outside/vcamview/V4l2Writer.h"
#include "outside/vcamview/VCamReader.h"
#include "platform/base/paths.h"
#include "platform/ipc/named_event.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace {

// Set by OnSignal and checked by every waiting loop: the receiver search, mutex hold, channel open
// and frame loop. A signal therefore ends the program through main's normal cleanup rather than
// killing it.
std::atomic<bool> g_stop{false};

// Only sets the flag, so a loop notices it at its next check, at most one pause later.
void OnSignal(int) { g_stop.store(true); }

// Filled by Parse from the command line. Name fields keep their structs' defaults unless a flag
// overrides them.
struct Options {
  VCamChannelNames channel;
  VCamReceiverNames receiver;
  InUseListNames in_use_names;
  long wait_ready_ms = -1;    // -1: do not wait for the ready event
  long timeout_ms = 10000;    // for opening the channel, the receiver and each new frame; 0 = none
  // Sleep between tries in every polling loop: receiver search, channel open and frame loop.
  long poll_ms = 10;
  long frames = -1;           // -1: until stopped
  bool info = false;
  bool dump = false;
  std::string png_folder;
  std::string y4m_path;
  // Chroma layout for the YUV4MPEG2 stream: 4:2:0 averages 2x2 blocks, and 444 keeps one sample
  // per pixel.
  Y4mChroma chroma = Y4mChroma::C420jpeg;
  std::string v4l2_device;
  platform::V4l2PixelFormat v4l2_format = platform::V4l2PixelFormat::Yuyv;
  bool request = false;
  // Sent unchanged as the size request's two message parameters. Parse only checks that they are
  // integers.
  long long request_width = 0, request_height = 0;
  long hold_ms = -1;          // -1: do not hold; 0: hold until killed
  std::string in_use_path;
};

// Written to stderr so it never mixes with a video stream on stdout. main exits with 1 after it.
void Usage() {
  std::fputs(
      "usage: vcamview [--wait-ready MS] [--timeout MS] [--poll MS] [--frames N]\n"
      "                [--info] [--dump] [--png DIR] [--y4m FILE|-] [--chroma 420jpeg|444]\n"
      "                [--v4l2 DEVICE] [--v4l2-format yuyv|i420|rgb24] [--request WxH]\n"
      "                [--hold-mutex MS] [--in-use PATH]\n"
      "                [--mutex NAME] [--memory NAME] [--event NAME] [--receiver-class NAME]\n"
      "                [--receiver-window NAME] [--message NAME] [--in-use-mutex NAME]\n"
      "                [--in-use-memory NAME]\n",
      stderr);
}

// Base 10, and the whole text must be consumed. "1280" gives 1280, while "1280x720" fails on the
// 'x' and "" fails with end == text. Out-of-range values set errno and fail.
bool ParseLong(const char* text, long long* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end) return false;
  *out = v;
  return true;
}

// Takes flags in order, and a repeated flag overwrites the earlier value. An unknown flag, a
// missing value or a bad number returns false and makes main print usage. Conflicts between flags
// are settled by the order of checks in main, not here.
bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Fails when the flag is the last argument. Otherwise it advances i past the value so the loop
    // does not read the value as a flag.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    // Combines value and ParseLong, then narrows the result to long.
    auto number = [&](long* out) {
      const char* v;
      long long n;
      if (!value(&v) || !ParseLong(v, &n)) return false;
      *out = static_cast<long>(n);
      return true;
    };
    const char* v = nullptr;
    if (a == "--info") o.info = true;
    else if (a == "--dump") o.dump = true;
    else if (a == "--wait-ready") { if (!number(&o.wait_ready_ms)) return false; }
    else if (a == "--timeout") { if (!number(&o.timeout_ms)) return false; }
    else if (a == "--poll") { if (!number(&o.poll_ms)) return false; }
    else if (a == "--frames") { if (!number(&o.frames)) return false; }
    else if (a == "--hold-mutex") { if (!number(&o.hold_ms)) return false; }
    else if (a == "--png") { if (!value(&v)) return false; o.png_folder = v; }
    else if (a == "--y4m") { if (!value(&v)) return false; o.y4m_path = v; }
    else if (a == "--chroma") {
      if (!value(&v)) return false;
      // Only these two spellings are accepted. Anything else is a usage error rather than a
      // fallback to the default.
      if (std::strcmp(v, "444") == 0) o.chroma = Y4mChroma::C444;
      else if (std::strcmp(v, "420jpeg") == 0) o.chroma = Y4mChroma::C420jpeg;
      else return false;
    }
    else if (a == "--v4l2") { if (!value(&v)) return false; o.v4l2_device = v; }
    else if (a == "--v4l2-format") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "yuyv") == 0) o.v4l2_format = platform::V4l2PixelFormat::Yuyv;
      else if (std::strcmp(v, "i420") == 0) o.v4l2_format = platform::V4l2PixelFormat::I420;
      else if (std::strcmp(v, "rgb24") == 0) o.v4l2_format = platform::V4l2PixelFormat::Rgb24;
      else return false;
    }
    else if (a == "--in-use") { if (!value(&v)) return false; o.in_use_path = v; }
    else if (a == "--request") {
      if (!value(&v)) return false;
      std::string s = v;
      // Splits at the first 'x': "1280x720" gives 1280 and 720. "x720" fails on the empty width,
      // and "1280x720x3" fails because "720x3" is not a whole number.
      std::size_t x = s.find('x');
      if (x == std::string::npos || !ParseLong(s.substr(0, x).c_str(), &o.request_width) ||
          !ParseLong(s.substr(x + 1).c_str(), &o.request_height))
        return false;
      o.request = true;
    }
    else if (a == "--mutex") { if (!value(&v)) return false; o.channel.mutex = v; }
    else if (a == "--memory") { if (!value(&v)) return false; o.channel.memory = v; }
    else if (a == "--event") { if (!value(&v)) return false; o.receiver.ready_event = v; }
    else if (a == "--receiver-class") { if (!value(&v)) return false; o.receiver.window_class = v; }
    else if (a == "--receiver-window") { if (!value(&v)) return false; o.receiver.window_name = v; }
    else if (a == "--message") { if (!value(&v)) return false; o.receiver.size_request_message = v; }
    else if (a == "--in-use-mutex") { if (!value(&v)) return false; o.in_use_names.mutex = v; }
    else if (a == "--in-use-memory") { if (!value(&v)) return false; o.in_use_names.memory = v; }
    else return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// A timeout of 0 or less never expires, so such loops run until a signal. With 10000, the result
// becomes true only after more than ten seconds since start.
bool Expired(Clock::time_point start, long timeout_ms) {
  return timeout_ms > 0 && Clock::now() - start > std::chrono::milliseconds(timeout_ms);
}

void Pause(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Finds the engine's receiver among the message-only windows and posts the size request.
int SendSizeRequest(const Options& o) {
  const auto start = Clock::now();
  platform::HWND receiver = nullptr;
  // Searches only message-only windows, matched by both class and name. A missing window is
  // retried every poll_ms until it is found, the timeout passes or a signal arrives.
  while (!(receiver = platform::FindWindowEx(platform::HWND_MESSAGE, nullptr, o.receiver.window_class.c_str(),
                                             o.receiver.window_name.c_str()))) {
    if (g_stop || Expired(start, o.timeout_ms)) {
      std::fputs("vcamview: no receiver window\n", stderr);
      return 3;
    }
    Pause(o.poll_ms);
  }
  // Registering the same string gives the same message number in every process, which is how the
  // engine recognises the request. A result of 0 means registration failed.
  platform::UINT message = platform::RegisterWindowMessage(o.receiver.size_request_message.c_str());
  // The numbers travel as they were given, however odd: judging them is the engine's business.
  if (!message || !platform::PostMessage(receiver, message, static_cast<platform::WPARAM>(o.request_width),
                                         static_cast<platform::LPARAM>(o.request_height))) {
    std::fputs("vcamview: cannot post the size request\n", stderr);
    return 3;
  }
  // Reported on stdout so a caller can tell the request was queued. PostMessage does not wait for
  // the engine to handle it.
  std::printf("request %lldx%lld sent\n", o.request_width, o.request_height);
  std::fflush(stdout);
  return 0;
}

// Takes the channel mutex so a writer can be tested against a busy lock. Open finds the existing
// mutex only, so exit code 2 means it was not found. Abandoned counts as owning, because the
// previous owner ended without releasing. "holding" is printed only after the wait succeeds, and
// the tests wait for that line before starting a write.
int HoldMutex(const Options& o) {
  platform::NamedMutex mutex = platform::NamedMutex::Open(o.channel.mutex);
  if (!mutex) {
    std::fputs("vcamview: no channel mutex\n", stderr);
    return 2;
  }
  platform::WaitResult r = mutex.Wait();
  if (r != platform::WaitResult::Signaled && r != platform::WaitResult::Abandoned) return 2;
  std::puts("holding");
  std::fflush(stdout);
  const auto start = Clock::now();
  while (!g_stop && (o.hold_ms == 0 || !Expired(start, o.hold_ms))) Pause(5);
  mutex.Release();
  std::puts("released");
  std::fflush(stdout);
  return 0;
}

// Prints the raw header even when the reader would refuse it: a fresh block shows width 0. It also
// reports whether the payload is all zero. One read only, and 2 if the read fails.
int Dump(CVCamReader& reader) {
  VCamHeader header{};
  bool zero = false;
  if (!reader.ReadRaw(header, &zero)) return 2;
  std::printf("block sequence=%llu width=%d height=%d length=%d reserved=%d payload_zero=%d\n",
              static_cast<unsigned long long>(header.sequence), header.width, header.height, header.length,
              header.reserved, zero ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    Usage();
    return 1;
  }
  // SIGPIPE is caught as well, so a pipe reader that quits ends the loop instead of killing the
  // process by default. That way the in-use entry is still removed.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, OnSignal);

  // wait_ready_ms 0 means no limit. Any result other than Signaled, including a timeout, gives
  // exit code 2.
  if (o.wait_ready_ms >= 0) {
    platform::NamedEvent ready = platform::NamedEvent::Create(o.receiver.ready_event);
    if (!ready || ready.Wait(o.wait_ready_ms == 0 ? platform::kInfinite : static_cast<uint32_t>(o.wait_ready_ms)) !=
                      platform::WaitResult::Signaled) {
      std::fputs("vcamview: the engine did not become ready\n", stderr);
      return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
  }
  // Hold mode returns on its own, so no other flag has any effect with it.
  if (o.hold_ms >= 0) return HoldMutex(o);
  if (o.request) {
    int rc = SendSizeRequest(o);
    // A request with no output flag ends the program with the request's result. With an output
    // flag the program goes on to read frames, while a failed request always stops it.
    if (rc != 0 || (!o.info && !o.dump && o.png_folder.empty() && o.y4m_path.empty() && o.v4l2_device.empty()))
      return rc;
  }

  CVCamReader reader(o.channel);
  const auto open_start = Clock::now();
  // Keeps retrying until the engine has created the channel. Timeout 0 means it waits until a
  // signal.
  while (!reader.Open()) {
    if (g_stop || Expired(open_start, o.timeout_ms)) {
      std::fputs("vcamview: no VCam channel\n", stderr);
      return 2;
    }
    Pause(o.poll_ms);
  }
  // Dump runs before in-use registration and output setup, so it leaves no trace in the in-use
  // list.
  if (o.dump) return Dump(reader);

  // Held for the whole loop and reset explicitly at the end, which removes this program's entry
  // from the list. A failed registration is only reported, not fatal.
  std::unique_ptr<CInUseRegistration> in_use;
  if (!o.in_use_path.empty()) {
    in_use = std::make_unique<CInUseRegistration>(o.in_use_names, o.in_use_path);
    std::printf("in-use %s\n", in_use->Added() ? "added" : "failed");
    std::fflush(stdout);
  }

  FILE* y4m_file = nullptr;
  std::unique_ptr<CY4mWriter> y4m;
  if (!o.y4m_path.empty()) {
    // "-" sends the stream to stdout. The file is closed at the end unless it is stdout.
    y4m_file = o.y4m_path == "-" ? stdout : std::fopen(o.y4m_path.c_str(), "wb");
    if (!y4m_file) {
      std::fprintf(stderr, "vcamview: cannot write %s\n", o.y4m_path.c_str());
      return 1;
    }
    y4m = std::make_unique<CY4mWriter>(y4m_file, o.chroma);
  }
  std::unique_ptr<CV4l2Writer> v4l2;
  if (!o.v4l2_device.empty()) {
    v4l2 = std::make_unique<CV4l2Writer>(o.v4l2_format);
    // main prints nothing on failure here. The reason the tests expect on stderr comes from the
    // writer's Open.
    if (!v4l2->Open(o.v4l2_device)) return 1;
  }
  // Text lines go to stderr when stdout carries the video stream.
  FILE* text = o.y4m_path == "-" ? stderr : stdout;

  int rc = 0;
  // Counts only accepted frames. Refused blocks are not counted toward --frames and do not reset
  // last_frame.
  long seen = 0;
  // Starts after the channel opened, so the wait for the first frame is timed separately from
  // opening.
  auto last_frame = Clock::now();
  VCamFrame frame;
  // frames -1 runs until a signal. frames 0 skips the loop and exits 0.
  while (!g_stop && (o.frames < 0 || seen < o.frames)) {
    std::string why;
    // Returns Refused with a reason in why, NewFrame with frame filled in, or neither when nothing
    // new has arrived.
    CVCamReader::Poll poll = reader.PollFrame(frame, &why);
    if (poll == CVCamReader::Poll::Refused) {
      // LastSequence is the refused block's sequence, so each damaged write is reported once with
      // its number.
      std::fprintf(text, "refused sequence=%llu: %s\n", static_cast<unsigned long long>(reader.LastSequence()),
                   why.c_str());
      std::fflush(text);
    } else if (poll == CVCamReader::Poll::NewFrame) {
      ++seen;
      last_frame = Clock::now();
      if (o.info) {
        std::fprintf(text, "frame sequence=%llu width=%d height=%d length=%d\n",
                     static_cast<unsigned long long>(frame.sequence), frame.width, frame.height, frame.length);
        std::fflush(text);
      }
      if (!o.png_folder.empty()) {
        std::string path;
        // A PNG that cannot be written ends the run with exit code 1. A Y4M size mismatch below
        // only skips that frame.
        if (!WriteFramePng(frame, o.png_folder, &path)) {
          std::fprintf(stderr, "vcamview: cannot write a PNG into %s\n", o.png_folder.c_str());
          rc = 1;
          break;
        }
      }
      // The stream keeps the size of its first frame. A frame of another size is left out and the
      // stream goes on.
      if (y4m && !y4m->Write(frame))
        std::fprintf(stderr, "vcamview: frame %llu has another size, left out of the stream\n",
                     static_cast<unsigned long long>(frame.sequence));
      // The return value is ignored: the writer itself remembers a refused size and does not retry
      // it every frame.
      if (v4l2) v4l2->Write(frame, Clock::now());
      // Polls again without pausing, so a frame that is already waiting is read at once.
      continue;
    }
    // A paused engine sends nothing; the device keeps showing the last frame instead of going
    // stale, and a camera that others read does not give up waiting.
    if (v4l2) v4l2->RepeatIfDue(Clock::now());
    // With a v4l2 device the run never times out. Otherwise it ends with exit code 2 once
    // timeout_ms passes without a new frame, and timeout 0 means never.
    if (!v4l2 && Expired(last_frame, o.timeout_ms)) {
      std::fputs("vcamview: no new frame in time\n", stderr);
      rc = 2;
      break;
    }
    Pause(o.poll_ms);
  }
  // Runs on every loop exit, including after a signal, so the in-use entry is removed before the
  // process ends.
  in_use.reset();
  if (y4m_file && y4m_file != stdout) std::fclose(y4m_file);
  return rc;
}
