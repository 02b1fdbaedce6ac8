#include "tools/crashpost/ReportArchive.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/base/paths.h"

namespace crashpost {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr uLong kUtf8NamesFlag = 1u << 11;
constexpr mode_t kArchiveMode = 0600;

struct ZipCloser {
  void operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The entry's date: the file's modification time in local time. ZIP cannot hold dates before
// 1980; such a file (or one whose time cannot be read) is dated now.
zip_fileinfo EntryInfo(FILE* in) {
  zip_fileinfo info{};
  struct stat st {};
  std::time_t when = fstat(fileno(in), &st) == 0 ? st.st_mtime : std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&when, &local) || local.tm_year < 80) {
    when = std::time(nullptr);
    localtime_r(&when, &local);
  }
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);  // 0-based, as minizip expects
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  return info;
}

// Starts reading `in` at its last `tail_bytes` bytes (0: at its start).
bool SeekToTail(FILE* in, uint64_t tail_bytes) {
  if (tail_bytes == 0) return true;
  struct stat st {};
  if (fstat(fileno(in), &st) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  return size <= tail_bytes || fseeko(in, static_cast<off_t>(size - tail_bytes), SEEK_SET) == 0;
}

bool AddFile(zipFile zip, const ArchiveItem& item) {
  std::unique_ptr<FILE, FileCloser> in(std::fopen(item.path.c_str(), "rb"));
  if (!in) return false;
  const zip_fileinfo info = EntryInfo(in.get());
  if (zipOpenNewFileInZip4(zip, platform::FileNameOf(item.path).c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                           Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                           nullptr, 0, 0, kUtf8NamesFlag) != ZIP_OK)
    return false;
  bool ok = SeekToTail(in.get(), item.tail_bytes);
  std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
  while (ok) {
    const size_t n = std::fread(chunk.get(), 1, kChunkBytes, in.get());
    if (n > 0 && zipWriteInFileInZip(zip, chunk.get(), static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
    if (n < kChunkBytes) {
      ok = !std::ferror(in.get());
      break;
    }
  }
  // The entry is closed whatever happened, so the archive stays readable.
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  return ok;
}

// Creates the archive file empty with its final mode before anything is written into it; an
// archive left from an earlier report gets the mode too.
bool CreatePrivateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kArchiveMode);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, kArchiveMode) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool CreateReportArchive(const std::string& archive_path, const std::vector<ArchiveItem>& items) {
  if (!CreatePrivateFile(archive_path)) return false;
  std::unique_ptr<void, ZipCloser> zip(zipOpen64(archive_path.c_str(), APPEND_STATUS_CREATE));
  if (!zip) return false;
  bool ok = true;
  for (const ArchiveItem& item : items) {
    if (item.path.empty() || !platform::FileExists(item.path)) continue;
    if (!AddFile(static_cast<zipFile>(zip.get()), item)) ok = false;
  }
  return ok;
}

}  // namespace crashpost
