// What a crash report is made of, found in the crashed program's data folder D:
//   newest log    among D/Logs/*.log the path that compares greatest as text (logs are named by
//                 date, so this is the latest day's); empty when there is none
//   newest dump   the same among D/Dmps/*.dmp (dumps are named by their local time)
//   system info   D/SystemInfo.txt, written anew
//   archive       newest dump + ".zip", holding the dump, the log and the system information in
//                 that order; without a dump D/CrashReport.zip with the other two
// The report file to send is the archive when it could be written, else the dump. The log
// goes into the archive with its last kLogTailBytes only. Once the archive is made, D/Dmps keeps
// the newest kKeptReports dumps and the newest kKeptReports archives; older ones are deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace crashpost {

inline constexpr char kSystemInfoFileName[] = "SystemInfo.txt";
inline constexpr char kNoDumpArchiveName[] = "CrashReport.zip";
inline constexpr char kDumpExtension[] = ".dmp";
inline constexpr char kArchiveExtension[] = ".dmp.zip";
inline constexpr std::size_t kKeptReports = 10;
inline constexpr uint64_t kLogTailBytes = 4u << 20;

// The path in `folder` whose name ends with `extension` (any case) and compares greatest; empty
// when there is none. Sub-folders are not files and never chosen.
std::string NewestFile(const std::string& folder, const std::string& extension);

struct ReportFiles {
  std::string log;
  std::string dump;
  std::string system_info;  // empty when it could not be written
  std::string archive;      // empty when it could not be written
  std::string upload;       // what to send; empty when there is nothing
};

ReportFiles PrepareReport(const std::string& data_folder);

}  // namespace crashpost
