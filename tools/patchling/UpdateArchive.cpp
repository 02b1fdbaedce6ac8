/*
 * Unpacks a zip package with minizip into a ContainedFolder, one item at a time in archive order.
 * ExtractArchive walks the item list, reports progress, turns each name into a checked relative
 * path with ContainedItemPath, and records rejected names and symbolic links in result.skipped.
 * Folders are created through the destination. WriteItem streams each file into a replacement that
 * is committed, with the mode from FileModeFor, only after the item's checksum has been checked.
 * The first unreadable, damaged or unwritable item ends the run with result.error set.
 */
#include "tools/patchling/UpdateArchive.h"

#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/base/error.h"
#include "platform/base/text.h"

namespace {

constexpr unsigned kHostUnix = 3;  // "version made by" high byte of archives made on Unix
// Items are copied through one heap buffer of this size, so an item of any size needs the same
// memory.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Deleter for the unique_ptr in ExtractArchive, which closes the archive on every return path.
struct UnzipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};

// The Unix mode an archive made on Unix keeps in the high half of the external attributes; 0
// for archives from elsewhere.
uint32_t UnixModeOf(const unz_file_info64& info) {
  if ((info.version >> 8) != kHostUnix) return 0;
  return static_cast<uint32_t>(info.external_fa >> 16);
}

// The mode a file item is given. An archive that keeps Unix modes says whether the item is
// executable; one that does not (made elsewhere) cannot, and the item keeps the mode of the file
// it replaces, so a program replaced from such a package stays runnable.
uint32_t FileModeFor(platform::ContainedFolder& destination, const std::string& path, uint32_t unix_mode) {
  // Mode 0100750 has S_IXUSR and gives 0755, and 0100640 gives 0644; the archive's group and other
  // bits are not kept.
  if (unix_mode != 0) return (unix_mode & S_IXUSR) ? 0755 : 0644;
  if (std::optional<uint32_t> existing = destination.FileMode(path)) return *existing;
  return 0644;
}

bool WriteItem(unzFile zip, platform::ContainedFolder& destination, const std::string& path, uint32_t mode,
               std::string* error) {
  // The steps run in order: open the item, open the replacement, copy, close the item, and only
  // then commit. unzCloseCurrentFile reports a CRC mismatch once the whole item has been read, so
  // a damaged item is caught before Commit.
  if (unzOpenCurrentFile(zip) != UNZ_OK) {
    *error = "cannot read the item";
    return false;
  }
  platform::FileReplacement file = destination.ReplaceFile(path);
  if (!file) {
    unzCloseCurrentFile(zip);
    *error = platform::GetLastErrorText();
    return false;
  }
  std::unique_ptr<char[]> buffer(new char[kChunkBytes]);
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer.get(), kChunkBytes);
    // Negative counts are minizip error codes, put into the message.
    if (n < 0) {
      unzCloseCurrentFile(zip);
      *error = platform::Format("the item's data is damaged (%d)", n);
      return false;
    }
    if (n == 0) break;
    if (!file.Write(buffer.get(), static_cast<std::size_t>(n))) {
      unzCloseCurrentFile(zip);
      *error = platform::GetLastErrorText();
      return false;
    }
  }
  if (unzCloseCurrentFile(zip) != UNZ_OK) {
    *error = "the item's checksum does not match";
    return false;
  }
  if (!file.Commit(mode)) {
    *error = platform::GetLastErrorText();
    return false;
  }
  return true;
}

}  // namespace

std::string ContainedItemPath(std::string_view name, bool* is_folder, std::string* reason) {
  *is_folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (name.empty()) {
    *reason = "empty name";
    return {};
  }
  // "C:x" counts as absolute by its second character, whatever the first one is.
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    *reason = "absolute path";
    return {};
  }
  // The name can hold a zero byte because ExtractArchive builds it with an explicit length.
  if (name.find('\0') != std::string_view::npos) {
    *reason = "zero byte in the name";
    return {};
  }
  std::string path;
  std::size_t start = 0;
  // Using <= lets the part after the last separator be taken. For example, "a\.\b//c/" gives the
  // parts a, ., b, (empty), c, (empty), the path a/b/c and is_folder true.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // A ".." part rejects the whole name, even one such as "a/../b" that would stay inside the
    // folder.
    if (part == "..") {
      *reason = "\"..\" in the path";
      return {};
    }
    if (!path.empty()) path += '/';
    path.append(part);
  }
  // A name made only of separators and dots, such as "./", passes every check but leaves no path.
  if (path.empty()) *reason = "no name left";
  return path;
}

ArchiveResult ExtractArchive(const std::string& zip_path, platform::ContainedFolder& destination,
                             const ArchiveProgress& progress) {
  ArchiveResult result;
  std::unique_ptr<void, UnzipCloser> zip(unzOpen64(zip_path.c_str()));
  unz_global_info64 global{};
  if (!zip || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) {
    result.error = "not a zip archive: " + zip_path;
    return result;
  }
  // Clamped so the count fits the int that the progress callback takes.
  const int count = global.number_entry > INT32_MAX ? INT32_MAX : static_cast<int>(global.number_entry);
  int item = 0;
  int step = unzGoToFirstFile(zip.get());
  for (; step == UNZ_OK; step = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char name_buffer[4096];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name_buffer, sizeof name_buffer, nullptr, 0, nullptr, 0) != UNZ_OK) {
      result.error = platform::Format("item %d cannot be read", item + 1);
      return result;
    }
    // Progress counts every item, skipped ones included.
    if (progress) progress(++item, count);
    // Longer names are cut to 4095 bytes, the buffer's size less one.
    const std::string name(name_buffer, std::min<std::size_t>(info.size_filename, sizeof name_buffer - 1));
    bool is_folder = false;
    std::string reason;
    const std::string path = ContainedItemPath(name, &is_folder, &reason);
    const uint32_t mode = UnixModeOf(info);
    // Set only when the path itself was accepted, so an earlier reason is not overwritten; links
    // are recognised only in archives that keep Unix modes.
    if (!path.empty() && S_ISLNK(mode)) reason = "symbolic link";
    if (path.empty() || !reason.empty()) {
      result.skipped.push_back(name + ": " + reason);
      continue;
    }
    // A trailing separator or a Unix directory mode makes the item a folder.
    if (is_folder || S_ISDIR(mode)) {
      if (!destination.CreateFolders(path)) {
        result.error = name + ": " + platform::GetLastErrorText();
        return result;
      }
    } else if (!WriteItem(zip.get(), destination, path, FileModeFor(destination, path, mode), &reason)) {
      result.error = name + ": " + reason;
      return result;
    }
    ++result.written;
  }
  // UNZ_END_OF_LIST_OF_FILE is the normal end, also for an empty archive, which succeeds with
  // nothing written; any other code means the item list could not be walked.
  if (step != UNZ_END_OF_LIST_OF_FILE) {
    result.error = platform::Format("the archive's list of items is damaged after item %d", item);
    return result;
  }
  result.ok = true;
  return result;
}
