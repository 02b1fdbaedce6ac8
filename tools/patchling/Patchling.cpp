/*
 * Drives an update from a signed manifest into the installation folder. Prepare checks the
 * manifest and queues its selected entries as tasks; Start checks the folder, ends programs and
 * launches the worker; Shutdown joins it, removes the temporary folder and may restart the
 * program. The worker runs tasks in queue order: each is downloaded, hashed against its entry and
 * applied by type, and the first failure or a cancel ends the loop. Xml tasks append their entries
 * to the same vector and count them in pending. Completed walks up the parents, so a manifest's
 * version is recorded only after all its descendants succeeded.
 */
#include "tools/patchling/Patchling.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Common/LogWriter.h"
#include "platform/base/environment.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/signature.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/registry/registry.h"
#include "tools/patchling/UpdateArchive.h"
#include "tools/procscan/Procscan.h"

namespace patchling {
namespace {

// Size of each write when a normal file is copied into its replacement.
constexpr std::size_t kCopyChunkBytes = 64 * 1024;

bool IsExecutableContent(std::string_view head) {
  // An ELF header or a "#!" line at the very start; substr clamps, so shorter content simply fails
  // both comparisons.
  return head.substr(0, 4) == "\x7f" "ELF" || head.substr(0, 2) == "#!";
}

// What a newly copied file's mode is: that of the file it replaces, else executable for a
// program or script and plain for anything else.
uint32_t ModeForCopy(platform::ContainedFolder& folder, const std::string& name, std::string_view head) {
  if (std::optional<uint32_t> existing = folder.FileMode(name)) return *existing;
  return IsExecutableContent(head) ? 0755 : 0644;
}

// Names run in reverse order, the first one joined straight after kInUseQuestion: items {"/x/a",
// "/x/b"} give kInUseQuestion, then b's name, a newline, then a's name.
std::string InUseQuestion(const std::vector<std::string>& items) {
  std::string question = kInUseQuestion;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it != items.rbegin()) question += "\n";
    question += ProgramFileNameOf(*it);
  }
  return question;
}

void ReportManifestError(const ManifestResult& manifest) {
  CLogWriter::Instance().DebugOutput("xml parser failed\n");
  DebugInfo(manifest.error);
}

CProcscan ProcessUtilities(const PatchlingSettings& settings) {
  ProcscanSetup setup;
  setup.list = settings.in_use;
  return CProcscan(setup);
}

// Whether a file can be made in `folder`, tried with a file of our own that is removed again:
// permission bits alone do not tell (root, read-only mounts, access lists).
bool CanWriteInto(const std::string& folder, std::string* why) {
  // mkstemp replaces XXXXXX in the buffer itself, so probe holds the real name that unlink
  // removes.
  std::string probe = platform::JoinPath(folder, ".patchling-probe-XXXXXX");
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    *why = platform::GetLastErrorText();
    return false;
  }
  // Only whether the file could be created matters, so it is closed and deleted at once.
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

void DebugInfo(const std::string& message) {
  const platform::SystemTime now = platform::GetLocalTime();
  CLogWriter::Instance().DebugOutput(
      platform::Format("%02d:%02d:%02d   Info:%s\n", now.wHour, now.wMinute, now.wSecond, message.c_str()).c_str());
}

std::optional<PatchlingArgs> PatchlingArgs::FromArgv(int argc, const char* const* argv) {
  // argv[0] is the program itself, so argc 6 means exactly five arguments.
  if (argc != 6 || !argv) return std::nullopt;
  PatchlingArgs args{argv[1], argv[2], argv[3], argv[4], argv[5]};
  // "/opt/suite" becomes "/opt/suite/"; an empty folder becomes "/".
  if (args.install_folder.empty() || args.install_folder.back() != '/') args.install_folder += '/';
  return args;
}

PatchlingSettings PatchlingSettings::FromEnvironment() {
  PatchlingSettings settings;
  settings.publisher_key_path = platform::GetEnvironmentVariable(kPublisherKeySetting);
  if (settings.publisher_key_path.empty()) settings.publisher_key_path = platform::ProgramFolder() + kPublisherKeyResource;
  return settings;
}

