/*
 * Loads the program's settings at start and writes single settings back to the registry or
 * vcam.ini. LoadSettings sets programDir and dataDir before any ini read, because IniPath() is
 * built from dataDir. After that it reads the skin from the registry, the flags from vcam.ini and
 * the version from the registry. The output size is derived from the HD flag. The small helpers
 * wrap the open, query, write and close steps, so each public function is one registry or profile
 * call.
 */
#include "app/lumaview/AppSettings.h"

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/registry/profile.h"
#include "platform/registry/registry.h"

namespace lumaview {
namespace {

std::string WithSlash(std::string folder) {
  // An empty folder becomes "/", not an empty string.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Reads a value of the suite's key; false when the key or the value is missing or of
// another type.
bool ReadDword(const char* name, uint32_t* value) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kRegistryKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return false;
  platform::DWORD v = 0;
  bool ok = platform::RegQueryDwordValue(key, name, &v) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  // *value is left untouched unless the query succeeded, so the caller's default stays.
  if (ok) *value = v;
  return ok;
}

bool ReadVersion(std::string* version) {
  platform::DWORD type = 0;
  char buffer[260] = {};
  platform::DWORD size = sizeof buffer;
  if (platform::RegGetValue(platform::HKEY_CURRENT_USER, kRegistryKey, "version", platform::RRF_RT_REG_SZ, &type,
                            buffer, &size) != platform::ERROR_SUCCESS)
    return false;
  // Forcing the last byte to zero ends the string even when the value filled the buffer without a
  // terminator.
  buffer[sizeof buffer - 1] = 0;
  *version = buffer;
  return true;
}

// Opens or creates sub_key under HKEY_CURRENT_USER for writing, runs write on it and closes it.
// False when the key cannot be made, else what write returned. It is used for kRunKey too.
template <class Write>
bool WithSuiteKey(const char* sub_key, Write write) {
  platform::HKEY key = nullptr;
  if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, sub_key, 0, nullptr, platform::REG_OPTION_NON_VOLATILE,
                               platform::KEY_WRITE, nullptr, &key, nullptr) != platform::ERROR_SUCCESS)
    return false;
  bool ok = write(key);
  platform::RegCloseKey(key);
  return ok;
}

int IniInt(const AppSettings& s, const char* section, const char* key, int fallback) {
  // With an empty dataDir the ini path is the bare "vcam.ini".
  return static_cast<int>(platform::GetPrivateProfileInt(section, key, fallback, s.IniPath().c_str()));
}

// Both levels are created, parent first, only when the leaf folder is missing. The creation
// results are not checked, so the path comes back even if it could not be made. For example, "/d/"
// with "works/" and "photos/" gives "/d/works/photos/".
std::string EnsureFolder(const std::string& dataDir, const char* parent, const char* leaf) {
  std::string parentPath = dataDir + parent;
  std::string path = parentPath + leaf;
  if (!platform::DirectoryExists(path)) {
    platform::CreateDirectories(parentPath);
    platform::CreateDirectories(path);
  }
  return path;
}

}  // namespace

void ApplyOutputSize(AppSettings& settings) {
  // Any nonzero hdOutput counts as HD.
  settings.output.outputWidth = settings.hdOutput ? 640 : 320;
  settings.output.outputHeight = settings.hdOutput ? 480 : 240;
}

AppSettings LoadSettings() { return LoadSettings(platform::ProgramFolder()); }

AppSettings LoadSettings(const std::string& programDir) {
  AppSettings s;
  s.programDir = WithSlash(programDir);

  std::string appData = platform::AppDataFolder();
  if (!appData.empty()) {
    s.dataDir = platform::JoinPath(appData, "Lumaview") + "/";
    // One level, as the folder above is the user's own; when it cannot be made the files
    // below simply fail to open and the defaults apply.
    platform::CreateDirectories(s.dataDir);
  }

  uint32_t skin = 0;
  // A missing value leaves the default skin 1.
  if (ReadDword("Skin", &skin)) s.skin = static_cast<int>(skin);

  // The ini stores the opposite sense: exit 0, also the default, means minimize on close. So a
  // missing key gives minimizeOnClose 1, and any other value gives 0.
  s.minimizeOnClose = IniInt(s, "base", "exit", 0) == 0 ? 1 : 0;
  // Nonzero values are folded to 1, so these flags hold only 0 or 1.
  s.defaultLocation = IniInt(s, "base", "defloc", 1) != 0 ? 1 : 0;
  s.hdOutput = IniInt(s, "Output", "HD", 1) != 0 ? 1 : 0;
  // The size follows the flag just read; for example, HD=0 in vcam.ini gives 320 x 240.
  ApplyOutputSize(s);
  // Kept raw. SaveOutputSizeForNextStart writes it as 1, and CommitOutputSizeChange removes it.
  s.outputUpdated = IniInt(s, "Output", "update", 0);

  if (!ReadVersion(&s.version)) s.version = kDefaultVersion;
  return s;
}

