// The sound-device part of the system-information file. The text keeps the layout of the mixer
// dump users and support staff know (devices, destination lines, their source lines, the
// controls of each line); on this platform it describes the sound server:
//
//   device               the PulseAudio server (one device when it answers, none otherwise)
//   destination lines    its sinks, in the server's order (type speakers, target wave-out)
//   source lines         of every sink: its monitor source (type wave-out source), then every
//                        source that is not a monitor (microphone or line), target wave-in
//   controls             volume (unsigned 0..PA_VOLUME_NORM, the first channel's value) and
//                        mute (boolean) of each line
//
// FormatMixerDump turns the model into the text; ReadSoundServerMixers fills it from the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crashpost {

// Line component types, line flags, target types and control types as the mixer text names them.
enum : uint32_t {
  kDstUndefined = 0, kDstDigital, kDstLine, kDstMonitor, kDstSpeakers, kDstHeadphones, kDstTelephone,
  kDstWaveIn, kDstVoiceIn,
  kSrcUndefined = 0x1000, kSrcDigital, kSrcLine, kSrcMicrophone, kSrcSynthesizer, kSrcCompactDisc,
  kSrcTelephone, kSrcPcSpeaker, kSrcWaveOut, kSrcAuxiliary, kSrcAnalog,
};
inline constexpr uint32_t kLineActive = 0x00000001;
inline constexpr uint32_t kLineDisconnected = 0x00008000;
inline constexpr uint32_t kLineSource = 0x80000000;
inline constexpr uint32_t kTargetWaveOut = 1;
inline constexpr uint32_t kTargetWaveIn = 2;
inline constexpr uint32_t kControlMute = 0x20010002;
inline constexpr uint32_t kControlVolume = 0x50030001;
inline constexpr uint32_t kControlUniform = 0x00000001;
inline constexpr uint32_t kControlMultiple = 0x00000002;
inline constexpr uint32_t kControlDisabled = 0x80000000;

struct MixerControl {
  uint32_t id = 0;
  uint32_t type = 0;
  std::string short_name, name;
  int64_t minimum = 0, maximum = 0;
  uint32_t steps = 0;
  uint32_t flags = 0;
  bool value_known = true;
  uint32_t value_error = 0;  // result code when the value could not be read
  int32_t value = 0;         // the first channel's value
};

struct MixerLine {
  uint32_t id = 0;
  uint32_t component_type = kDstUndefined;
  std::string name, short_name;
  uint32_t flags = 0;
  uint32_t target_type = 0;
  std::string target_name;
  uint32_t manufacturer_id = 0, product_id = 0;
  uint32_t channels = 0;
  uint32_t control_count = 0;  // what the line reports, also when the list cannot be read
  bool controls_read = true;
  std::vector<MixerControl> controls;
  std::vector<MixerLine> sources;  // of a destination line
};

struct MixerDevice {
  bool opened = true;     // false: "Could not open mixer device" ends the device loop
  bool caps_read = true;  // false: the dump ends after this device's banner
  std::string name;
  std::vector<MixerLine> destinations;
};

std::string FormatMixerDump(const std::vector<MixerDevice>& devices);

// The server's sinks and sources as one device; empty when no server answers within a few
// seconds.
std::vector<MixerDevice> ReadSoundServerMixers();

// Constant names of the text ("MIXERLINE_COMPONENTTYPE_DST_SPEAKERS", ...); null when unknown.
const char* ComponentTypeName(uint32_t type);
const char* ControlTypeName(uint32_t type);  // "---- UNKNOWN CONTROL TYPE ----" when unknown
const char* ResultName(uint32_t result);     // "MMRESULT_UNKNOWN" when unknown

}  // namespace crashpost
