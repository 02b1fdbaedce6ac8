// config.xml: the configuration file fetched from the configuration web service at start, which
// can add excluded camera keywords and carries the update text for the version check.
//
//   <config>
//     <exclude>keyword;keyword;...</exclude>   runs of ';' and empty pieces are skipped
//     <update>text for the version check</update>
//   </config>
//
// The download runs on the download library's thread; its completion only parses the file and
// posts a message to the UI thread's window, which takes the parsed result (TakeResult) and
// applies it to AppSettings there (ApplyConfig). The download knows nothing of AppSettings, so
// it may finish after the settings are gone. A file that is missing, unreadable, too large, not
// XML, too deeply nested or without a config root changes nothing.
//
// The service address is the setting SUITE_CONFIG_SERVICE, else the registry value
// "ConfigService" of HKCU\Software\OrvaneVCamera; without one nothing is fetched.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lumaview/AppSettings.h"
#include "platform/base/types.h"
#include "platform/win/window.h"

namespace lumaview {

inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;
inline constexpr std::size_t kMaxConfigKeywords = 32;
inline constexpr std::size_t kMaxKeywordBytes = 64;
inline constexpr int kMaxConfigDepth = 32;
inline constexpr const char* kConfigPath = "/config/main.xml";

struct ConfigXml {
  std::vector<std::string> excluded;
  bool hasUpdate = false;
  std::string updateInfo;
};

// Parses config.xml. Keywords beyond kMaxConfigKeywords and keywords longer than
// kMaxKeywordBytes are dropped (a cut keyword would match other cameras). False, with *error
// saying why, when the text is not a usable config document.
bool ParseConfigXml(std::string_view text, ConfigXml& out, std::string* error);
bool ReadConfigXml(const std::string& path, ConfigXml& out, std::string* error);

// Appends the new keywords (one already listed, compared without case, is not added twice)
// and takes the update text when the file had one. UI thread.
void ApplyConfig(AppSettings& settings, const ConfigXml& config);

// The configuration web service's address; empty when none is set.
std::string ConfigServiceAddress();

// Loads "Verscout.dll" by its plain name (else from programDir) and calls CheckNewestVersion (updateInfo, program path,
// programDir). False when updateInfo is empty or the library or export is missing. The library
// stays loaded.
bool RunVersionCheck(const AppSettings& settings, const std::string& programPath);

class CConfigDownload;

// The UI thread's handling of the download's message: takes the parsed result, applies it and,
// when there is an update text, runs the version check. False when there was no result.
bool OnConfigDownloaded(AppSettings& settings, CConfigDownload& download, const std::string& programPath);

class CConfigDownload {
 public:
  CConfigDownload();
  ~CConfigDownload();  // cancels a running download
  CConfigDownload(const CConfigDownload&) = delete;
  CConfigDownload& operator=(const CConfigDownload&) = delete;

  // Starts fetching service + "/config/main.xml" into dataDir + "config.xml"; when the file is
  // complete and parsed, posts `message` (wParam 0, lParam 0) to `hwnd`. False when it cannot
  // start (no address, no data folder, the library refused).
  bool Start(const std::string& service, const std::string& dataDir, platform::HWND hwnd, platform::UINT message);
  // The parsed result once it arrived (each result is handed out once). UI thread.
  std::optional<ConfigXml> TakeResult();
  // Stops the download; no message is posted after it returns.
  void Cancel();

  struct State;

 private:
  std::shared_ptr<State> m_state;
  void* m_context = nullptr;  // what the download library hands back; see ConfigFile.cpp
  int m_task = 0;
};

}  // namespace lumaview
