/*
 * Controls the default sound server's speaker and microphone through the PulseAudio threaded main
 * loop. Public calls take the loop lock, start an asynchronous operation and wait through WaitFor,
 * while a namespace-local callback fills a QueryState and signals the loop so the waiter wakes.
 * SetMode makes the microphone, the speaker's monitor, or that monitor plus a module-loopback from
 * microphone to speaker, the default input. On the loop thread, subscription events for the server
 * or sources lead to a server-info query, then a default-source query, and finally UpdateLevel,
 * which posts kMixerMsgLevelChanged to every registered window. Init must succeed with a
 * connection before any call reaches the server; until then every getter returns -1 and every
 * setter 0.
 */
#include "outside/blendery/Blendery.h"

#include <pulse/rtclock.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "Common/ComponentFactory.h"
#include "Common/LogWriter.h"
#include "platform/win/message.h"

namespace blendery {
namespace {

// How long Init waits for the server before it settles for a silent mixer.
constexpr pa_usec_t kConnectTimeoutUsec = 2 * PA_USEC_PER_SEC;

// Collects the result of one asynchronous query; every callback signals the main loop so the
// waiting caller wakes up.
struct QueryState {
  explicit QueryState(pa_threaded_mainloop* l) : loop(l) {}
  pa_threaded_mainloop* loop;
  // Stays false until a callback reports success, so a waiter woken by a context failure sees the
  // query as failed.
  bool success = false;
  uint32_t index = PA_INVALID_INDEX;
  std::string sink, source;
  DeviceState device;
  std::vector<DeviceState> devices;
};

// Completion callback for subscribe, volume, mute, default-source and module-unload operations.
void OnSuccess(pa_context*, int success, void* data) {
  auto* q = static_cast<QueryState*>(data);
  q->success = success != 0;
  pa_threaded_mainloop_signal(q->loop, 0);
}

// Module load reports the new module's index; PA_INVALID_INDEX means the load failed.
void OnIndex(pa_context*, uint32_t index, void* data) {
  auto* q = static_cast<QueryState*>(data);
  q->index = index;
  q->success = index != PA_INVALID_INDEX;
  pa_threaded_mainloop_signal(q->loop, 0);
}

// A null info leaves success false but still signals so the waiter wakes; a missing default name
// becomes an empty string, which the per-device queries treat as not found.
void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* q = static_cast<QueryState*>(data);
  if (info) {
    q->sink = info->default_sink_name ? info->default_sink_name : "";
    q->source = info->default_source_name ? info->default_source_name : "";
    q->success = true;
  }
  pa_threaded_mainloop_signal(q->loop, 0);
}

// The monitor source name is what SetMode uses as the input in modes 1 and 2.
DeviceState FromSink(const pa_sink_info& info) {
  DeviceState d;
  d.found = true;
  d.name = info.name;
  d.volume = info.volume;
  d.muted = info.mute != 0;
  d.monitorSource = info.monitor_source_name ? info.monitor_source_name : "";
  return d;
}

// A source that monitors a sink has a valid monitor_of_sink; MicrophoneLocked skips such sources.
DeviceState FromSource(const pa_source_info& info) {
  DeviceState d;
  d.found = true;
  d.name = info.name;
  d.volume = info.volume;
  d.muted = info.mute != 0;
  d.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return d;
}

// Info callbacks run once per item and then once with eol nonzero (also on error); signalling only
// then wakes the waiter after all items have arrived.
void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* q = static_cast<QueryState*>(data);
  if (eol == 0 && info) q->device = FromSink(*info);
  if (eol != 0) pa_threaded_mainloop_signal(q->loop, 0);
}

// Items are appended, so a by-name query yields at most one entry and a list query yields all
// sources in server order.
void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<QueryState*>(data);
  if (eol == 0 && info) q->devices.push_back(FromSource(*info));
  if (eol != 0) pa_threaded_mainloop_signal(q->loop, 0);
}

