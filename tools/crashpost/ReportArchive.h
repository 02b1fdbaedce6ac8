// The ZIP archive that carries a crash report: one entry per file, in the order given, named by
// the file's name without its folder (UTF-8, flagged as such), deflated, dated with the file's
// own modification time (local time, as ZIP keeps it), no extra fields and no comments. The
// archive is created with mode 0600: it holds the dump, which is the crashed program's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crashpost {

struct ArchiveItem {
  std::string path;
  // Only the last this many bytes of the file go into its entry (0: all of it): logs grow for a
  // whole day, and what led to the crash is at their end.
  uint64_t tail_bytes = 0;
};

// Creates `archive_path` anew and adds each of `items` that exists, in order. False when the
// archive cannot be created; a file that cannot be read or written completely still ends its
// entry (the entry then holds what was written) and makes the result false, the other files
// are still added.
bool CreateReportArchive(const std::string& archive_path, const std::vector<ArchiveItem>& items);

}  // namespace crashpost