CPatchling::CPatchling(PatchlingArgs args, PatchlingSettings settings, IPatchlingView& view)
    : m_args(std::move(args)),
      m_settings(std::move(settings)),
      m_view(view),
      m_current(UpdateVersion::Parse(m_args.current_version)),
      m_target(UpdateVersion::Parse(m_args.target_version)) {}

// Going out of scope still joins the worker, removes the temporary folder and restarts the program
// when due.
CPatchling::~CPatchling() { Shutdown(); }

bool CPatchling::Prepare() {
  std::string key_error;
  m_publisher_key = platform::SignatureKey::FromPemFile(m_settings.publisher_key_path, &key_error);
  // Without the key nothing downloaded can be trusted: every task will fail its check.
  if (!m_publisher_key) DebugInfo("发布者公钥无法读取：" + key_error);

  // A missing temporary folder does not stop the listing; RunTask then fails the first task.
  m_temp_folder = platform::CreatePrivateTempFolder("Patchling-");
  if (m_temp_folder.empty()) DebugInfo("临时目录无法创建：" + platform::GetLastErrorText());

  // Nothing of the manifest is used before its signature has been checked.
  const ManifestResult manifest = ReadSignedManifestFile(m_args.manifest_path, m_publisher_key);
  m_manifest_accepted = AcceptManifest(manifest);
  // A refused manifest leaves m_selected empty, so no task is queued and the changes text comes
  // from an empty list.
  if (m_manifest_accepted) m_selected = SelectEntries(manifest.entries, m_current, m_target);
  // Top-level tasks have no parent (-1) and depth 0.
  AppendTasks(m_selected, -1, 0);
  m_view.ShowChanges(ChangesText(m_selected));
  return !m_temp_folder.empty();
}

void CPatchling::AppendTasks(const std::vector<ManifestEntry>& entries, int parent, int depth) {
  for (const ManifestEntry& entry : entries) {
    // Only xml entries are deduplicated, by address, across every depth; other entries with a
    // repeated address are queued again.
    if (entry.type == UpdateTaskType::Xml && !m_seen_manifests.insert(entry.address).second) {
      DebugInfo("清单已处理过，跳过：" + entry.address);
      continue;
    }
    Task task;
    task.entry = entry;
    task.local_path = platform::JoinPath(m_temp_folder, entry.local_name);
    task.parent = parent;
    task.depth = depth;
    m_tasks.push_back(std::move(task));
    // Each queued child adds one to its parent's pending count; a skipped duplicate manifest adds
    // nothing.
    if (parent >= 0) ++m_tasks[static_cast<std::size_t>(parent)].pending;
  }
}

bool CPatchling::Start() {
  // A second press, or a press after the update finished, does nothing.
  if (State() != UpdateState::Listing || m_started) return false;
  // A manifest that cannot be trusted updates nothing, so nothing is ended for it either.
  if (!m_manifest_accepted) {
    m_view.ShowStatus(kStatusFailed);
    m_refused = true;
    return false;
  }
  std::string why;
  // The probe comes before any process is ended.
  if (!CanWriteInto(m_args.install_folder, &why)) {
    DebugInfo("安装目录无法写入：" + m_args.install_folder + " (" + why + ")");
    m_view.ShowStatus(kStatusFolderNotWritable);
    m_refused = true;
    return false;
  }
  const CProcscan procscan = ProcessUtilities(m_settings);
  const std::vector<std::string> in_use = SplitInUseItems(ReadInUseList(m_settings.in_use));
  if (!in_use.empty()) {
    // Declining keeps the state Listing and m_refused false, so start can be pressed again and
    // Failed stays false.
    if (!m_view.AskToClosePrograms(InUseQuestion(in_use))) return false;
    for (const std::string& program : in_use) procscan.EndProcessesOf(program);
  }
  // This happens whether or not in-use programs were found.
  m_view.ShowActionButton(ActionButton::CloseWhileUpdating);
  procscan.EndProcessesOf(m_args.program_path);

  m_view.ShowStatus(kStatusListing);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Updating is set before the worker exists, so the worker's Finished can never be overwritten
    // by it.
    m_state = UpdateState::Updating;
  }
  m_started = true;
  // From here Shutdown restarts the program, unless StartInstaller clears this.
  m_restart = true;
  m_worker = std::thread([this] { WorkerMain(); });
  return true;
}