// Module arguments are "key=value" pairs separated by blanks; device names come from the server
// and may hold blanks or quotes, so each value is quoted and escaped.
std::string QuoteArgument(const std::string& value) {
  // Example: the name a"b\c becomes "a\"b\\c", so a blank or quote inside it cannot split or end
  // the value.
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Lives on Init's stack; the timer that points at it is freed before the wait loop's scope ends.
struct ConnectWait {
  explicit ConnectWait(pa_threaded_mainloop* l) : loop(l) {}
  pa_threaded_mainloop* loop;
  bool timedOut = false;
};

void OnConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
  auto* wait = static_cast<ConnectWait*>(data);
  wait->timedOut = true;
  pa_threaded_mainloop_signal(wait->loop, 0);
}

}  // namespace

CBlendery::CBlendery() = default;

// The loopback is unloaded while the context still exists, so the server does not go on routing
// the microphone after the mixer is gone.
CBlendery::~CBlendery() {
  if (m_loop && m_context) {
    MainloopLock lock(m_loop.get());
    UnloadLoopbackLocked();
    m_context.reset();
  }
  // The loop stops (and its thread ends) before the loop object is freed; nothing of ours is
  // called afterwards because the context is gone.
  m_loop.reset();
}

// Returns 1 even when no server answers; m_context then stays null. Because m_loop is already set,
// a later call returns 1 at once and never retries the connection.
int CBlendery::Init() {
  if (m_loop) return 1;
  m_loop.reset(pa_threaded_mainloop_new());
  if (!m_loop) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Blendery: cannot create the sound server main loop\n");
    return 0;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Blendery");
  ContextPtr context(pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop.get()), "Blendery", props));
  pa_proplist_free(props);
  if (!context) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Blendery: cannot create the sound server context\n");
    m_loop.reset();
    return 0;
  }
  // Registered before connecting so that each state change signals the loop and wakes the wait
  // below.
  pa_context_set_state_callback(context.get(), &CBlendery::OnContextState, this);
  if (pa_threaded_mainloop_start(m_loop.get()) < 0) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Blendery: cannot start the sound server main loop\n");
    context.reset();
    m_loop.reset();
    return 0;
  }

  // pa_threaded_mainloop_wait releases this lock while it sleeps, letting the loop thread run the
  // callbacks.
  MainloopLock lock(m_loop.get());
  // No autospawn: a mixer must not start a sound server behind the user's back.
  bool ready = false;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    ConnectWait wait{m_loop.get()};
    pa_time_event* timer = pa_context_rttime_new(context.get(), pa_rtclock_now() + kConnectTimeoutUsec,
                                                 &OnConnectTimeout, &wait);
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context.get());
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      // A failed or terminated context, or the 2 s timer having fired, ends the wait without a
      // connection.
      if (!PA_CONTEXT_IS_GOOD(state) || wait.timedOut) break;
      pa_threaded_mainloop_wait(m_loop.get());
    }
    // Freed under the lock while wait is still in scope, so OnConnectTimeout can no longer reach
    // it.
    if (timer) pa_threaded_mainloop_get_api(m_loop.get())->time_free(timer);
  }
  if (!ready) {
    LOG_WRITE(LOG_LEVEL_SAY, "Blendery: no sound server (%s); the mixer stays silent\n",
              pa_strerror(pa_context_errno(context.get())));
    // Only the context is dropped; the loop keeps running until the destructor.
    context.reset();
    return 1;
  }
  m_context = std::move(context);

  pa_context_set_subscribe_callback(m_context.get(), &CBlendery::OnSubscription, this);
  QueryState q{m_loop.get()};
  // The subscription result is not checked; without it, level changes are simply never announced.
  WaitFor(m_loop.get(), pa_context_subscribe(m_context.get(),
                                             static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                                 PA_SUBSCRIPTION_MASK_SOURCE),
                                             &OnSuccess, &q));
  // The baseline level: changes from here on are announced.
  std::string sink, source;
  // Recording the current level makes an event that reports the same volume post nothing.
  if (QueryDefaultsLocked(sink, source)) {
    DeviceState input = QuerySourceLocked(source);
    if (input.found) {
      m_levelVolume = pa_cvolume_avg(&input.volume);
      m_levelKnown = true;
    }
  }
  return 1;
}

void CBlendery::Release() { delete this; }

