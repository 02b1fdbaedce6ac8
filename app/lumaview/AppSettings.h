// The desktop program's process-wide settings: AppSettings (with the output settings the data
// store fills), how they are loaded from the registry and vcam.ini at start, the registry and
// ini names, the folders of the user's data, the excluded-camera test, the skin and the
// start-with-the-session entry.
//
// Where the data lives: dataDir is platform::AppDataFolder() + "/Lumaview/" (normally
// ~/.local/share/Lumaview/); vcam.ini, config.xml, data.db, works/ and Download/ are in it.
//
// Thread: everything here is used on the UI thread. The config.xml download (ConfigFile.h)
// never touches AppSettings from its own thread; it posts its parsed result to the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumaview {

// Names the program reads and writes.
inline constexpr const char* kRegistryKey = "Software\\OrvaneVCamera";
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Lumaview";
inline constexpr const char* kIniFileName = "vcam.ini";
inline constexpr const char* kDefaultVersion = "1.0.0.1";
// Keywords of other vendors' virtual cameras and the word "virtual", stored on first use.
inline constexpr const char* kDefaultExcluded = "lanmaoer;jiaosoft;jiaocap;maocap;guagua;virtual;9158;";
// Longest virtual camera name kept, in UTF-16 units (a buffer of 128 with its terminator).
inline constexpr std::size_t kVirtualCameraNameUnits = 127;
// Longest font name kept, in UTF-16 units.
inline constexpr std::size_t kFontNameUnits = 31;

struct LyricStyle {
  int show = 1;
  std::string fontName;
  int fontSize = 0;
  uint32_t clrText = 0;  // COLORREF 0x00BBGGRR
  uint32_t clrRoll = 0;
};

struct SubtitleStyle {
  int show = 0;
  std::string text;
  std::string fontName;
  int fontSize = 0;
  uint32_t clrText = 0;
  uint32_t clrBkgnd = 0;
  double yPos = 0.0;  // 0 top, 0.5 middle, 1 bottom
  int scrollStep = -3;
};

struct OutputSettings {
  std::string virtualCameraName;  // at most kVirtualCameraNameUnits UTF-16 units
  int outputWidth = 640;
  int outputHeight = 480;
  LyricStyle lyric;
  SubtitleStyle subtitle;
};

struct AppSettings {
  std::string version = kDefaultVersion;
  OutputSettings output;
  std::string programDir;  // ends with '/'
  std::string dataDir;     // ends with '/'; empty when the AppData folder cannot be used
  std::string updateInfo;  // text of config.xml's update element
  std::vector<std::string> excluded;
  int minimizeOnClose = 1;
  int hdOutput = 1;
  int defaultLocation = 1;
  int outputUpdated = 0;
  int skin = 1;  // 1 black skin pack, anything else blue
  int engineReady = 0;
  int playMode = 0;  // song page: 0 list loop, 1 single loop, 2 random

  std::string IniPath() const { return dataDir + kIniFileName; }
};

// The output size for the HD flag: 640 x 480 or 320 x 240.
void ApplyOutputSize(AppSettings& settings);

// Builds the settings from the defaults, the program's own path, the AppData folder (the data
// folder is created, one level), the registry and vcam.ini. Missing values give the defaults.
AppSettings LoadSettings();
// The same with the program folder given (tests; the program passes its own).
AppSettings LoadSettings(const std::string& programDir);

// 1 when `name` is the virtual camera's own name (exact, whole string) or contains one of the
// excluded keywords, compared without case; else 0. Empty keywords match nothing.
int IsExcludedCamera(const AppSettings& settings, std::string_view name);

// Splits a ';'-separated keyword text; runs of ';' and empty pieces give nothing.
std::vector<std::string> SplitKeywords(std::string_view text);

// Works folders: dataDir + "works/photos/" and dataDir + "works/medias/", created (works/
// first) when missing. The path is returned either way, with a trailing '/'.
std::string PhotosFolder(const AppSettings& settings);
std::string MediasFolder(const AppSettings& settings);
// Where downloaded songs go: dataDir + "Download/songs/" (created when missing).
std::string SongsFolder(const AppSettings& settings);
// A stored source: a full path stays as it is; a bare file name lies in `folder`.
std::string ResolveStoredPath(const std::string& folder, const std::string& src);

// Writes the registry value "Skin" and stores it in the settings. False when the registry
// cannot be written (the settings keep their old value then).
bool SetSkin(AppSettings& settings, int skin);

// Start with the session: on writes the Run value "Lumaview" with the program's full path,
// off deletes it. True when the registry now says what was asked.
bool SetStartWithSession(bool on, const std::string& programPath);
bool IsStartWithSession();

// What the settings dialog's OK stores in vcam.ini. The close button: key exit of section base
// "0" (hide into the notification area) or "1" (end the program); minimizeOnClose follows.
bool SaveCloseHidesWindow(AppSettings& settings, bool hides);
// A new output size for the next start: key HD of section Output "1" or "0" and key update
// "1". hdOutput of the running program stays as it is.
bool SaveOutputSizeForNextStart(const AppSettings& settings, bool hd);

// Step 9 of the data store's start: after an output size change was applied, records the size
// in the registry ("Width", "Height") and removes the key update of section Output. True when
// both were written.
bool CommitOutputSizeChange(const AppSettings& settings);

}  // namespace lumaview
