// CBlendery: the mixer (IMixer) over the sound server's client library, with a threaded main loop.
//
// Thread: the IMixer operations come from one thread (the program's). The main loop's thread runs
// the server callbacks; they keep the level baseline current and post the level-changed message.
// Fields marked "loop lock" are guarded by the main loop's lock (callbacks run under it).
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/interfaces/IMixer.h"
#include "outside/blendery/PulseWrappers.h"

namespace blendery {

// What the mixer needs to know of one device (an output or an input).
struct DeviceState {
  bool found = false;
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
  bool isMonitor = false;       // inputs: the monitor of an output
  std::string monitorSource;    // outputs: name of their monitor input
};

class CBlendery final : public IMixer {
 public:
  CBlendery();

  int Init() override;
  void Release() override;
  void AddNotifyWindow(platform::HWND hwnd) override;
  void RemoveNotifyWindow(platform::HWND hwnd) override;
  int GetSpeakerVolume() override;
  int GetSpeakerMuted() override;
  int GetMicMuted() override;
  int GetMode() override;
  int SetMode(int mode) override;
  int GetLevel(float* level) override;
  int SetLevel(float level) override;
  int SetSpeaker(int value) override;
  int SetMicMuted(int muted) override;

 private:
  ~CBlendery();
  CBlendery(const CBlendery&) = delete;
  CBlendery& operator=(const CBlendery&) = delete;

  // All of the following run on the caller's thread under the loop lock.
  bool ConnectedLocked();
  bool QueryDefaultsLocked(std::string& sink, std::string& source);
  DeviceState QuerySinkLocked(const std::string& name);
  DeviceState QuerySourceLocked(const std::string& name);
  std::vector<DeviceState> ListSourcesLocked();
  DeviceState MicrophoneLocked();
  bool SetSinkVolumeLocked(const DeviceState& sink, pa_volume_t volume);
  bool SetSourceVolumeLocked(const DeviceState& source, pa_volume_t volume);
  bool SetSinkMuteLocked(const std::string& name, bool muted);
  bool SetSourceMuteLocked(const std::string& name, bool muted);
  bool SetDefaultSourceLocked(const std::string& name);
  bool LoadLoopbackLocked(const std::string& source, const std::string& sink);
  void UnloadLoopbackLocked();

  // Main loop thread.
  static void OnContextState(pa_context* context, void* self);
  static void OnSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
  static void OnServerInfoForLevel(pa_context* context, const pa_server_info* info, void* self);
  static void OnSourceInfoForLevel(pa_context* context, const pa_source_info* info, int eol, void* self);
  void UpdateLevel(pa_volume_t volume);  // loop lock
  void PostLevelChanged();

  MainloopPtr m_loop;
  ContextPtr m_context;  // null when there is no server
  int m_mode = -1;                                  // loop lock
  uint32_t m_loopbackModule = PA_INVALID_INDEX;     // loop lock; the mode-2 loop we loaded
  bool m_levelKnown = false;                        // loop lock
  pa_volume_t m_levelVolume = PA_VOLUME_MUTED;      // loop lock; last seen level

  std::mutex m_windowsLock;
  std::vector<platform::HWND> m_windows;  // guarded by m_windowsLock
};

}  // namespace blendery