int IsExcludedCamera(const AppSettings& settings, std::string_view name) {
  // An empty virtual camera name is skipped, so it never matches an empty device name.
  if (!settings.output.virtualCameraName.empty() && name == settings.output.virtualCameraName) return 1;
  // Both sides are lowered, each keyword on every call, so "Virtual Cam" matches "VIRTUAL".
  const std::string lowered = platform::ToLowerAscii(name);
  for (const std::string& keyword : settings.excluded) {
    if (keyword.empty()) continue;
    if (lowered.find(platform::ToLowerAscii(keyword)) != std::string::npos) return 1;
  }
  return 0;
}

std::vector<std::string> SplitKeywords(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Looping while start <= size takes the piece after the last ';'. For example, "a;;b;" gives "a"
  // and "b". At start 5 the search finds nothing, end equals start, nothing is added, and start 6
  // ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string PhotosFolder(const AppSettings& settings) {
  return EnsureFolder(settings.dataDir, "works/", "photos/");
}

std::string MediasFolder(const AppSettings& settings) {
  return EnsureFolder(settings.dataDir, "works/", "medias/");
}

std::string SongsFolder(const AppSettings& settings) {
  return EnsureFolder(settings.dataDir, "Download/", "songs/");
}

std::string ResolveStoredPath(const std::string& folder, const std::string& src) {
  // A leading '/' marks a full path. An empty src gives folder itself.
  if (!src.empty() && src.front() == '/') return src;
  return folder + src;
}

bool SetSkin(AppSettings& settings, int skin) {
  bool ok = WithSuiteKey(kRegistryKey, [&](platform::HKEY key) {
    return platform::RegSetDwordValue(key, "Skin", static_cast<platform::DWORD>(skin)) == platform::ERROR_SUCCESS;
  });
  // The settings change only after the registry write succeeded.
  if (ok) settings.skin = skin;
  return ok;
}

bool SetStartWithSession(bool on, const std::string& programPath) {
  return WithSuiteKey(kRunKey, [&](platform::HKEY key) {
    if (on) return platform::RegSetStringValue(key, kRunValueName, programPath) == platform::ERROR_SUCCESS;
    platform::LONG rc = platform::RegDeleteValue(key, kRunValueName);
    // A value that was already absent counts as success, since the entry is then gone as asked.
    return rc == platform::ERROR_SUCCESS || rc == platform::ERROR_FILE_NOT_FOUND;
  });
}

bool IsStartWithSession() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kRunKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return false;
  std::string path;
  // Only presence is tested; the stored path is not compared with programPath.
  bool exists = platform::RegQueryStringValue(key, kRunValueName, &path) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return exists;
}

bool SaveCloseHidesWindow(AppSettings& settings, bool hides) {
  // hides writes "0", matching how LoadSettings reads exit 0 as minimize on close.
  if (!platform::WritePrivateProfileString("base", "exit", hides ? "0" : "1", settings.IniPath().c_str())) return false;
  settings.minimizeOnClose = hides ? 1 : 0;
  return true;
}

bool SaveOutputSizeForNextStart(const AppSettings& settings, bool hd) {
  const std::string ini = settings.IniPath();
  // && skips the update key when the HD write failed, so update is never set without HD.
  return platform::WritePrivateProfileString("Output", "HD", hd ? "1" : "0", ini.c_str()) &&
         platform::WritePrivateProfileString("Output", "update", "1", ini.c_str());
}

bool CommitOutputSizeChange(const AppSettings& settings) {
  bool written = WithSuiteKey(kRegistryKey, [&](platform::HKEY key) {
    return platform::RegSetDwordValue(key, "Width", static_cast<platform::DWORD>(settings.output.outputWidth)) ==
               platform::ERROR_SUCCESS &&
           platform::RegSetDwordValue(key, "Height", static_cast<platform::DWORD>(settings.output.outputHeight)) ==
               platform::ERROR_SUCCESS;
  });
  // A null value deletes the key. It is computed even when the registry write failed, so the ini
  // key is cleared either way.
  bool removed = platform::WritePrivateProfileString("Output", "update", nullptr, settings.IniPath().c_str());
  return written && removed;
}

}  // namespace lumaview
