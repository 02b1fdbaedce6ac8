/*
 * Gathers what the platform crash handler needs: the data folder, the upload address, the version
 * and the reporter's path. They come from the environment, the user's registry key and the
 * platform's path helpers. Install hands them all to platform::InstallCrashHandler. Each getter
 * reads its sources afresh on every call, so calling Install again picks up values that have
 * changed since.
 */
#include "app/crashhandler/CrashHandler.h"

#include <cstdlib>

#include "app/crashhandler/CrashFiles.h"
#include "platform/base/crash.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace crashhandler {
namespace {

constexpr size_t kMaxVersionChars = 259;

// Returns an empty string when the key cannot be opened or the value cannot be read, so callers
// treat a missing value and an empty one alike.
std::string UserValue(const char* name) {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kSuiteKey, 0, platform::KEY_QUERY_VALUE, &key) !=
      platform::ERROR_SUCCESS)
    return {};
  std::string text;
  if (platform::RegQueryStringValue(key, name, &text) != platform::ERROR_SUCCESS) text.clear();
  platform::RegCloseKey(key);
  return text;
}

}  // namespace

std::string DataFolder() { return platform::ProgramDataFolder(); }

std::string UploadUrl() {
  const char* env = std::getenv("SUITE_CRASH_URL");
  if (env && *env) return env;
  std::string stored = UserValue(kUploadUrlValue);
  return stored.empty() ? kDefaultUploadUrl : stored;
}

std::string ProgramVersion() {
  std::string version = UserValue(kVersionValue);
  if (version.empty()) return kDefaultVersion;
  // Longer values are cut from the end: a 300-character value keeps its first 259 characters.
  if (version.size() > kMaxVersionChars) version.resize(kMaxVersionChars);
  return version;
}

std::string ReporterPath() { return platform::ProgramFolder() + crashfiles::kReporterFileName; }

bool Install() {
  platform::CrashHandlerSettings settings;
  const std::string data = DataFolder();
  settings.dump_folder = platform::JoinPath(data, crashfiles::kDumpFolder);
  settings.reporter_program = ReporterPath();
  // The reporter receives these in this order: upload address, data folder, version.
  settings.reporter_args = {UploadUrl(), data, ProgramVersion()};
  return platform::InstallCrashHandler(settings);
}

void Uninstall() { platform::UninstallCrashHandler(); }

}  // namespace crashhandler
