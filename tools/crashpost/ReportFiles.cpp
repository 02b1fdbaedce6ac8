#include "tools/crashpost/ReportFiles.h"

#include "Common/LogWriter.h"
#include "app/crashhandler/CrashFiles.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "tools/crashpost/ReportArchive.h"
#include "tools/crashpost/SystemInfo.h"

namespace crashpost {

std::string NewestFile(const std::string& folder, const std::string& extension) {
  std::string newest;
  for (const std::string& name : platform::ListDirectory(folder)) {
    if (name.size() < extension.size() ||
        !platform::EqualsNoCase(std::string_view(name).substr(name.size() - extension.size()), extension))
      continue;
    const std::string path = platform::JoinPath(folder, name);
    if (platform::DirectoryExists(path)) continue;
    if (path > newest) newest = path;
  }
  return newest;
}

ReportFiles PrepareReport(const std::string& data_folder) {
  ReportFiles r;
  r.log = NewestFile(platform::JoinPath(data_folder, crashfiles::kLogFolder), ".log");
  r.dump = NewestFile(platform::JoinPath(data_folder, crashfiles::kDumpFolder), ".dmp");
  const std::string info = platform::JoinPath(data_folder, kSystemInfoFileName);
  if (WriteSystemInfoFile(info)) {
    r.system_info = info;
  } else {
    CLogWriter::Instance().DebugOutput("Could not open file.\n");
    LOG_WRITE(LOG_LEVEL_ERROR, "system information not written: %s", platform::GetLastErrorText().c_str());
  }
  const std::string archive =
      r.dump.empty() ? platform::JoinPath(data_folder, kNoDumpArchiveName) : r.dump + ".zip";
  if (!CreateReportArchive(archive, {r.dump, r.log, r.system_info}))
    LOG_WRITE(LOG_LEVEL_ERROR, "the report archive %s is incomplete or missing", archive.c_str());
  if (platform::FileExists(archive)) r.archive = archive;
  r.upload = !r.archive.empty() ? r.archive : r.dump;
  return r;
}

}  // namespace crashpost