bool CPatchling::ConfirmClose() {
  // After an installer started the updater closes itself; nothing is left to stop.
  if (State() != UpdateState::Updating || m_installer_started) return true;
  if (!m_view.AskToCancel(kCancelQuestion)) return false;
  // The worker checks this before each task, and the download receives a pointer to it.
  m_cancel = true;
  return true;
}

void CPatchling::Shutdown() {
  if (m_shut_down) return;
  m_shut_down = true;
  // Set before the join, so a running worker stops after its current task instead of working
  // through the queue.
  m_cancel = true;
  if (m_worker.joinable()) m_worker.join();
  if (!m_temp_folder.empty()) {
    std::error_code ec;
    // The error_code overload; a failed removal is ignored.
    std::filesystem::remove_all(m_temp_folder, ec);
  }
  if (m_started && m_restart && platform::StartProcess(m_args.program_path, {}) < 0)
    DebugInfo("执行文件出错：" + m_args.program_path);
}

UpdateState CPatchling::State() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_state;
}

bool CPatchling::Succeeded() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_state == UpdateState::Finished && m_succeeded;
}

bool CPatchling::Failed() const {
  // m_refused is read without the lock because only the user-interface thread writes it.
  if (m_refused) return true;
  std::lock_guard<std::mutex> hold(m_lock);
  // Listing is never a failure; Updating, or Finished with m_succeeded false, is.
  return m_state != UpdateState::Listing && !(m_state == UpdateState::Finished && m_succeeded);
}

bool CPatchling::WaitFinished(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  const auto finished = [this] { return m_state == UpdateState::Finished; };
  if (timeout_ms == platform::kInfinite) {
    m_finished_cv.wait(hold, finished);
    return true;
  }
  // With a predicate, wait_for returns the predicate's value at timeout, so false means still
  // unfinished.
  return m_finished_cv.wait_for(hold, std::chrono::milliseconds(timeout_ms), finished);
}

void CPatchling::WorkerMain() {
  bool ok = true;
  // The size is re-read on every pass because xml tasks append to m_tasks; a started installer
  // ends the loop after its task.
  for (std::size_t i = 0; ok && !m_installer_started && i < m_tasks.size(); ++i) {
    if (m_cancel) {
      ok = false;
      break;
    }
    ok = RunTask(i);
  }
  // Finish runs on cancel too, with ok false.
  Finish(ok);
}

void CPatchling::Finish(bool ok) {
  m_view.ShowStatus(ok ? kStatusDone : kStatusFailed);
  m_view.ShowActionButton(ActionButton::CloseWhenDone);
  if (m_installer_started) m_view.RequestClose();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Both are set together, so Succeeded never sees Finished with a stale result.
    m_state = UpdateState::Finished;
    m_succeeded = ok;
  }
  m_finished_cv.notify_all();
}

bool CPatchling::RunTask(std::size_t index) {
  // A copy, because Apply may append to m_tasks, reallocating the vector and invalidating
  // references into it.
  const Task task = m_tasks[index];
  if (m_temp_folder.empty() || !Download(task)) return false;
  if (!VerifyContent(task)) {
    // A file whose digest differs is deleted before the task fails.
    platform::DeleteFile(task.local_path);
    return false;
  }
  if (!Apply(index)) {
    DebugInfo("执行文件出错：" + task.entry.local_name);
    return false;
  }
  return true;
}

bool CPatchling::Download(const Task& task) {
  m_view.ShowStatus(kStatusDownloading);
  m_view.ShowFile(task.entry.local_name);
  m_view.ShowProgress(0);
  uint32_t last_report = platform::GetTickCount();
  const DownloadProgress progress = [&](int64_t received, int64_t total) {
    // Before the answer's headers arrive nothing is known; data without an announced total
    // shows no percentage.
    if (received <= 0 && total <= 0) return;
    const uint32_t now = platform::GetTickCount();
    // Unsigned subtraction survives tick wrap-around. Because last_report starts at the call time,
    // the first percentage appears only after one period.
    if (now - last_report < m_settings.progress_period_ms) return;
    last_report = now;
    if (total <= 0) {
      m_view.ShowProgress(std::nullopt);
    } else {
      // 3 MiB of 4 MiB gives 300/4 = 75; the clamp holds the value at 100 if more arrives than was
      // announced.
      m_view.ShowProgress(static_cast<int>(std::clamp<int64_t>(received * 100 / total, 0, 100)));
    }
  };
  const DownloadResult result =
      DownloadToFile(task.entry.address, task.local_path, m_settings.download, progress, &m_cancel);
  if (result.ok) m_view.ShowProgress(100);
  m_view.ShowStatus(result.ok ? kStatusDownloaded : kStatusDownloadFailed);
  if (!result.ok) DebugInfo("下载URL出错：" + task.entry.address + " (" + result.error + ")");
  return result.ok;
}

