// Waiting for a PulseAudio context or stream on a threaded main loop, shared by the playback
// and capture devices (not for callers outside platform/audio).
#pragma once

#include <pulse/pulseaudio.h>

namespace platform::audio_detail {

// 1 ready, 0 not yet, -1 failed.
inline int ContextReadiness(pa_context* context) {
  const pa_context_state_t s = pa_context_get_state(context);
  return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
}
inline int StreamReadiness(pa_stream* stream) {
  const pa_stream_state_t s = pa_stream_get_state(stream);
  return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? 0 : -1;
}

// Polls `state` (one of the above) with the loop's lock held until it is ready (true), failed or
// past `deadline` (false). The state callbacks signal the loop, but a short unlock keeps the
// deadline honest if none comes.
template <class F>
bool WaitUntil(pa_threaded_mainloop* loop, pa_usec_t deadline, F state) {
  for (;;) {
    const int s = state();
    if (s != 0) return s > 0;
    if (pa_rtclock_now() > deadline) return false;
    pa_threaded_mainloop_unlock(loop);
    pa_msleep(2);
    pa_threaded_mainloop_lock(loop);
  }
}

}  // namespace platform::audio_detail