// Adding the same window twice keeps one entry, so it gets one message per change.
void CBlendery::AddNotifyWindow(platform::HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  if (std::find(m_windows.begin(), m_windows.end(), hwnd) == m_windows.end()) m_windows.push_back(hwnd);
}

void CBlendery::RemoveNotifyWindow(platform::HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), hwnd), m_windows.end());
}

int CBlendery::GetSpeakerVolume() {
  if (!m_context) return -1;
  MainloopLock lock(m_loop.get());
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return -1;
  DeviceState output = QuerySinkLocked(sink);
  if (!output.found) return -1;
  // Example: an average of 32768 against PA_VOLUME_NORM 65536 gives 50.
  return static_cast<int>(std::lround(100.0 * pa_cvolume_avg(&output.volume) / PA_VOLUME_NORM));
}

int CBlendery::GetSpeakerMuted() {
  if (!m_context) return -1;
  MainloopLock lock(m_loop.get());
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return -1;
  DeviceState output = QuerySinkLocked(sink);
  return output.found ? (output.muted ? 1 : 0) : -1;
}

int CBlendery::GetMicMuted() {
  if (!m_context) return -1;
  MainloopLock lock(m_loop.get());
  DeviceState mic = MicrophoneLocked();
  return mic.found ? (mic.muted ? 1 : 0) : -1;
}

// m_mode is read under the loop lock because SetMode writes it under the same lock.
int CBlendery::GetMode() {
  if (!m_context) return -1;
  MainloopLock lock(m_loop.get());
  return m_mode;
}

// Mode 0: the microphone is the default input. Mode 1: the default speaker's monitor is. Mode 2:
// the monitor is, and a loopback plays the microphone into the speaker, so the input hears both.
// Modes 0 and 2 need a microphone; modes 1 and 2 need a sink with a monitor.
int CBlendery::SetMode(int mode) {
  if (mode < 0 || mode > 2 || !m_context) return 0;
  MainloopLock lock(m_loop.get());
  if (!ConnectedLocked()) return 0;
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return 0;
  DeviceState mic;
  if (mode != 1) {
    mic = MicrophoneLocked();
    if (!mic.found) {
      LOG_WRITE(LOG_LEVEL_SAY, "Blendery: mode %d needs a microphone and there is none\n", mode);
      return 0;
    }
  }
  std::string input = mic.name;
  if (mode != 0) {
    DeviceState output = QuerySinkLocked(sink);
    if (!output.found || output.monitorSource.empty()) return 0;
    input = output.monitorSource;
  }
  // Any earlier loopback goes first, so switching between modes never leaves two loopbacks loaded.
  UnloadLoopbackLocked();
  if (mode == 2 && !LoadLoopbackLocked(mic.name, sink)) return 0;
  if (!SetDefaultSourceLocked(input)) {
    UnloadLoopbackLocked();
    return 0;
  }
  m_mode = mode;
  return 1;
}

int CBlendery::GetLevel(float* level) {
  if (!level) return 0;
  *level = 0.0f;
  if (!m_context) return 0;
  MainloopLock lock(m_loop.get());
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return 0;
  DeviceState input = QuerySourceLocked(source);
  if (!input.found) return 0;
  *level = std::clamp(static_cast<float>(pa_cvolume_avg(&input.volume)) / PA_VOLUME_NORM, 0.0f, 1.0f);
  return 1;
}

int CBlendery::SetLevel(float level) {
  if (std::isnan(level) || !m_context) return 0;
  level = std::clamp(level, 0.0f, 1.0f);
  MainloopLock lock(m_loop.get());
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return 0;
  DeviceState input = QuerySourceLocked(source);
  if (!input.found) return 0;
  // Example: level 0.25 gives 16384, which is set on every channel.
  return SetSourceVolumeLocked(input, static_cast<pa_volume_t>(std::lround(level * PA_VOLUME_NORM))) ? 1 : 0;
}

int CBlendery::SetSpeaker(int value) {
  // Accepted values: 1..100 as a volume percentage, -1 to mute, -2 to unmute; 0 is refused.
  if (!m_context || value == 0 || value < -2 || value > 100) return 0;
  MainloopLock lock(m_loop.get());
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return 0;
  if (value < 0) return SetSinkMuteLocked(sink, value == -1) ? 1 : 0;
  DeviceState output = QuerySinkLocked(sink);
  if (!output.found) return 0;
  // Example: 50 gives lround(0.5 * 65536) = 32768.
  return SetSinkVolumeLocked(output, static_cast<pa_volume_t>(std::lround(value / 100.0 * PA_VOLUME_NORM))) ? 1 : 0;
}