bool CPatchling::VerifyContent(const Task& task) {
  std::string digest;
  if (!platform::Sha256HexOfFile(task.local_path, &digest)) {
    DebugInfo(platform::GetLastErrorText());
    return false;
  }
  // An exact string comparison, so the manifest's hex must match in case too.
  if (digest != task.entry.sha256) {
    DebugInfo("文件内容与清单不符：" + task.entry.local_name + " (SHA-256 " + digest + ", 清单 " + task.entry.sha256 + ")");
    return false;
  }
  return true;
}

bool CPatchling::AcceptManifest(const ManifestResult& manifest) {
  if (!manifest.ok) {
    ReportManifestError(manifest);
    return false;
  }
  // An older signed manifest sent again would roll the installation back or hold it where it is.
  if (manifest.version < m_current) {
    // A copy, so the message can be replaced while the caller's result stays untouched.
    ManifestResult refused = manifest;
    refused.error = "the manifest's version " + manifest.version_text + " is lower than the installed " +
                    m_args.current_version;
    ReportManifestError(refused);
    return false;
  }
  return true;
}

bool CPatchling::Apply(std::size_t index) {
  const Task task = m_tasks[index];
  bool ok = false;
  switch (task.entry.type) {
    case UpdateTaskType::Xml:
      // This returns without Completed; the manifest completes when its pending count reaches
      // zero.
      return ApplyManifest(index);  // completes once its appended tasks have
    case UpdateTaskType::Zip:
      ok = ApplyArchive(task);
      break;
    case UpdateTaskType::Cab:
      ok = RunProgram(task);
      break;
    case UpdateTaskType::Normal:
      ok = ApplyNormal(task);
      break;
    case UpdateTaskType::Install:
      ok = StartInstaller(task);
      break;
  }
  if (ok) Completed(index);
  return ok;
}

bool CPatchling::ApplyManifest(std::size_t index) {
  const Task task = m_tasks[index];
  // With the default 8, an xml task at depth 7 may append entries at depth 8, and one at depth 8
  // fails.
  if (task.depth + 1 > m_settings.max_manifest_depth) {
    DebugInfo(platform::Format("清单嵌套超过%d层：", m_settings.max_manifest_depth) + task.entry.address);
    return false;
  }
  // Its content matched the digest the signed manifest above it lists.
  const ManifestResult manifest = ReadManifestFile(task.local_path);
  if (!AcceptManifest(manifest)) return false;
  AppendTasks(SelectEntries(manifest.entries, m_current, m_target), static_cast<int>(index), task.depth + 1);
  // A manifest that selected nothing, or only duplicates, completes at once.
  if (m_tasks[index].pending == 0) Completed(index);
  return true;
}

bool CPatchling::ApplyArchive(const Task& task) {
  platform::ContainedFolder folder = platform::ContainedFolder::Open(m_args.install_folder);
  if (!folder) {
    DebugInfo(platform::GetLastErrorText());
    return false;
  }
  m_view.ShowStatus(kStatusExtracting);
  const ArchiveResult result = ExtractArchive(task.local_path, folder, [this](int item, int count) {
    // An empty archive (count 0) shows 100.
    m_view.ShowProgress(count > 0 ? item * 100 / count : 100);
  });
  // Skipped items are logged but do not fail the task.
  for (const std::string& skipped : result.skipped) DebugInfo("跳过压缩包中的项目：" + skipped);
  if (!result.ok) DebugInfo(result.error);
  return result.ok;
}

