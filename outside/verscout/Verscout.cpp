// Decides from an update text whether a version newer than the installed one exists. If so, it
// downloads the manifest and its signature into a fresh private folder and starts the updater once
// both have arrived. CheckNewestVersion parses the text, reads the installed version from the
// registry and compares both as numbers. It then hands one heap-allocated Check to two download
// tasks that share it. Each task's OnDownload callback decrements the shared counter, and only the
// callback that brings it to zero acts on the result and deletes the Check. Defining
// VERSCOUT_BUILD before the header gives the exported function default visibility.
#define VERSCOUT_BUILD 1
#include "outside/verscout/Verscout.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outside/fetchery/Fetchery.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"

namespace {

constexpr const char* kSuiteKey = "Software\\OrvaneVCamera";
constexpr const char* kDefaultVersion = "1.0.0.1";
constexpr const char* kUpdaterName = "Patchling";

// Strips spaces, tabs, CR and LF from both ends; an all-blank view comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct UpdateText {
  std::string version;
  std::string manifest;
};

UpdateText ParseUpdateText(std::string_view text) {
  UpdateText out;
  while (!text.empty()) {
    std::size_t end = text.find(';');
    std::string_view pair = text.substr(0, end);
    // The last piece has no ';' after it, so the loop ends once that piece is taken.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(pair.substr(0, eq));
    std::string_view value = Trim(pair.substr(eq + 1));
    if (key == "version") out.version = value;
    if (key == "manifest") out.manifest = value;
  }
  return out;
}

// a.b.c.d as one number; -1 for a text that is not four numbers.
int64_t VersionNumber(std::string_view text) {
  int64_t parts[4] = {};
  int count = 0;
  while (count < 4) {
    std::size_t end = text.find('.');
    std::string_view piece = text.substr(0, end);
    // An empty piece, a piece over six digits or a non-digit gives -1; fewer than four pieces
    // gives 0 below.
    if (piece.empty() || piece.size() > 6) return -1;
    int64_t v = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    parts[count++] = v;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (count < 4) return 0;
  return parts[0] * 1000000 + parts[1] * 10000 + parts[2] * 100 + parts[3];
}

// A missing key, a failed read or an empty value all give kDefaultVersion.
std::string InstalledVersion() {
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kSuiteKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return kDefaultVersion;
  std::string version;
  bool ok = platform::RegQueryStringValue(key, "version", &version) == platform::ERROR_SUCCESS;
  platform::RegCloseKey(key);
  return ok && !version.empty() ? version : kDefaultVersion;
}

// One running check: the manifest and its signature download side by side; the callback of
// whichever ends last starts the updater (when both arrived) and frees the check.
struct Check {
  std::string installed;
  std::string newest;
  // The private temporary folder; it is left for the updater when both downloads succeed and
  // removed when either fails.
  std::string folder;
  std::string manifestPath;
  std::string programPath;
  std::string programDir;
  // Counts the downloads still running; the callback that takes it to zero owns the cleanup.
  std::atomic<int> downloads{2};
  // Set by any failed download and read only by that last callback.
  std::atomic<bool> failed{false};
};

void OnDownload(int status, int, int64_t, int64_t, void* context) {
  // Progress reports are ignored; only the two end states count toward the shared counter.
  if (status != FETCHERY_COMPLETE && status != FETCHERY_FAILED) return;
  Check* check = static_cast<Check*>(context);
  if (status == FETCHERY_FAILED) check->failed = true;
  // The atomic decrement lets exactly one of the two callbacks get past here, so the updater
  // starts at most once and the Check is deleted once.
  if (--check->downloads > 0) return;
  if (!check->failed) {
    // The updater is not waited for; its arguments are installed version, newest version, manifest
    // path, program folder and program path.
    platform::StartProcess(check->programDir + kUpdaterName,
                           {check->installed, check->newest, check->manifestPath, check->programDir,
                            check->programPath});
  } else {
    std::error_code ec;
    std::filesystem::remove_all(check->folder, ec);
  }
  delete check;
}

}  // namespace

VERSCOUT_API int CheckNewestVersion(const char* updateText, const char* programPath, const char* programDir) {
  // Any null argument returns 0 before anything is read.
  if (!updateText || !programPath || !programDir) return 0;
  UpdateText update = ParseUpdateText(updateText);
  if (update.manifest.empty()) return 0;
  const std::string installed = InstalledVersion();
  const int64_t newest = VersionNumber(update.version);
  // newest <= 0 rejects a version with fewer than four pieces (0) or a malformed one (-1); an
  // equal or older version also returns 0 before anything is downloaded.
  if (newest <= 0 || newest <= VersionNumber(installed)) return 0;

  auto* check = new Check;
  check->installed = installed;
  check->newest = update.version;
  check->programPath = programPath;
  check->programDir = programDir;
  // Ensures a trailing '/', so an empty folder becomes "/" and the updater's path is programDir
  // followed by kUpdaterName.
  if (check->programDir.empty() || check->programDir.back() != '/') check->programDir += '/';
  check->folder = platform::CreatePrivateTempFolder("verscout-");
  if (check->folder.empty()) {
    delete check;
    return 0;
  }
  check->manifestPath = check->folder + "/manifest.xml";
  // The updater trusts the manifest only with the publisher's signature beside it.
  const std::string signature = update.manifest + ".sig";
  const std::string signaturePath = check->manifestPath + ".sig";
  // Once queued, the task reaches the Check through its callback. When the task is refused nothing
  // else holds the Check, so the still-empty folder is removed and the Check freed here.
  if (FetcheryAddDlTask(update.manifest.c_str(), check->manifestPath.c_str(), 0, check, OnDownload, 0) == 0) {
    std::error_code ec;
    std::filesystem::remove(check->folder, ec);
    delete check;
    return 0;
  }
  if (FetcheryAddDlTask(signature.c_str(), signaturePath.c_str(), 0, check, OnDownload, 0) == 0) {
    // The manifest's task still ends and frees the check, starting nothing.
    check->failed = true;
    // Counts the signature as an ended, failed download, taking the counter from two to one.
    OnDownload(FETCHERY_FAILED, 0, 0, 0, check);
  }
  // 1 means both downloads were queued, not that the updater will run.
  return 1;
}
