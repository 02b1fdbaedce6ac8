// Patchling, the updater: brings the installed suite from its current version to a newer one.
//
// Started (by the version check) with five arguments: the current version, the target version,
// the local update manifest, the installation folder and the program to end before updating and
// start again afterwards. It lists the changes between the two versions; when the user starts
// the update it asks to close the programs that use the camera, ends the desktop program and,
// on a worker thread, downloads every selected file, checks its content against the digest the
// publisher's signed manifest lists, applies the file by its type and records each applied
// version in the registry value "version" of HKEY_CURRENT_USER\software\OrvaneVCamera. Closing
// afterwards starts the program again (not after an installer ran).
//
// Task types (UpdateManifest.h): xml a further manifest whose entries (selected by the same two
// versions) are appended to the queue; zip a package extracted into the installation folder
// (UpdateArchive.h); cab a program or script run directly (no shell, no arguments, working in
// the installation folder) and waited for, failing unless it exits with 0; normal a file copied
// into the installation folder under its own name; install a program or script started without
// waiting, after which the updater closes and does not restart the program.
//
// Rules that keep an installation whole:
//   - the manifest must carry the publisher's signature ("<manifest>.sig" beside it, detached
//     Ed25519, platform/base/signature.h), checked before anything in it is used, and must not
//     be older than the installed version (the same holds for the manifests it lists);
//   - every downloaded file must have the SHA-256 the signed manifest lists for it, so its
//     name, type, version, destination and content are all the publisher's; a file that
//     differs is deleted, never run, copied or extracted, and its task fails;
//   - files in the installation folder are replaced through a new file and a rename;
//   - the first failing task stops the update; closing the window while updating asks, then
//     stops between tasks (a running download is dropped, never a half-applied file);
//   - the registry version of an xml task is written only once every task it appended (and
//     theirs) succeeded, and no write lowers a version this run already wrote, so the value never
//     claims content that is missing or moves backwards;
//   - a manifest address is processed once per run and manifests nest at most
//     kMaxManifestDepth deep, so manifests that include each other end;
//   - downloads go to a new private temporary folder, removed at the end;
//   - nothing is ended before the installation folder has shown that it can be written;
//   - a downloaded file may not pass DownloadSettings::max_file_bytes, and a cab program may not
//     run longer than PatchlingSettings::cab_timeout_ms;
//   - programs are ended through the process utilities' matching: processes of this user whose
//     executable is the given full path (tools/procscan/Procscan.h).
//
// Debugger output (stderr): "hh:mm:ss   Info:<message>" lines for download, apply, content and
// registry failures, and "xml parser failed" when the manifest cannot be read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/contained_folder.h"
#include "platform/base/signature.h"
#include "tools/patchling/PatchlingView.h"
#include "tools/patchling/UpdateDownload.h"
#include "tools/patchling/UpdateManifest.h"
#include "tools/procscan/InUseList.h"

namespace patchling {

inline constexpr char kSuiteKey[] = "software\\OrvaneVCamera";
inline constexpr char kVersionValue[] = "version";
inline constexpr int kMaxManifestDepth = 8;
// The publisher's public key, in the program folder; the setting replaces it (tests).
inline constexpr char kPublisherKeyResource[] = "Resource/Patchling/publisher.pem";
inline constexpr char kPublisherKeySetting[] = "SUITE_UPDATE_PUBLISHER_KEY";
// A cab program that runs longer is ended and its task fails.
inline constexpr uint32_t kCabTimeoutMs = 10 * 60 * 1000;

struct PatchlingArgs {
  std::string current_version;
  std::string target_version;
  std::string manifest_path;
  std::string install_folder;  // ends with '/'
  std::string program_path;

  // Exactly five arguments (argc 6); nullopt otherwise.
  static std::optional<PatchlingArgs> FromArgv(int argc, const char* const* argv);
};

struct PatchlingSettings {
  DownloadSettings download;
  InUseListNames in_use;
  std::string publisher_key_path;
  int max_manifest_depth = kMaxManifestDepth;
  uint32_t progress_period_ms = 1000;  // the progress bar moves at most this often during a download
  uint32_t cab_timeout_ms = kCabTimeoutMs;

