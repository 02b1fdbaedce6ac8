/*
 * Finds cameras through the engine's device enumeration, prints them with their formats, and keeps
 * one chosen camera running as the engine's main source while it is unplugged and plugged in
 * again. CCameraFollower::Start resolves the choice with Find, opens the device with Open, then
 * switches the main source. The plug handlers compare the device the engine reports with the
 * chosen one by DeviceKey and either stop or reopen it, with m_running deciding which handler
 * acts. Whitening presets come from the program folder's XML file and are chosen by 1-based
 * position or by name.
 */
#include "app/vcamctl/VcamctlCamera.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Common/WhiteningPresets.h"
#include "engine/interfaces/DeviceList.h"
#include "platform/base/paths.h"

namespace {

// name is the entry's friendly name, and display is the entry's path, the string
// CameraSelectDevice takes.
struct Camera {
  std::string name, display;
};

std::vector<Camera> Cameras(ICore* core) {
  std::vector<Camera> out;
  DeviceList list{};
  // Only a result of 1 counts as success. Null texts become empty strings, and the list is freed
  // after its strings are copied, whatever the result.
  if (core->CameraEnumDevices(&list, nullptr, nullptr, ';') == 1)
    for (int i = 0; i < list.count; ++i)
      out.push_back({list.entries[i].name.text ? list.entries[i].name.text : "",
                     list.entries[i].path.text ? list.entries[i].path.text : ""});
  FreeDeviceList(list);
  return out;
}

bool IsIndex(const std::string& text, int& index) {
  // At most four digits, so atoi cannot overflow. Any sign, space or letter makes the text a name
  // instead.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  index = std::atoi(text.c_str());
  return true;
}

}  // namespace

std::string DeviceKey(const std::string& name) {
  const std::size_t slash = name.find('\\');
  // A name with no backslash is returned whole. Otherwise the key starts at the backslash itself,
  // so x\y and z\y share the key \y.
  return slash == std::string::npos ? name : name.substr(slash);
}

bool ListCameras(ICore* core, std::FILE* out) {
  const std::vector<Camera> cameras = Cameras(core);
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    std::fprintf(out, "%zu: %s\n   %s\n", i, cameras[i].name.c_str(), cameras[i].display.c_str());
    FormatList formats{};
    // Formats can only be read from a selected camera, so listing leaves the last camera selected
    // in the engine.
    if (core->CameraSelectDevice(cameras[i].display.c_str()) == 1 && core->CameraGetFormats(&formats) == 1) {
      for (int f = 0; f < formats.count; ++f)
        std::fprintf(out, "   format %d: %s %dx%d\n", formats.entries[f].index, formats.entries[f].subtype,
                     formats.entries[f].width, formats.entries[f].height);
    } else {
      std::fprintf(out, "   (formats cannot be read)\n");
    }
    FreeFormatList(formats);
  }
  return !cameras.empty();
}

bool CCameraFollower::Find(std::string& display, std::string& name) {
  const std::vector<Camera> cameras = Cameras(m_core);
  int index = -1;
  // A number is always taken as a list position, never as a name. With two cameras, "2" fails even
  // if a camera is named "2".
  if (IsIndex(m_choice, index)) {
    if (index >= static_cast<int>(cameras.size())) return false;
    display = cameras[static_cast<std::size_t>(index)].display;
    name = cameras[static_cast<std::size_t>(index)].name;
    return true;
  }
  for (const Camera& c : cameras)
    if (c.name == m_choice || c.display == m_choice) {
      display = c.display;
      name = c.name;
      return true;
    }
  return false;
}

