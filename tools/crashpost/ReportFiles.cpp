/*
 * Assembles a crash report from a data folder. PrepareReport picks the newest log and dump, writes
 * the system-information file, zips the three, prunes old dumps and archives, and chooses the file
 * to upload. FilesEndingWith is the single listing that both NewestFile and KeepNewest rely on, so
 * "newest" always means the greatest path in sorted text order, never a file time.
 */
#include "tools/crashpost/ReportFiles.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Common/LogWriter.h"
#include "app/crashhandler/CrashFiles.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "tools/crashpost/ReportArchive.h"
#include "tools/crashpost/SystemInfo.h"

namespace crashpost {

namespace {

// The files of `folder` whose names end with `extension` (any case), in name order.
std::vector<std::string> FilesEndingWith(const std::string& folder, const std::string& extension) {
  std::vector<std::string> found;
  for (const std::string& name : platform::ListDirectory(folder)) {
    // Names shorter than the extension are skipped before substr, so the suffix taken is never out
    // of range; the suffix is compared without regard to case.
    if (name.size() < extension.size() ||
        !platform::EqualsNoCase(std::string_view(name).substr(name.size() - extension.size()), extension))
      continue;
    const std::string path = platform::JoinPath(folder, name);
    // A folder whose name happens to end with the extension is not a file and is left out.
    if (platform::DirectoryExists(path)) continue;
    found.push_back(path);
  }
  // Plain string order: with names built from date and time, the later file sorts last.
  std::sort(found.begin(), found.end());
  return found;
}

// Deletes all but the newest `keep` of the files FilesEndingWith finds.
void KeepNewest(const std::string& folder, const std::string& extension, std::size_t keep) {
  const std::vector<std::string> files = FilesEndingWith(folder, extension);
  // Written as i + keep < size so that it cannot underflow: 13 files with keep 10 delete indices 0
  // to 2, and 10 or fewer files delete nothing.
  for (std::size_t i = 0; i + keep < files.size(); ++i) {
    std::error_code ec;
    // A failed delete is logged and the loop goes on with the next file.
    if (!std::filesystem::remove(files[i], ec))
      LOG_WRITE(LOG_LEVEL_ERROR, "old crash report %s not deleted: %s", files[i].c_str(), ec.message().c_str());
  }
}

}  // namespace

std::string NewestFile(const std::string& folder, const std::string& extension) {
  const std::vector<std::string> files = FilesEndingWith(folder, extension);
  return files.empty() ? std::string() : files.back();
}

ReportFiles PrepareReport(const std::string& data_folder) {
  ReportFiles r;
  r.log = NewestFile(platform::JoinPath(data_folder, crashfiles::kLogFolder), ".log");
  r.dump = NewestFile(platform::JoinPath(data_folder, crashfiles::kDumpFolder), kDumpExtension);
  const std::string info = platform::JoinPath(data_folder, kSystemInfoFileName);
  if (WriteSystemInfoFile(info)) {
    r.system_info = info;
  } else {
    CLogWriter::Instance().DebugOutput("Could not open file.\n");
    LOG_WRITE(LOG_LEVEL_ERROR, "system information not written: %s", platform::GetLastErrorText().c_str());
  }
  // A dump "x.dmp" gets "x.dmp.zip", which ends with kArchiveExtension and is pruned with the
  // others; the no-dump archive lies in the data folder itself, outside the pruned folder.
  const std::string archive =
      r.dump.empty() ? platform::JoinPath(data_folder, kNoDumpArchiveName) : r.dump + ".zip";
  // Empty paths among the items (no dump, no log, no system info) are skipped by
  // CreateReportArchive, not treated as errors.
  if (!CreateReportArchive(archive, {{r.dump}, {r.log, kLogTailBytes}, {r.system_info}}))
    LOG_WRITE(LOG_LEVEL_ERROR, "the report archive %s is incomplete or missing", archive.c_str());
  // An incomplete archive is still used as long as the file exists.
  if (platform::FileExists(archive)) r.archive = archive;
  // Every crash adds a dump and an archive; only the newest reports are worth keeping.
  const std::string dumps = platform::JoinPath(data_folder, crashfiles::kDumpFolder);
  // Pruning runs after the archive is written, so the new dump and archive are counted among the
  // ten when they sort last.
  KeepNewest(dumps, kDumpExtension, kKeptReports);
  KeepNewest(dumps, kArchiveExtension, kKeptReports);
  // Falls back to the dump; with neither file, upload stays empty and UploadReport refuses it.
  r.upload = !r.archive.empty() ? r.archive : r.dump;
  return r;
}

}  // namespace crashpost
