// What a test hears: records the sound server's default monitor (the null sink scripts/test
// starts) and reads tones out of the recording.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_sound {

// True when a sound server is configured for this process (scripts/test sets PULSE_SERVER).
bool HaveSoundServer();

// Records 16-bit mono at kRate from the default sink's monitor until Stop.
class MonitorRecorder {
 public:
  static constexpr int kRate = 44100;
  MonitorRecorder() = default;
  ~MonitorRecorder() { Stop(); }
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool Start(std::string* error = nullptr);
  std::vector<int16_t> Stop();

 private:
  void* m_pa = nullptr;  // pa_simple
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_reads{0};
  std::thread m_thread;
  std::vector<int16_t> m_samples;
};

// A run of one tone in a recording.
struct ToneSegment {
  double startSeconds = 0;
  double seconds = 0;
  double hz = 0;
  double rms = 0;  // 0 .. 1
};

// The loud parts of `samples` (20 ms windows above `threshold` RMS), cut into runs of windows
// whose pitch (from zero crossings) stays within 10 % of the window before; a run's pitch is the
// mean of its windows'. Runs of two windows or fewer (40 ms) are dropped (clicks, cuts).
std::vector<ToneSegment> FindTones(const std::vector<int16_t>& samples, double threshold = 0.02);

// Number of playback streams the server has (sink inputs); -1 when it cannot be asked.
int CountPlaybackStreams();

}  // namespace testing_sound