bool CCameraFollower::Open(std::string& error) {
  if (m_core->CameraSelectDevice(m_display.c_str()) != 1) {
    error = "the engine cannot open the camera " + m_name;
    return false;
  }
  FormatList formats{};
  const bool listed = m_core->CameraGetFormats(&formats) == 1;
  // A negative format needs no check; any other format must appear among the listed indices. The
  // list is freed before any return, so every path releases it.
  bool known = m_format < 0;
  for (int i = 0; listed && i < formats.count; ++i) known = known || formats.entries[i].index == m_format;
  FreeFormatList(formats);
  if (!listed || !known) {
    error = listed ? "the camera " + m_name + " has no format " + std::to_string(m_format)
                   : "the formats of the camera " + m_name + " cannot be read";
    return false;
  }
  // With format -1, CameraSetFormat is skipped and the camera keeps its current format.
  if (m_format >= 0 && m_core->CameraSetFormat(m_format) != 1) {
    error = "the camera " + m_name + " refused format " + std::to_string(m_format);
    return false;
  }
  if (m_core->CameraStart() != 1) {
    error = "the camera " + m_name + " did not start";
    return false;
  }
  m_running = true;
  return true;
}

bool CCameraFollower::Start(std::string& error) {
  if (!Find(m_display, m_name)) {
    error = "no camera " + m_choice + " (vcamctl --list-cameras lists them)";
    return false;
  }
  if (!Open(error)) return false;
  // The camera must be started before it becomes the main source. If the engine refuses the
  // source, the camera stays started and m_running stays true.
  if (!m_core->SetMainSource(CORE_SOURCE_CAMERA)) {
    error = "the engine refused the camera as its source";
    return false;
  }
  return true;
}

void CCameraFollower::OnCameraUnplugged() {
  if (!m_running) return;
  CountedString removed{};
  m_core->CameraGetUnpluggedDevice(&removed);
  // The news names the device differently from the display name, so both are reduced with
  // DeviceKey. An empty key never matches.
  const std::string key = removed.text ? DeviceKey(removed.text) : "";
  FreeCountedString(removed);
  if (key.empty() || key != DeviceKey(m_display)) return;
  // Without a camera frame the engine shows its default picture.
  m_core->CameraStop();
  m_running = false;
  std::printf("vcamctl: the camera %s was unplugged\n", m_name.c_str());
  std::fflush(stdout);
}

void CCameraFollower::OnCameraPlugged() {
  // This acts only after an unplug stopped a camera that Start had found. A failed reopen leaves
  // m_running false, so the next plug news tries again.
  if (m_running || m_display.empty()) return;
  CountedString plugged{};
  m_core->CameraGetPluggedDevice(&plugged);
  const std::string key = plugged.text ? DeviceKey(plugged.text) : "";
  FreeCountedString(plugged);
  if (key.empty() || key != DeviceKey(m_display)) return;
  std::string error;
  if (Open(error)) {
    std::printf("vcamctl: the camera %s is back\n", m_name.c_str());
  } else {
    std::printf("vcamctl: %s\n", error.c_str());
  }
  std::fflush(stdout);
}

bool ParseWhiteningPreset(std::string xml, const std::string& program_folder, const std::string& preset,
                          SkinWhiteningParam& param, std::string& error) {
  std::vector<WhiteningPreset> presets;
  // program_folder is joined without a separator, so it must end with one.
  if (!ParseWhiteningPresets(std::move(xml), program_folder + "Effect/mask", presets, error)) return false;
  int wanted = -1;
  // The result is ignored. A non-numeric preset keeps wanted at -1 and can match only by name, and
  // "0" matches no position, because positions start at 1.
  IsIndex(preset, wanted);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The first preset matching by position or name wins. If it carries a parse error, the call
    // fails instead of trying later presets.
    if (static_cast<int>(i) + 1 != wanted && presets[i].name != preset) continue;
    if (!presets[i].error.empty()) {
      error = presets[i].error;
      return false;
    }
    param = presets[i].param;
    return true;
  }
  error = "no whitening preset " + preset;
  return false;
}

bool LoadWhiteningPreset(const std::string& program_folder, const std::string& preset, SkinWhiteningParam& param,
                         std::string& error) {
  std::string text;
  const std::string file = program_folder + "Effect/skinwhitening/skinwhitening.xml";
  if (!platform::ReadFileBytes(file, text)) {
    error = "cannot read " + file;
    return false;
  }
  return ParseWhiteningPreset(std::move(text), program_folder, preset, param, error);
}