int CBlendery::SetMicMuted(int muted) {
  if (!m_context) return 0;
  MainloopLock lock(m_loop.get());
  DeviceState mic = MicrophoneLocked();
  if (!mic.found) return 0;
  return SetSourceMuteLocked(mic.name, muted != 0) ? 1 : 0;
}

// --- queries and changes, caller's thread, under the loop lock ---

bool CBlendery::ConnectedLocked() {
  // Also false after the server goes away, so later queries fail instead of waiting on a dead
  // context.
  return m_context && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

bool CBlendery::QueryDefaultsLocked(std::string& sink, std::string& source) {
  if (!ConnectedLocked()) return false;
  QueryState q{m_loop.get()};
  if (!WaitFor(m_loop.get(), pa_context_get_server_info(m_context.get(), &OnServerInfo, &q)) || !q.success)
    return false;
  sink = q.sink;
  source = q.source;
  return true;
}

DeviceState CBlendery::QuerySinkLocked(const std::string& name) {
  QueryState q{m_loop.get()};
  // A missing default device arrives as an empty name and comes back as a default DeviceState,
  // which callers test through found.
  if (!ConnectedLocked() || name.empty()) return {};
  WaitFor(m_loop.get(), pa_context_get_sink_info_by_name(m_context.get(), name.c_str(), &OnSinkInfo, &q));
  return q.device;
}

DeviceState CBlendery::QuerySourceLocked(const std::string& name) {
  QueryState q{m_loop.get()};
  if (!ConnectedLocked() || name.empty()) return {};
  WaitFor(m_loop.get(), pa_context_get_source_info_by_name(m_context.get(), name.c_str(), &OnSourceInfo, &q));
  return q.devices.empty() ? DeviceState{} : q.devices.front();
}

std::vector<DeviceState> CBlendery::ListSourcesLocked() {
  QueryState q{m_loop.get()};
  if (!ConnectedLocked()) return {};
  WaitFor(m_loop.get(), pa_context_get_source_info_list(m_context.get(), &OnSourceInfo, &q));
  return q.devices;
}

// Prefers the default source unless it is a monitor, as it is after modes 1 and 2; otherwise takes
// the first non-monitor source in the server's list.
DeviceState CBlendery::MicrophoneLocked() {
  std::string sink, source;
  if (!QueryDefaultsLocked(sink, source)) return {};
  DeviceState input = QuerySourceLocked(source);
  if (input.found && !input.isMonitor) return input;
  for (DeviceState& candidate : ListSourcesLocked())
    if (!candidate.isMonitor) return candidate;
  return {};
}

// Every channel gets the same volume, so any left/right balance on the device is lost.
bool CBlendery::SetSinkVolumeLocked(const DeviceState& sink, pa_volume_t volume) {
  pa_cvolume cv = sink.volume;
  pa_cvolume_set(&cv, sink.volume.channels, volume);
  QueryState q{m_loop.get()};
  return WaitFor(m_loop.get(),
                 pa_context_set_sink_volume_by_name(m_context.get(), sink.name.c_str(), &cv, &OnSuccess, &q)) &&
         q.success;
}

bool CBlendery::SetSourceVolumeLocked(const DeviceState& source, pa_volume_t volume) {
  pa_cvolume cv = source.volume;
  pa_cvolume_set(&cv, source.volume.channels, volume);
  QueryState q{m_loop.get()};
  return WaitFor(m_loop.get(), pa_context_set_source_volume_by_name(m_context.get(), source.name.c_str(), &cv,
                                                                    &OnSuccess, &q)) &&
         q.success;
}

bool CBlendery::SetSinkMuteLocked(const std::string& name, bool muted) {
  QueryState q{m_loop.get()};
  return WaitFor(m_loop.get(),
                 pa_context_set_sink_mute_by_name(m_context.get(), name.c_str(), muted, &OnSuccess, &q)) &&
         q.success;
}

bool CBlendery::SetSourceMuteLocked(const std::string& name, bool muted) {
  QueryState q{m_loop.get()};
  return WaitFor(m_loop.get(),
                 pa_context_set_source_mute_by_name(m_context.get(), name.c_str(), muted, &OnSuccess, &q)) &&
         q.success;
}

bool CBlendery::SetDefaultSourceLocked(const std::string& name) {
  QueryState q{m_loop.get()};
  return WaitFor(m_loop.get(), pa_context_set_default_source(m_context.get(), name.c_str(), &OnSuccess, &q)) &&
         q.success;
}

// The dont_move flags keep the loopback bound to these two devices when other defaults change.
bool CBlendery::LoadLoopbackLocked(const std::string& source, const std::string& sink) {
  std::string args = "source=" + QuoteArgument(source) + " sink=" + QuoteArgument(sink) +
                     " source_dont_move=true sink_dont_move=true";
  QueryState q{m_loop.get()};
  if (!WaitFor(m_loop.get(), pa_context_load_module(m_context.get(), "module-loopback", args.c_str(), &OnIndex, &q)) ||
      !q.success) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Blendery: cannot loop the microphone into the speaker (%s)\n",
              pa_strerror(pa_context_errno(m_context.get())));
    return false;
  }
  m_loopbackModule = q.index;
  return true;
}

