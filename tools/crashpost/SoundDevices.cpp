/*
 * Builds a text dump of audio mixer devices and fills it from the PulseAudio server.
 * ReadSoundServerMixers connects to the server and issues three queries whose callbacks fill one
 * shared ServerState. It then turns the collected sinks and sources into MixerDevice, MixerLine
 * and MixerControl values. FormatMixerDump walks that model device by device, destination by
 * destination and source by source, appending line blocks through WriteLine and control blocks
 * through WriteControls. The NamedValue tables give the printed constant names for numeric codes.
 * The connect wait must succeed before the queries are issued, and both waits share a single
 * deadline.
 */
#include "tools/crashpost/SoundDevices.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/base/text.h"

using platform::Format;

namespace crashpost {
namespace {

// A numeric code with its printed constant name and an optional description; the control and
// result tables leave the description null.
struct NamedValue {
  uint32_t value;
  const char* name;
  const char* description;
};

// Component types matched by exact value; a hit makes WriteLine print both the name and the
// description.
constexpr NamedValue kComponentTypes[] = {
    {kDstUndefined, "MIXERLINE_COMPONENTTYPE_DST_UNDEFINED",
     "Audio line is a destination that cannot be defined by one of the standard component types."},
    {kDstDigital, "MIXERLINE_COMPONENTTYPE_DST_DIGITAL",
     "Audio line is a digital destination (for example, digital input to a DAT or CD audio device)."},
    {kDstLine, "MIXERLINE_COMPONENTTYPE_DST_LINE",
     "Audio line is a line level destination that will be the final recording source for the analog-to-digital "
     "converter (ADC)."},
    {kDstMonitor, "MIXERLINE_COMPONENTTYPE_DST_MONITOR", "Audio line is a destination used for a monitor."},
    {kDstSpeakers, "MIXERLINE_COMPONENTTYPE_DST_SPEAKERS",
     "Audio line is an adjustable (gain and/or attenuation) destination intended to drive speakers."},
    {kDstHeadphones, "MIXERLINE_COMPONENTTYPE_DST_HEADPHONES",
     "Audio line is an adjustable (gain and/or attenuation) destination intended to drive headphones."},
    {kDstTelephone, "MIXERLINE_COMPONENTTYPE_DST_TELEPHONE",
     "Audio line is a destination that will be routed to a telephone line."},
    {kDstWaveIn, "MIXERLINE_COMPONENTTYPE_DST_WAVEIN",
     "Audio line is a destination that will be the final recording source for the waveform-audio input (ADC)."},
    {kDstVoiceIn, "MIXERLINE_COMPONENTTYPE_DST_VOICEIN",
     "Audio line is a destination that will be the final recording source for voice input."},
    {kSrcUndefined, "MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED",
     "Audio line is a source that cannot be defined by one of the standard component types."},
    {kSrcDigital, "MIXERLINE_COMPONENTTYPE_SRC_DIGITAL",
     "Audio line is a digital source (for example, digital output from a DAT or audio CD)."},
    {kSrcLine, "MIXERLINE_COMPONENTTYPE_SRC_LINE",
     "Audio line is a line-level source (for example, line-level input from an external stereo)."},
    {kSrcMicrophone, "MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE", "Audio line is a microphone recording source."},
    {kSrcSynthesizer, "MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER",
     "Audio line is a source originating from the output of an internal synthesizer."},
    {kSrcCompactDisc, "MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC",
     "Audio line is a source originating from the output of an internal audio CD."},
    {kSrcTelephone, "MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE",
     "Audio line is a source originating from an incoming telephone line."},
    {kSrcPcSpeaker, "MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER",
     "Audio line is a source originating from personal computer speaker."},
    {kSrcWaveOut, "MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT",
     "Audio line is a source originating from the waveform-audio output digital-to-analog converter (DAC)."},
    {kSrcAuxiliary, "MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY",
     "Audio line is a source originating from the auxiliary audio line."},
    {kSrcAnalog, "MIXERLINE_COMPONENTTYPE_SRC_ANALOG",
     "Audio line is an analog source (for example, analog output from a video-cassette tape)."},
};

// Each value packs a class in the top nibble and units in bits 16 to 23, e.g. 0x50030001 masks to
// class 0x50000000 (fader) and units 0x00030000 (unsigned).
constexpr NamedValue kControlTypes[] = {
    {0x00000000, "MIXERCONTROL_CONTROLTYPE_CUSTOM", nullptr},
    {0x10010000, "MIXERCONTROL_CONTROLTYPE_BOOLEANMETER", nullptr},
    {0x10020000, "MIXERCONTROL_CONTROLTYPE_SIGNEDMETER", nullptr},
    {0x10020001, "MIXERCONTROL_CONTROLTYPE_PEAKMETER", nullptr},
    {0x10030000, "MIXERCONTROL_CONTROLTYPE_UNSIGNEDMETER", nullptr},
    {0x20010000, "MIXERCONTROL_CONTROLTYPE_BOOLEAN", nullptr},
    {0x20010001, "MIXERCONTROL_CONTROLTYPE_ONOFF", nullptr},
    {0x20010002, "MIXERCONTROL_CONTROLTYPE_MUTE", nullptr},
    {0x20010003, "MIXERCONTROL_CONTROLTYPE_MONO", nullptr},
    {0x20010004, "MIXERCONTROL_CONTROLTYPE_LOUDNESS", nullptr},
    {0x20010005, "MIXERCONTROL_CONTROLTYPE_STEREOENH", nullptr},
    {0x20012277, "MIXERCONTROL_CONTROLTYPE_BASS_BOOST", nullptr},
    {0x21010000, "MIXERCONTROL_CONTROLTYPE_BUTTON", nullptr},
    {0x30040000, "MIXERCONTROL_CONTROLTYPE_DECIBELS", nullptr},
    {0x30020000, "MIXERCONTROL_CONTROLTYPE_SIGNED", nullptr},
    {0x30030000, "MIXERCONTROL_CONTROLTYPE_UNSIGNED", nullptr},
    {0x30050000, "MIXERCONTROL_CONTROLTYPE_PERCENT", nullptr},
    {0x40020000, "MIXERCONTROL_CONTROLTYPE_SLIDER", nullptr},
    {0x40020001, "MIXERCONTROL_CONTROLTYPE_PAN", nullptr},
    {0x40020002, "MIXERCONTROL_CONTROLTYPE_QSOUNDPAN", nullptr},
    {0x50030000, "MIXERCONTROL_CONTROLTYPE_FADER", nullptr},
    {0x50030001, "MIXERCONTROL_CONTROLTYPE_VOLUME", nullptr},
    {0x50030002, "MIXERCONTROL_CONTROLTYPE_BASS", nullptr},
    {0x50030003, "MIXERCONTROL_CONTROLTYPE_TREBLE", nullptr},
    {0x50030004, "MIXERCONTROL_CONTROLTYPE_EQUALIZER", nullptr},
    {0x70010000, "MIXERCONTROL_CONTROLTYPE_SINGLESELECT", nullptr},
    {0x70010001, "MIXERCONTROL_CONTROLTYPE_MUX", nullptr},
    {0x71010000, "MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT", nullptr},
    {0x71010001, "MIXERCONTROL_CONTROLTYPE_MIXER", nullptr},
    {0x60030000, "MIXERCONTROL_CONTROLTYPE_MICROTIME", nullptr},
    {0x61030000, "MIXERCONTROL_CONTROLTYPE_MILLITIME", nullptr},
};

// Result codes named by ResultName when a control's current value could not be read.
constexpr NamedValue kResults[] = {
    {0, "MMSYSERR_NOERROR", nullptr},     {2, "MMSYSERR_BADDEVICEID", nullptr}, {5, "MMSYSERR_INVALHANDLE", nullptr},
    {6, "MMSYSERR_NODRIVER", nullptr},    {10, "MMSYSERR_INVALFLAG", nullptr},  {11, "MMSYSERR_INVALPARAM", nullptr},
    {1024, "MIXERR_INVALLINE", nullptr},  {1025, "MIXERR_INVALCONTROL", nullptr},
};

// N is deduced from the array, so callers pass the table itself and no size.
template <size_t N>
const NamedValue* Find(const NamedValue (&table)[N], uint32_t value) {
  // Linear scan returning the first exact match; nullptr when no entry matches.
  for (const NamedValue& v : table)
    if (v.value == value) return &v;
  return nullptr;
}

// Units and classes of a control type.
constexpr uint32_t kUnitsMask = 0x00FF0000;
// Compared against type & kUnitsMask, e.g. mute 0x20010002 masks to 0x00010000, boolean.
constexpr uint32_t kUnitsCustom = 0x00000000;
constexpr uint32_t kUnitsBoolean = 0x00010000;
constexpr uint32_t kUnitsSigned = 0x00020000;
constexpr uint32_t kUnitsUnsigned = 0x00030000;
constexpr uint32_t kUnitsDecibels = 0x00040000;
constexpr uint32_t kUnitsPercent = 0x00050000;
// type & kClassMask picks the class, e.g. 0x20010002 gives 0x20000000 (switch); only switch and
// fader classes print a current value.
constexpr uint32_t kClassMask = 0xF0000000;
constexpr uint32_t kClassSwitch = 0x20000000;
constexpr uint32_t kClassFader = 0x50000000;

// Appends one line block; `in` is the indentation prefix, "" for destination lines and "\t" for
// source lines.
void WriteLine(std::string& out, const MixerLine& line, const char* in) {
  out += Format("%s -----------------------------------------------------------------------\n", in);
  out += Format("%s Line ID : %u", in, line.id);
  out += Format("%s Line type :", in);
  // An unknown component type leaves "Line type :" followed only by a newline.
  if (const NamedValue* t = Find(kComponentTypes, line.component_type)) {
    out += Format("%s %s\n", in, t->name);
    out += Format("%s -----------------------------------------------------------------------\n", in);
    out += Format("%s %s\n", in, t->description);
  } else {
    out += "\n";
  }
  out += Format("%s Name: %s\n", in, line.name.c_str());
  out += Format("%s Short Name: %s\n\n", in, line.short_name.c_str());
  // Flags are compared for equality, so a combined value such as kLineSource | kLineActive matches
  // no branch and prints nothing here, while a plain kLineSource or kLineActive does.
  if (line.flags == kLineActive)
    out += Format("%s Audio line is active.  signal is probably passing through the line.\n", in);
  else if (line.flags == kLineDisconnected)
    out += Format("%s Audio line is disconnected.\n", in);
  else if (line.flags == kLineSource)
    out += Format("%s Audio line is an audio source line associated with a single audio destination line.\n", in);
  if (line.target_type != 0) {
    static const char* const kTargets[] = {"MIXERLINE_TARGETTYPE_WAVEOUT\n", "MIXERLINE_TARGETTYPE_WAVEIN\n",
                                           "MIXERLINE_TARGETTYPE_MIDIOUT\n", "MIXERLINE_TARGETTYPE_MIDIIN\n",
                                           "MIXERLINE_TARGETTYPE_AUX\n"};
    out += Format("%s     Target type: %lu --    ", in, static_cast<unsigned long>(line.target_type));
    // Target 1 selects kTargets[0] ("WAVEOUT"), 2 selects "WAVEIN"; a value above 5 prints only a
    // newline.
    out += line.target_type <= 5 ? kTargets[line.target_type - 1] : "\n";
    out += Format("%s     Target name: %s\n", in, line.target_name.c_str());
    out += Format("%s     Manufacturer and product IDs: %u -- %u (see mmreg.h or help subject: \"Manufacturer and "
                  "Product Identifiers\")\n\n",
                  in, line.manufacturer_id, line.product_id);
  }
  // Only destination types kDstDigital through kDstVoiceIn (1 to 8) print the source count;
  // kDstUndefined (0) and every kSrc type (0x1000 and up) skip it, so a speakers line (4) prints
  // it.
  if (line.component_type >= 1 && line.component_type <= 8)
    out += Format("%s Number of source lines associated with destination line: %lu\n", in,
                  static_cast<unsigned long>(line.sources.size()));
  out += Format("%s Number of channels: %lu\n", in, static_cast<unsigned long>(line.channels));
  out += Format("%s Number of controls: %lu\n", in, static_cast<unsigned long>(line.control_count));
  // Depends on the reported count, not on the list, so this header also appears when the controls
  // could not be read.
  if (line.control_count > 0) out += Format("%s List of controls follows:\n", in);
}

// Every control uses the same two-tab indent, whether it belongs to a destination or a source
// line.
void WriteControl(std::string& out, const MixerControl& c) {
  const char* in = "\t\t";
  out += Format("\n%s   ---------------------------- Control ----------------------------ID:%d\n", in,
                static_cast<int>(c.id));
  out += Format("%s     Control type:\t%s\n", in, ControlTypeName(c.type));
  out += Format("%s   -----------------------------------------------------------------\n", in);
  out += Format("%s     Short Name: %s\n", in, c.short_name.c_str());
  out += Format("%s     Name: %s\n", in, c.name.c_str());
  const uint32_t units = c.type & kUnitsMask;
  // Custom units print no range; boolean, signed and percent print signed limits; unsigned and
  // decibel limits print unsigned, so volume shows 0 to PA_VOLUME_NORM.
  if (units == kUnitsCustom) {
    out += Format("%s     Custom control\n", in);
  } else if (units == kUnitsBoolean || units == kUnitsSigned || units == kUnitsPercent) {
    out += Format("%s     - Min: %ld\n", in, static_cast<long>(c.minimum));
    out += Format("%s     - Max: %ld\n", in, static_cast<long>(c.maximum));
  } else if (units == kUnitsUnsigned || units == kUnitsDecibels) {
    out += Format("%s     - Min: %lu\n", in, static_cast<unsigned long>(c.minimum));
    out += Format("%s     - Max: %lu\n", in, static_cast<unsigned long>(c.maximum));
  }
  const uint32_t cls = c.type & kClassMask;
  if (cls == kClassSwitch || cls == kClassFader) {
    // When the value is unknown, the stored result code is printed by name, falling back to
    // "MMRESULT_UNKNOWN".
    if (c.value_known) out += Format("%s     - CurrentValue: %d\n", in, c.value);
    else out += Format("%s     - CurrentValue: Unknown(return %s)\n", in, ResultName(c.value_error));
  }
  out += Format("%s     - Steps: %lu\n", in, static_cast<unsigned long>(c.steps));
  out += Format("%s     Status and support flags:\n", in);
  // Each flag bit is tested separately, so any combination prints one line per set bit.
  if (c.flags & kControlUniform) out += Format("%s         - Uniform control\n", in);
  if (c.flags & kControlDisabled) out += Format("%s         - Control is disabled\n", in);
  if (c.flags & kControlMultiple)
    out += Format("%s         - Multiple control. The control has two or more possible settings.\n", in);
}

void WriteControls(std::string& out, const MixerLine& line) {
  // A line whose controls were not read keeps its reported count but prints no control blocks.
  if (!line.controls_read) return;
  for (const MixerControl& c : line.controls) WriteControl(out, c);
}

}  // namespace

// Unlike the two lookups below, this one returns null for an unknown type rather than a fallback
// text.
const char* ComponentTypeName(uint32_t type) {
  const NamedValue* v = Find(kComponentTypes, type);
  return v ? v->name : nullptr;
}

const char* ControlTypeName(uint32_t type) {
  const NamedValue* v = Find(kControlTypes, type);
  return v ? v->name : "---- UNKNOWN CONTROL TYPE ----";
}

const char* ResultName(uint32_t result) {
  const NamedValue* v = Find(kResults, result);
  return v ? v->name : "MMRESULT_UNKNOWN";
}

std::string FormatMixerDump(const std::vector<MixerDevice>& devices) {
  // An empty device list yields only this sentence, without the count heading.
  if (devices.empty()) return "No mixer device present\n";
  // The heading carries the device count; each device then gets a banner with its index in the
  // vector as its ID.
  std::string out = Format("您的电脑一共有%d个音频设备\n", static_cast<int>(devices.size()));
  for (size_t id = 0; id < devices.size(); ++id) {
    const MixerDevice& device = devices[id];
    out += Format("\n===============================\n设备ID：%d\n===========================\n", static_cast<int>(id));
    if (!device.opened) {
      out += "Could not open mixer device\n";
      // An unopened device ends the loop; text written so far is kept and later devices are
      // skipped.
      break;
    }
    if (!device.caps_read) {
      out += "mixerGetDevCaps == MMSYSERR_NOERROR\n";
      // Returns at once, so the dump ends after this device's banner, even if more devices follow.
      return out;
    }
    out += Format("Name of device: %s\n", device.name.c_str());
    out += Format("Number of destination lines: %d\n\n", static_cast<int>(device.destinations.size()));
    out +=
        "\nPay particular attention to the \"Line type\" and \"Control type\" lines.\nYou will pass these to the "
        "Init() functions of the various CMixerBase-derived classes\nto specify which type of control you want to "
        "use.\n";
    for (size_t d = 0; d < device.destinations.size(); ++d) {
      const MixerLine& dst = device.destinations[d];
      // The destination banner is three rows 99 characters wide: asterisks, the index text padded
      // with 67 asterisks, and asterisks again.
      out += "\n" + std::string(99, '*') + "\n";
      out += Format("** Destination line. Index = %d  ", static_cast<int>(d)) + std::string(67, '*') + "\n";
      out += std::string(99, '*') + "\n";
      WriteLine(out, dst, "");
      WriteControls(out, dst);
      // Source lines nest under their destination, with a tab-indented banner of '=' and the "\t"
      // prefix passed to WriteLine.
      for (size_t s = 0; s < dst.sources.size(); ++s) {
        out += "\n\t" + std::string(86, '=') + "\n";
        out += Format("\t== Source line. Index = %d ", static_cast<int>(s)) + std::string(59, '=') + "\n";
        out += "\t" + std::string(86, '=') + "\n";
        WriteLine(out, dst.sources[s], "\t");
        WriteControls(out, dst.sources[s]);
      }
    }
  }
  return out;
}

// ---- The sound server ----

namespace {

// One deadline is computed from this once, so the connect wait and the query wait share these
// seconds.
constexpr auto kServerTimeout = std::chrono::seconds(3);

// Per-sink or per-source record collected from the callbacks; volume holds the first channel's raw
// value.
struct ServerLine {
  std::string name, description;
  uint32_t channels = 0;
  uint32_t volume = 0;
  bool muted = false;
  bool running = false;
  bool monitor = false;     // a source that monitors a sink
  bool microphone = false;  // a source whose active port or form factor says microphone
  std::string monitor_of;   // sink name of a monitor; for a sink its monitor source's name
};

// Shared by every callback through the userdata pointer; `pending` counts query completions still
// due, and ready and failed are set by the state callback.
struct ServerState {
  bool ready = false, failed = false;
  int pending = 0;
  std::string server;
  std::vector<ServerLine> sinks, sources;
};

void OnContextState(pa_context* c, void* data) {
  auto* s = static_cast<ServerState*>(data);
  const pa_context_state_t st = pa_context_get_state(c);
  if (st == PA_CONTEXT_READY) s->ready = true;
  // A terminated context also counts as failed, so RunUntil stops instead of waiting until the
  // deadline.
  if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) s->failed = true;
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* s = static_cast<ServerState*>(data);
  // Name and version are joined with a space, and a missing part becomes empty.
  if (info) s->server = std::string(info->server_name ? info->server_name : "") + " " +
                        (info->server_version ? info->server_version : "");
  // Decrements even when info is null, so a failed server-info query still completes its share of
  // `pending`.
  --s->pending;
}

bool HasMicrophoneWord(const char* text) {
  // Case-insensitive ASCII substring test; null text yields false.
  return text && platform::ToLowerAscii(text).find("mic") != std::string::npos;
}

// What sinks and sources have in common; `list` receives the line.
template <class Info>
ServerLine* AddLine(ServerState* s, std::vector<ServerLine>& list, const Info* info, int eol) {
  // Any nonzero eol marks the last call for a list and carries no line, so each list decrements
  // `pending` exactly once.
  if (eol) {
    --s->pending;
    return nullptr;
  }
  if (!info) return nullptr;
  ServerLine& l = list.emplace_back();
  l.name = info->name ? info->name : "";
  // Falls back to the name when the server gives no description.
  l.description = info->description ? info->description : l.name;
  l.channels = info->channel_map.channels;
  // Only the first channel's volume is kept; a line with no volume channels gets 0.
  l.volume = info->volume.channels ? info->volume.values[0] : 0;
  l.muted = info->mute != 0;
  return &l;
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* s = static_cast<ServerState*>(data);
  if (ServerLine* l = AddLine(s, s->sinks, info, eol)) {
    l->running = info->state == PA_SINK_RUNNING;
    // The sink keeps its monitor source's name so that ReadSoundServerMixers can pair it with that
    // source by name.
    l->monitor_of = info->monitor_source_name ? info->monitor_source_name : "";
  }
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* s = static_cast<ServerState*>(data);
  if (ServerLine* l = AddLine(s, s->sources, info, eol)) {
    l->running = info->state == PA_SOURCE_RUNNING;
    // A source is a monitor exactly when it names a valid sink index.
    l->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // Either the active port's name or the device form-factor property containing "mic" marks a
    // microphone.
    l->microphone = HasMicrophoneWord(info->active_port ? info->active_port->name : nullptr) ||
                    HasMicrophoneWord(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR));
  }
}

