#include "testing/SoundMonitor.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace testing_sound {

bool HaveSoundServer() { return std::getenv("PULSE_SERVER") != nullptr; }

bool MonitorRecorder::Start(std::string* error) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = 882;  // 10 ms: nothing waits in the server when recording stops
  int code = 0;
  pa_simple* pa = pa_simple_new(nullptr, "sound test", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                nullptr, &attr, &code);
  if (!pa) {
    if (error) *error = pa_strerror(code);
    return false;
  }
  m_pa = pa;
  m_stop = false;
  m_thread = std::thread([this, pa] {
    std::vector<int16_t> chunk(441);
    int e = 0;
    while (!m_stop && pa_simple_read(pa, chunk.data(), chunk.size() * 2, &e) == 0) {
      m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
      ++m_reads;
    }
  });
  // An idle null sink renders (and hands its monitor) long blocks at a time; only once the first
  // recorded block has come does it run at the recorder's short latency. Waiting for two reads
  // keeps a test's sound from falling into such a block.
  for (int waited = 0; m_reads < 2 && waited < 5000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (m_reads < 2) {
    if (error) *error = "the monitor delivers no sound";
    // The reader may stay blocked; leave it and its connection to the end of the test program.
    m_stop = true;
    m_thread.detach();
    m_pa = nullptr;
    return false;
  }
  return true;
}

std::vector<int16_t> MonitorRecorder::Stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_pa) pa_simple_free(static_cast<pa_simple*>(m_pa));
  m_pa = nullptr;
  return m_samples;
}

std::vector<ToneSegment> FindTones(const std::vector<int16_t>& s, double threshold) {
  constexpr std::size_t kWindow = MonitorRecorder::kRate / 50;
  constexpr double kWindowSeconds = static_cast<double>(kWindow) / MonitorRecorder::kRate;
  std::vector<ToneSegment> out;
  ToneSegment current;
  double sumSquares = 0, sumHz = 0, lastHz = 0;
  std::size_t count = 0, windows = 0;
  auto flush = [&] {
    // Two windows or fewer are a click or the cut between two sounds, not a tone.
    if (windows >= 3) {
      current.rms = std::sqrt(sumSquares / static_cast<double>(count));
      current.hz = sumHz / static_cast<double>(windows);
      out.push_back(current);
    }
    current = ToneSegment();
    sumSquares = sumHz = 0;
    count = windows = 0;
  };
  for (std::size_t w = 0; w + kWindow <= s.size(); w += kWindow) {
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = w; i < w + kWindow; ++i) {
      const double v = s[i] / 32768.0;
      sum += v * v;
      if (i > w && (s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    }
    const double rms = std::sqrt(sum / kWindow);
    const double hz = crossings / 2.0 / kWindowSeconds;
    const bool loud = rms > threshold;
    // Against the previous window rather than the run's first: the window that straddles a
    // change of tone measures a pitch in between, and must not become the reference the whole
    // next tone is held to (where it falls depends only on how the sound lines up with the
    // windows).
    const bool same = current.seconds > 0 && std::fabs(hz - lastHz) <= lastHz * 0.1;
    if (!loud || !same) flush();
    lastHz = hz;
    if (!loud) continue;
    if (current.seconds == 0) current.startSeconds = static_cast<double>(w) / MonitorRecorder::kRate;
    current.seconds += kWindowSeconds;
    sumSquares += sum;
    sumHz += hz;
    count += kWindow;
    ++windows;
  }
  flush();
  return out;
}

namespace {

struct Query {
  pa_threaded_mainloop* loop;
  int count = 0;
  bool done = false;
};

}  // namespace

int CountPlaybackStreams() {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (!loop) return -1;
  pa_context* ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), "sound test query");
  int result = -1;
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      pa_threaded_mainloop_start(loop) >= 0) {
    pa_threaded_mainloop_lock(loop);
    const pa_usec_t deadline = pa_rtclock_now() + 2000000;
    while (pa_context_get_state(ctx) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) &&
           pa_rtclock_now() < deadline) {
      pa_threaded_mainloop_unlock(loop);
      pa_msleep(2);
      pa_threaded_mainloop_lock(loop);
    }
    if (pa_context_get_state(ctx) == PA_CONTEXT_READY) {
      Query q{loop};
      pa_operation* op = pa_context_get_sink_input_info_list(
          ctx,
          [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
            auto* q = static_cast<Query*>(user);
            if (eol) {
              q->done = true;
              pa_threaded_mainloop_signal(q->loop, 0);
            } else if (info) {
              ++q->count;
            }
          },
          &q);
      if (op) {
        while (!q.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
        if (q.done) result = q.count;
      }
    }
    pa_context_disconnect(ctx);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
  }
  if (ctx) pa_context_unref(ctx);
  pa_threaded_mainloop_free(loop);
  return result;
}

}  // namespace testing_sound