// When disconnected, the index is forgotten without an unload request, because the context cannot
// send one.
void CBlendery::UnloadLoopbackLocked() {
  if (m_loopbackModule == PA_INVALID_INDEX) return;
  if (ConnectedLocked()) {
    QueryState q{m_loop.get()};
    WaitFor(m_loop.get(), pa_context_unload_module(m_context.get(), m_loopbackModule, &OnSuccess, &q));
  }
  m_loopbackModule = PA_INVALID_INDEX;
}

// --- main loop thread ---

void CBlendery::OnContextState(pa_context*, void* self) {
  // Wakes Init and any caller waiting for an operation that the failure cancels.
  pa_threaded_mainloop_signal(static_cast<CBlendery*>(self)->m_loop.get(), 0);
}

// Runs on the loop thread, which delivers all results, so it cannot wait; each operation is
// released at once, and its callback does the rest.
void CBlendery::OnSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* self) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility != PA_SUBSCRIPTION_EVENT_SERVER && facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
  // The default input may have changed as well as its volume: ask for both, without waiting.
  if (pa_operation* op = pa_context_get_server_info(context, &CBlendery::OnServerInfoForLevel, self))
    pa_operation_unref(op);
}

void CBlendery::OnServerInfoForLevel(pa_context* context, const pa_server_info* info, void* self) {
  if (!info || !info->default_source_name) return;
  if (pa_operation* op = pa_context_get_source_info_by_name(context, info->default_source_name,
                                                            &CBlendery::OnSourceInfoForLevel, self))
    pa_operation_unref(op);
}

void CBlendery::OnSourceInfoForLevel(pa_context*, const pa_source_info* info, int eol, void* self) {
  if (eol != 0 || !info) return;
  static_cast<CBlendery*>(self)->UpdateLevel(pa_cvolume_avg(&info->volume));
}

// Posts only when the averaged volume differs from the last value known, from Init or an earlier
// event.
void CBlendery::UpdateLevel(pa_volume_t volume) {
  if (m_levelKnown && volume == m_levelVolume) return;
  m_levelKnown = true;
  m_levelVolume = volume;
  PostLevelChanged();
}

// Posting, not sending, keeps the loop thread from blocking on windows; the mutex guards against
// concurrent AddNotifyWindow and RemoveNotifyWindow.
void CBlendery::PostLevelChanged() {
  std::lock_guard<std::mutex> lock(m_windowsLock);
  for (platform::HWND hwnd : m_windows) platform::PostMessage(hwnd, kMixerMsgLevelChanged, 0, 0);
}

}  // namespace blendery

// Returns null if allocation fails; the caller must call Init before use and Release to free the
// object.
SUITE_EXPORT IMixer* CreateInstance() { return new (std::nothrow) blendery::CBlendery; }
