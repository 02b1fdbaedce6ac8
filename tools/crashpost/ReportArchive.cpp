#include "tools/crashpost/ReportArchive.h"

#include <minizip/zip.h>

#include <cstdio>
#include <memory>

#include "platform/base/paths.h"

namespace crashpost {
namespace {

constexpr size_t kChunkBytes = 1024;
constexpr uLong kUtf8NamesFlag = 1u << 11;

struct ZipCloser {
  void operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool AddFile(zipFile zip, const std::string& path) {
  std::unique_ptr<FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) return false;
  zip_fileinfo info{};  // all-zero time stamp and attributes
  if (zipOpenNewFileInZip4(zip, platform::FileNameOf(path).c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                           0 /* stored */, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                           kUtf8NamesFlag) != ZIP_OK)
    return false;
  bool ok = true;
  char chunk[kChunkBytes];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof(chunk), in.get());
    if (n > 0 && zipWriteInFileInZip(zip, chunk, static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
    if (n < sizeof(chunk)) {
      ok = ok && !std::ferror(in.get());
      break;
    }
  }
  // The entry is closed whatever happened, so the archive stays readable.
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  return ok;
}

}  // namespace

bool CreateReportArchive(const std::string& archive_path, const std::vector<std::string>& files) {
  std::unique_ptr<void, ZipCloser> zip(zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE));
  if (!zip) return false;
  bool ok = true;
  for (const std::string& file : files) {
    if (file.empty() || !platform::FileExists(file)) continue;
    if (!AddFile(static_cast<zipFile>(zip.get()), file)) ok = false;
  }
  return ok;
}

}  // namespace crashpost
