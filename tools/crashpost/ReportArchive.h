// The ZIP archive that carries a crash report: one entry per file, in the order given, named by
// the file's name without its folder (UTF-8, flagged as such), stored without compression, with
// an all-zero time stamp, no extra fields and no comments.
#pragma once

#include <string>
#include <vector>

namespace crashpost {

// Creates `archive_path` anew and adds each of `files` that exists, in order. False when the
// archive cannot be created; a file that cannot be read or written completely still ends its
// entry (the entry then holds what was written) and makes the result false, the other files
// are still added.
bool CreateReportArchive(const std::string& archive_path, const std::vector<std::string>& files);

}  // namespace crashpost