bool CPatchling::ApplyNormal(const Task& task) {
  platform::ContainedFolder folder = platform::ContainedFolder::Open(m_args.install_folder);
  std::string content;
  if (!folder || !platform::ReadFileBytes(task.local_path, content)) {
    DebugInfo(platform::GetLastErrorText());
    return false;
  }
  // The mode is taken before the replacement, while the old file still exists.
  const uint32_t mode = ModeForCopy(folder, task.entry.local_name, content);
  platform::FileReplacement file = folder.ReplaceFile(task.entry.local_name);
  // Content of 150 KiB goes out as three writes: 64, 64 and 22 KiB.
  for (std::size_t at = 0; file && at < content.size(); at += kCopyChunkBytes) {
    if (!file.Write(content.data() + at, std::min(kCopyChunkBytes, content.size() - at))) break;
  }
  if (!file || !file.Commit(mode)) {
    DebugInfo(platform::GetLastErrorText());
    return false;
  }
  return true;
}

bool CPatchling::RunProgram(const Task& task) {
  std::error_code ec;
  // The default replace option leaves owner read, write and execute only (0700).
  std::filesystem::permissions(task.local_path, std::filesystem::perms::owner_all, ec);
  platform::ChildProcess child;
  platform::ChildOptions options;
  options.working_dir = m_args.install_folder;
  if (ec || !child.Start(task.local_path, {}, options)) {
    DebugInfo(ec ? ec.message() : platform::GetLastErrorText());
    return false;
  }
  platform::ChildStatus status = child.Wait(m_settings.cab_timeout_ms);
  // Still running after the wait means the timeout passed.
  if (status.state == platform::ChildState::Running) {
    child.Kill();
    DebugInfo(platform::Format("%s did not end within %u s and was ended", task.entry.local_name.c_str(),
                               m_settings.cab_timeout_ms / 1000));
    return false;
  }
  // Only a normal exit with status 0 succeeds; a signal or any other status is logged and fails.
  if (status.state == platform::ChildState::Exited && status.exit_code == 0) return true;
  DebugInfo(status.state == platform::ChildState::Signaled
                ? platform::Format("%s ended by signal %d", task.entry.local_name.c_str(), status.signal)
                : platform::Format("%s ended with %d", task.entry.local_name.c_str(), status.exit_code));
  return false;
}

bool CPatchling::StartInstaller(const Task& task) {
  std::error_code ec;
  std::filesystem::permissions(task.local_path, std::filesystem::perms::owner_all, ec);
  if (ec || platform::StartProcess(task.local_path, {}, platform::Elevation::None, m_args.install_folder) < 0) {
    DebugInfo(ec ? ec.message() : platform::GetLastErrorText());
    return false;
  }
  // No restart at Shutdown; the worker loop stops, and Finish asks the view to close.
  m_restart = false;
  m_installer_started = true;
  return true;
}

void CPatchling::Completed(std::size_t index) {
  const Task& task = m_tasks[index];
  // Cab and install tasks never record a version.
  if (task.entry.type == UpdateTaskType::Cab || task.entry.type == UpdateTaskType::Install) {
    DebugInfo("可执行程序，不写注册表：" + task.entry.local_name);
  } else {
    WriteVersion(task);
  }
  // With manifest A holding xml B and file C, B's last child completes B, and B in turn lowers A's
  // count.
  if (task.parent >= 0 && --m_tasks[static_cast<std::size_t>(task.parent)].pending == 0)
    Completed(static_cast<std::size_t>(task.parent));
}

void CPatchling::WriteVersion(const Task& task) {
  // Never repeats or lowers a written version: after 2.1, an entry with 2.0 or 2.1 writes nothing.
  if (m_highest_written && task.entry.version <= *m_highest_written) return;
  platform::HKEY key = nullptr;
  bool ok = platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, kSuiteKey, 0, nullptr, 0, platform::KEY_WRITE,
                                     nullptr, &key, nullptr) == platform::ERROR_SUCCESS;
  ok = ok && platform::RegSetStringValue(key, kVersionValue, task.entry.version_text) == platform::ERROR_SUCCESS;
  // The key is closed even when setting the value failed.
  if (key) platform::RegCloseKey(key);
  if (!ok) {
    DebugInfo("注册版本出错：" + task.entry.version_text);
    return;
  }
  // Recorded only after a successful write, so a failed write lets a later task with the same
  // version try again.
  m_highest_written = task.entry.version;
}

}  // namespace patchling
