#include "tools/relabel/Relabel.h"

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

struct Root {
  platform::HKEY key;
  const char* prefix;
};

// One key opened for writing, closed when the object goes.
class CWritableKey {
 public:
  CWritableKey(platform::HKEY root, const std::string& path) {
    if (platform::RegOpenKeyEx(root, path.c_str(), 0, platform::KEY_SET_VALUE, &m_key) != platform::ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~CWritableKey() {
    if (m_key) platform::RegCloseKey(m_key);
  }
  CWritableKey(const CWritableKey&) = delete;
  CWritableKey& operator=(const CWritableKey&) = delete;
  bool IsOpen() const { return m_key != nullptr; }
  // The value as text of the name's length plus its terminator.
  bool SetText(const char* value_name, const std::string& text) {
    return platform::RegSetValueEx(m_key, value_name, 0, platform::REG_SZ,
                                   reinterpret_cast<const platform::BYTE*>(text.c_str()),
                                   static_cast<platform::DWORD>(text.size() + 1)) == platform::ERROR_SUCCESS;
  }

 private:
  platform::HKEY m_key = nullptr;
};

struct Place {
  std::string key;         // below the root's prefix
  const char* value_name;  // nullptr: the key's default value
};

// Under the root's prefix: the filter category's instance, the video input category's instance,
// the class itself.
const Place kPlaces[] = {
    {std::string(kFilterCategory) + "\\Instance\\" + kVirtualCameraClsid, "FriendlyName"},
    {std::string(kVideoInputCategory) + "\\Instance\\" + kVirtualCameraInstance, "FriendlyName"},
    {kVirtualCameraClsid, nullptr},
};

// Quoted for a POSIX shell: the name as one word, whatever it holds.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int RenameVirtualCamera(const std::string& name) {
  if (!platform::RegHiveWritable(platform::HKEY_LOCAL_MACHINE)) return kRelabelFailed;
  const Root roots[] = {{platform::HKEY_CLASSES_ROOT, "CLSID\\"},
                        {platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\"}};
  int result = kRelabelDone;
  for (const Root& root : roots) {
    for (const Place& place : kPlaces) {
      CWritableKey key(root.key, root.prefix + place.key);
      if (!key.IsOpen()) return kRelabelFailed;
      if (!key.SetText(place.value_name, name)) result = kRelabelFailed;
    }
  }
  return result;
}

std::string LoopbackLabelHint(const std::string& name) {
  return platform::Format(
      "On Linux the camera is a v4l2loopback device, whose name is fixed when the module is loaded.\n"
      "To show it as this name, load the module again (no program may be using the camera):\n"
      "  sudo modprobe -r v4l2loopback\n"
      "  sudo modprobe v4l2loopback exclusive_caps=1 card_label=%s\n"
      "or keep it in /etc/modprobe.d/v4l2loopback.conf:\n"
      "  options v4l2loopback exclusive_caps=1 card_label=\"%s\"\n",
      ShellQuoted(name).c_str(), name.c_str());
}