  // Defaults, with the publisher key from kPublisherKeySetting when set, else the program
  // folder's kPublisherKeyResource.
  static PatchlingSettings FromEnvironment();
};

enum class UpdateState { Listing, Updating, Finished };

class CPatchling {
 public:
  CPatchling(PatchlingArgs args, PatchlingSettings settings, IPatchlingView& view);
  ~CPatchling();  // Shutdown()
  CPatchling(const CPatchling&) = delete;
  CPatchling& operator=(const CPatchling&) = delete;

  // Start-up: makes the temporary folder, reads the manifest, selects the entries and shows the
  // changes. False when the temporary folder cannot be made (nothing can be downloaded then).
  bool Prepare();
  const std::vector<ManifestEntry>& Selected() const { return m_selected; }

  // The start button (user-interface thread). False when nothing started: not listing any more,
  // the manifest was refused (unsigned, not the publisher's, older than the installed version,
  // unreadable), the installation folder cannot be written (checked first, so no program is
  // ended for an update that cannot happen; the status says so), or the user would not close
  // the programs that use the camera.
  bool Start();

  // A close button (user-interface thread): true when the window may close. While updating the
  // user is asked first; on Yes the worker stops after the task at hand.
  bool ConfirmClose();

  // The end (after the window closed): waits for the worker, removes the temporary folder and
  // starts the program again when an update was started and no installer ran. Idempotent.
  void Shutdown();

  UpdateState State() const;
  // True once the update finished with every task done.
  bool Succeeded() const;
  // True when an update was started and did not finish with every task done, or could not start
  // because the installation folder cannot be written: the program's exit status says so.
  bool Failed() const;
  // Waits up to `timeout_ms` for the update to finish; true when it did.
  bool WaitFinished(uint32_t timeout_ms);
  const std::string& TempFolder() const { return m_temp_folder; }

 private:
  struct Task {
    ManifestEntry entry;
    std::string local_path;
    int parent = -1;   // the xml task that appended it
    int depth = 0;     // manifests above it
    int pending = 0;   // xml: appended tasks that have not succeeded yet
  };

  void AppendTasks(const std::vector<ManifestEntry>& entries, int parent, int depth);
  void WorkerMain();
  bool RunTask(std::size_t index);
  bool Download(const Task& task);
  bool VerifyContent(const Task& task);
  // False (reported) when the manifest could not be read or was published for a version below
  // the installed one.
  bool AcceptManifest(const ManifestResult& manifest);
  bool Apply(std::size_t index);
  bool ApplyManifest(std::size_t index);
  bool ApplyArchive(const Task& task);
  bool ApplyNormal(const Task& task);
  bool RunProgram(const Task& task);
  bool StartInstaller(const Task& task);
  void Completed(std::size_t index);
  void WriteVersion(const Task& task);
  void Finish(bool ok);

  const PatchlingArgs m_args;
  const PatchlingSettings m_settings;
  IPatchlingView& m_view;
  UpdateVersion m_current, m_target;
  platform::SignatureKey m_publisher_key;
  std::string m_temp_folder;
  std::vector<ManifestEntry> m_selected;
  bool m_manifest_accepted = false;  // set by Prepare

  // Filled by Prepare, then owned by the worker thread once Start ran.
  std::vector<Task> m_tasks;
  std::set<std::string> m_seen_manifests;
  std::optional<UpdateVersion> m_highest_written;

  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_restart{false};
  std::atomic<bool> m_installer_started{false};
  bool m_started = false;  // user-interface thread only
  bool m_refused = false;  // user-interface thread only: the manifest or the folder refused the update
  bool m_shut_down = false;
  std::thread m_worker;

  mutable std::mutex m_lock;
  std::condition_variable m_finished_cv;
  UpdateState m_state = UpdateState::Listing;  // guarded by m_lock
  bool m_succeeded = false;                    // guarded by m_lock
};

// "hh:mm:ss   Info:<message>\n" to the debugger output.
void DebugInfo(const std::string& message);

}  // namespace patchling
