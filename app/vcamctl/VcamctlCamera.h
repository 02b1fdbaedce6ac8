// The camera in vcamctl: listing the cameras with their formats, choosing one as the main source,
// following it when it is unplugged and plugged in again, and the whitening presets.
#pragma once

#include <cstdio>
#include <string>

#include "engine/interfaces/ICore.h"
#include "engine/interfaces/ImageParams.h"

// Prints every camera (index, name, display name) and its formats (index, subtype, size) to
// `out`. False when the engine lists no camera.
bool ListCameras(ICore* core, std::FILE* out);

// The chosen camera as the main source. `choice` is a list index ("0") or a camera's name or
// display name; `format` a capability index or -1 for the camera's first format.
class CCameraFollower {
 public:
  CCameraFollower(ICore* core, std::string choice, int format) : m_core(core), m_choice(std::move(choice)), m_format(format) {}

  // Selects and starts the camera and makes it the main source. False with a message.
  bool Start(std::string& error);

  // Messages 4026 / 4027 of the engine: a removed chosen camera is stopped (the engine then
  // shows its default picture); when it comes back it is opened and started again.
  void OnCameraPlugged();
  void OnCameraUnplugged();

  bool Running() const { return m_running; }
  const std::string& DisplayName() const { return m_display; }

 private:
  // Finds the chosen camera in the current list; false when it is not there.
  bool Find(std::string& display, std::string& name);
  bool Open(std::string& error);

  ICore* m_core;
  std::string m_choice;
  int m_format;
  std::string m_display;  // the chosen camera's display name once found
  std::string m_name;     // its friendly name
  bool m_running = false;
};

// The whitening preset `preset` (1-based position or item name) of the program folder's
// Effect/skinwhitening/skinwhitening.xml. False with a message when the file or the preset is
// missing or the file cannot be read.
bool LoadWhiteningPreset(const std::string& program_folder, const std::string& preset, SkinWhiteningParam& param,
                         std::string& error);
// The same from the text of such a file (for tests).
bool ParseWhiteningPreset(std::string xml, const std::string& program_folder, const std::string& preset,
                          SkinWhiteningParam& param, std::string& error);

// The text after the first backslash of a device name: what a device's display name and the
// name in its hot-plug news have in common.
std::string DeviceKey(const std::string& name);
