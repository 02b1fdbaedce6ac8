/*
 * Runs the reporter. With exactly three arguments it takes the instance lock, gathers the report
 * files, logs the address, upload file, version and MAC address, asks through the dialog, uploads,
 * and tells the dialog the result. With any other count it only writes the system-information
 * file. The exit code names the step that ended the run.
 */
#include "tools/crashpost/Crashpost.h"

#include "Common/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/system.h"
#include "platform/ipc/instance_lock.h"
#include "tools/crashpost/ReportFiles.h"
#include "tools/crashpost/ReportUpload.h"
#include "tools/crashpost/SystemInfo.h"

namespace crashpost {
namespace {

int WriteStandaloneSystemInfo() {
  if (WriteSystemInfoFile(kStandaloneInfoFileName)) return kExitSent;
  LOG_WRITE(LOG_LEVEL_ERROR, "system information not written: %s", platform::GetLastErrorText().c_str());
  return kExitNoSystemInfo;
}

}  // namespace

int RunCrashpost(const std::vector<std::string>& args, IReportDialog& dialog) {
  if (args.size() != 3) return WriteStandaloneSystemInfo();
  platform::InstanceLock instance;
  if (!instance.TryAcquire(kInstanceName)) {
    LOG_WRITE(LOG_LEVEL_SAY, "another crash reporter is running: %s", platform::GetLastErrorText().c_str());
    return kExitAlreadyRunning;
  }
  const std::string& url = args[0];
  const std::string& data_folder = args[1];
  const std::string& version = args[2];

  const ReportFiles report = PrepareReport(data_folder);
  const std::string mac = platform::FirstMacAddress(platform::ListIpv4Adapters());
  CLogWriter& log = CLogWriter::Instance();
  for (const std::string* text : {&url, &report.upload, &version, &mac}) log.DebugOutput((*text + "\n").c_str());

  // Declining returns before any upload, so nothing is sent and ShowResult is never called.
  if (!dialog.AskToSend(ReportSummary{report.upload, url})) return kExitDeclined;
  const UploadResult result = UploadReport(url, report.upload, version, mac);
  if (result.sent)
    LOG_WRITE(LOG_LEVEL_SAY, "crash report %s sent to %s", report.upload.c_str(), url.c_str());
  else
    LOG_WRITE(LOG_LEVEL_ERROR, "crash report %s not sent to %s: %s", report.upload.c_str(), url.c_str(),
              result.error.c_str());
  dialog.ShowResult(result.sent);
  return result.sent ? kExitSent : kExitNotSent;
}

}  // namespace crashpost
