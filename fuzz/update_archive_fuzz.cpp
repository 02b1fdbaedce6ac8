// Update packages: whatever a zip holds, extraction ends (as done or failed) and writes nothing
// outside the folder it extracts into, and no link appears inside it. Each item name alone must
// map to a contained path or a skip.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/FuzzWorkDir.h"
#include "platform/base/contained_folder.h"
#include "platform/base/paths.h"
#include "tools/patchling/UpdateArchive.h"

namespace fs = std::filesystem;

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  bool is_folder = false;
  std::string reason;
  const std::string path = ContainedItemPath(bytes, &is_folder, &reason);
  CHECK(path.empty() ? !reason.empty() : platform::ContainedFolder::IsContainedPath(path));

  const std::string dir = FuzzWorkDir("update_archive");
  const std::string zip = dir + "/in.zip", out = dir + "/out";
  fs::remove_all(out);
  fs::create_directories(out);
  if (!platform::WriteFileAtomic(zip, bytes)) return 0;
  platform::ContainedFolder folder = platform::ContainedFolder::Open(out);
  CHECK(folder);
  const ArchiveResult result = ExtractArchive(zip, folder, nullptr);
  CHECK(result.ok || !result.error.empty());
  for (const auto& entry : fs::directory_iterator(dir)) CHECK(entry.path() == zip || entry.path() == out);
  for (const auto& entry : fs::recursive_directory_iterator(out)) CHECK(!entry.is_symlink());
  fs::remove_all(out);
  return 0;
}
