/*
 * Writes each entry as a new file in a freshly created ZIP, stored or deflated at best
 * compression, and stops at the first entry that fails.
 */
#include "app/toolkit/SkinPack.h"

#include <minizip/zip.h>

#include <cstdio>

bool WriteSkinArchive(const std::string& path, const std::vector<SkinPackEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const SkinPackEntry& e : entries) {
    zip_fileinfo info{};
    const int method = e.deflate ? Z_DEFLATED : 0;
    // An empty entry skips the write call, so directory entries and empty files get their header
    // alone.
    if (zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                              Z_BEST_COMPRESSION, 0) != ZIP_OK ||
        (!e.bytes.empty() && zipWriteInFileInZip(zf, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) != ZIP_OK) ||
        zipCloseFileInZip(zf) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  // The archive is closed even after a failure so its handle is released. The partial file is then
  // removed so no damaged archive is left behind.
  if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}
