// Writing files beneath one folder and nowhere else, for content whose names come from outside
// (archive items, downloaded files).
//
// A ContainedFolder holds the folder open. Paths given to it are relative, '/'-separated, and
// every part must be a real name: empty parts, "." and ".." are refused, and so is a leading '/'.
// Folders on the way are entered without following symbolic links (a link planted inside the
// folder cannot lead out of it) and created (mode 0755) when missing.
//
// Files are replaced, never rewritten in place: FileReplacement writes a new file next to the
// target (".<name>.<random>", mode 0600 while it is written) and Commit gives it its mode, flushes
// it to disk and renames it over the target. Until Commit the target keeps its old content; an
// uncommitted replacement is removed when it goes away, so an interrupted update never leaves a
// half-written program behind. A target that is a symbolic link is replaced by the file (the
// link itself, not what it points to).
//
// Failures set the last error (platform/base/error.h) with the path and the reason. Objects are
// movable, not copyable; one thread at a time may use an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FileReplacement;

class ContainedFolder {
 public:
  ContainedFolder() = default;
  ~ContainedFolder();
  ContainedFolder(ContainedFolder&& other) noexcept;
  ContainedFolder& operator=(ContainedFolder&& other) noexcept;
  ContainedFolder(const ContainedFolder&) = delete;
  ContainedFolder& operator=(const ContainedFolder&) = delete;

  // Opens an existing folder (a symbolic link to a folder is followed here, once: the caller
  // names the folder). An invalid object when it is not a folder.
  static ContainedFolder Open(const std::string& path);
  bool IsValid() const { return m_fd >= 0; }
  explicit operator bool() const { return IsValid(); }
  const std::string& Path() const { return m_path; }

  // True when every part of `relative` is a name it accepts (see above).
  static bool IsContainedPath(std::string_view relative);

  // Creates the folder `relative` and its missing parents.
  bool CreateFolders(std::string_view relative);
  // The permission bits (0777 part) of the regular file at `relative`; nullopt when there is
  // none (or a link or folder stands there).
  std::optional<uint32_t> FileMode(std::string_view relative);
  // Starts replacing the file at `relative`, creating missing folders on the way.
  FileReplacement ReplaceFile(std::string_view relative);

 private:
  // Opens the folder that holds `relative`'s last part; its fd (owned by the caller) and that
  // part's name, or -1.
  int OpenParent(std::string_view relative, bool create, std::string* name);

  int m_fd = -1;
  std::string m_path;
};

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // discards an uncommitted file
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  bool IsValid() const { return m_fd >= 0; }
  explicit operator bool() const { return IsValid(); }

  bool Write(const void* data, std::size_t size);
  // Gives the file `mode` (permission bits), flushes it and renames it over the target. After
  // Commit (successful or not) the object is spent.
  bool Commit(uint32_t mode);
  // Removes the new file; the target stays as it was.
  void Discard();

 private:
  friend class ContainedFolder;
  FileReplacement(int dir_fd, int fd, std::string temp_name, std::string name, std::string shown_path);

  int m_dir_fd = -1;  // owned
  int m_fd = -1;
  std::string m_temp_name;
  std::string m_name;
  std::string m_shown_path;  // for error texts
};

}  // namespace platform
