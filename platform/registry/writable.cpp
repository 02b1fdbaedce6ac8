#include <unistd.h>

#include <string>

#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace platform {

bool RegHiveWritable(HKEY root) {
  const std::string path = RegHiveFilePath(root);
  if (path.empty()) return false;
  // Hives are replaced through a temporary file beside them, so the folder must take new files.
  std::string folder = FolderOf(path);
  if (FileExists(path) && access(path.c_str(), W_OK) != 0) return false;
  // A folder not made yet is made where the nearest existing one allows.
  while (!folder.empty() && !DirectoryExists(folder)) {
    if (FileExists(folder)) return false;  // a file where a folder must go
    folder = FolderOf(folder);
  }
  if (folder.empty()) folder = "/";
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace platform