// Runs the loop until `done` holds, the connection fails or the time is up.
template <class Done>
bool RunUntil(pa_mainloop* loop, ServerState& s, std::chrono::steady_clock::time_point deadline, Done done) {
  // Checks failure before the deadline on every pass, and iterates without blocking (timeout 0).
  while (!done()) {
    if (s.failed || std::chrono::steady_clock::now() > deadline) return false;
    // When an iteration dispatches nothing, sleeps one millisecond so the wait does not spin the
    // CPU.
    if (pa_mainloop_iterate(loop, 0, nullptr) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct LoopDeleter {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDeleter {
  // Clears the state callback first: `s` in ReadSoundServerMixers is declared after the context
  // and destroyed before it, so a state change during disconnect must not write to it.
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};

// Cuts to at most 15 UTF-16 units for short names and 63 for long names, using the platform
// helper.
std::string ShortName(const std::string& text) { return std::string(platform::CutToUtf16Units(text, 15)); }
std::string LongName(const std::string& text) { return std::string(platform::CutToUtf16Units(text, 63)); }

// Names come from the description and the target name from the server's name; `next_control`
// advances across the whole device so control IDs never repeat, e.g. the first sink gets 0 and 1
// and its first source 2 and 3.
MixerLine LineFrom(const ServerLine& l, uint32_t id, uint32_t type, uint32_t flags, uint32_t target,
                   uint32_t& next_control) {
  MixerLine line;
  line.id = id;
  line.component_type = type;
  line.name = LongName(l.description);
  line.short_name = ShortName(l.description);
  line.flags = flags;
  line.target_type = target;
  line.target_name = LongName(l.name);
  line.channels = l.channels;
  MixerControl volume;
  volume.id = next_control++;
  volume.type = kControlVolume;
  volume.short_name = "Volume";
  volume.name = "Volume";
  // The minimum stays 0; the maximum and the step count are both PA_VOLUME_NORM.
  volume.maximum = PA_VOLUME_NORM;
  volume.steps = PA_VOLUME_NORM;
  volume.value = static_cast<int32_t>(l.volume);
  MixerControl mute;
  mute.id = next_control++;
  mute.type = kControlMute;
  mute.short_name = "Mute";
  mute.name = "Mute";
  mute.maximum = 1;
  // Mute carries the uniform flag and a value of 0 or 1.
  mute.flags = kControlUniform;
  mute.value = l.muted ? 1 : 0;
  line.controls = {volume, mute};
  // Set to match the two controls built here, so the printed count and the listed blocks agree.
  line.control_count = 2;
  return line;
}

}  // namespace

std::vector<MixerDevice> ReadSoundServerMixers() {
  // The loop is declared before the context so that it outlives it, because the context runs on
  // the loop's API.
  std::unique_ptr<pa_mainloop, LoopDeleter> loop(pa_mainloop_new());
  if (!loop) return {};
  std::unique_ptr<pa_context, ContextDeleter> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Crashpost"));
  if (!context) return {};
  ServerState s;
  pa_context_set_state_callback(context.get(), OnContextState, &s);
  // NOAUTOSPAWN keeps the call from starting a server when none is running; a connect error yields
  // an empty list.
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
  if (!RunUntil(loop.get(), s, deadline, [&] { return s.ready; })) return {};
  // One server-info completion plus one end-of-list call for each of the two lists; callbacks run
  // only inside pa_mainloop_iterate, so setting this after issuing nothing is still in time.
  s.pending = 3;
  // The operations are released at once; completion is tracked only through `pending`.
  pa_operation_unref(pa_context_get_server_info(context.get(), OnServerInfo, &s));
  pa_operation_unref(pa_context_get_sink_info_list(context.get(), OnSinkInfo, &s));
  pa_operation_unref(pa_context_get_source_info_list(context.get(), OnSourceInfo, &s));
  // A failure or timeout discards anything already collected and returns an empty list.
  if (!RunUntil(loop.get(), s, deadline, [&] { return s.pending == 0; })) return {};

  MixerDevice device;
  device.name = LongName(s.server);
  uint32_t next_control = 0;
  // One destination per sink, with the sink's position as its line ID.
  for (size_t d = 0; d < s.sinks.size(); ++d) {
    const ServerLine& sink = s.sinks[d];
    MixerLine dst = LineFrom(sink, static_cast<uint32_t>(d), kDstSpeakers, sink.running ? kLineActive : 0,
                             kTargetWaveOut, next_control);
    uint32_t index = 0;
    auto add_source = [&](const ServerLine& src, uint32_t type) {
      // Packs the source's position plus one into the high 16 bits and the sink index into the low
      // bits, e.g. sink 2's third source gets (3 << 16) | 2 = 0x30002.
      const uint32_t id = ((index + 1) << 16) | static_cast<uint32_t>(d);
      dst.sources.push_back(
          LineFrom(src, id, type, kLineSource | (src.running ? kLineActive : 0), kTargetWaveIn, next_control));
      ++index;
    };
    // This sink's own monitor comes first, matched by name; the monitors of other sinks are left
    // out.
    for (const ServerLine& src : s.sources)
      if (src.monitor && src.name == sink.monitor_of) add_source(src, kSrcWaveOut);
    // Every non-monitor source is repeated under each sink.
    for (const ServerLine& src : s.sources)
      if (!src.monitor) add_source(src, src.microphone ? kSrcMicrophone : kSrcLine);
    device.destinations.push_back(std::move(dst));
  }
  // Always one device once the server answered, even if it reports no sinks.
  return {device};
}

}  // namespace crashpost
