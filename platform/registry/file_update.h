// Read-modify-write of a small file shared between processes (hives, ini files).
//
// The writer takes an exclusive flock on the file itself (created empty when missing), and
// after locking checks that the path still names the locked file: the previous writer replaced
// it by rename, so a waiter may hold a lock on a file that is no longer there and must retry.
// Under the lock the current content is read, `change` edits it, and when it asks for a write
// the new content replaces the file atomically (temporary file + rename). Readers need no lock.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class FileChange { Keep, Write };

// `change` receives the current content ("" for a new file) and returns whether to write it
// back (it reports its own outcome through what it captures). `after_write`, when given, runs
// after a successful write while the lock is still held, so work that must follow the file's
// order (mirroring part of it elsewhere) cannot be overtaken by the next writer. Returns 0 on
// success or the errno of the failing step (locking, reading or writing); the last error then
// holds a readable text.
int UpdateFileLocked(const std::string& path, const std::function<FileChange(std::string& content)>& change,
                     const std::function<void()>& after_write = {});

}  // namespace platform
