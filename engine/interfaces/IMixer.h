// The mixer: the suite's sound mixing console over the sound server. The core engine loads the
// mixer library ("Blendery.dll", here Blendery.so) by file name, creates the mixer with its
// CreateInstance export, calls Init and passes the program's mixer calls through to it
// (ICore::MixerCall4 .. MixerCall12 reach slots 4 .. 12).
//
// Devices: "speaker" is the server's default output (sink); "microphone" is the default input
// (source) when that is not the monitor of an output, else the first input that is not a monitor.
// The "level" is the volume of the default input, i.e. of what a recording captures.
// Volumes are linear in the server's volume scale: level 1.0 and 100 % are the server's normal
// (unamplified) volume.
//
// Modes choose what the default input is:
//   0  the microphone;
//   1  the speaker's monitor (what is played);
//   2  the speaker's monitor, with the microphone looped into the speaker, so a recording gets the
//      voice together with what is played.
// The mixer keeps the server's default input as the mode leaves it (like a system mixer); only the
// loop of mode 2 belongs to the mixer and is removed when the mode changes or the mixer is
// released.
//
// Without a sound server, Init still succeeds: the mode reads -1, the level reads 0 (silent) and
// every other call fails (returns 0, or -1 for the queries).
//
// Thread: call from one thread (the program's user-interface thread). Message 4130 is posted
// (never sent) from the mixer's own thread to the notify windows whenever the level changes,
// whoever changed it.
#pragma once

#include <cstdint>

#include "platform/win/window.h"

// Posted to every notify window when the level (slot 9) has changed: wParam 0, lParam 0.
inline constexpr uint32_t kMixerMsgLevelChanged = 4130;

class IMixer {
 public:
  // Slot 0. Connects to the sound server (waits at most about two seconds). Always 1: without a
  // server the mixer still works, silently (see above). 0 only when the mixer cannot be set up at
  // all (out of memory).
  virtual int Init() = 0;
  // Slot 1. Removes the mode-2 loop, disconnects and deletes the mixer.
  virtual void Release() = 0;
  // Slot 2. Adds a window that receives message 4130; a window already listed is not added twice.
  virtual void AddNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 3. Removes it if listed.
  virtual void RemoveNotifyWindow(platform::HWND hwnd) = 0;
  // Slot 4. Speaker volume in percent (rounded; above 100 when the server amplifies), -1 when
  // unknown (no server, no speaker).
  virtual int GetSpeakerVolume() = 0;
  // Slot 5. 1 when the speaker is muted, 0 when not, -1 when unknown.
  virtual int GetSpeakerMuted() = 0;
  // Slot 6. 1 when the microphone is muted, 0 when not, -1 when unknown (no microphone).
  virtual int GetMicMuted() = 0;
  // Slot 7. The mode this mixer last selected: 0, 1 or 2, or -1 when none was selected yet.
  virtual int GetMode() = 0;
  // Slot 8. Selects mode 0, 1 or 2 (see above); 1 on success. 0 for any other value, without a
  // server, or when the mode needs a microphone and there is none (nothing is changed then).
  virtual int SetMode(int mode) = 0;
  // Slot 9. *level = the level, 0 .. 1. 0 for a null pointer; without a server *level = 0 and the
  // result is 0.
  virtual int GetLevel(float* level) = 0;
  // Slot 10. Sets the level (clamped to 0 .. 1) on every channel of the default input; 1 on success.
  virtual int SetLevel(float level) = 0;
  // Slot 11. Speaker control: 1 .. 100 sets the speaker volume in percent on every channel;
  // -1 mutes the speaker, -2 unmutes it (its volume is kept). 0 and any other value are refused
  // (0): silence is the mute's job, so a muted speaker keeps the volume it comes back with.
  virtual int SetSpeaker(int value) = 0;
  // Slot 12. Mutes (nonzero) or unmutes (0) the microphone; 0 without a microphone.
  virtual int SetMicMuted(int muted) = 0;

 protected:
  ~IMixer() = default;
};
