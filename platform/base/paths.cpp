/*
 * Resolves the suite's folders from environment variables, the XDG user-dirs file and the home
 * folder, and wraps POSIX file calls for whole-file reads, atomic writes, appends, listings and
 * private temporary folders. The folder getters build on Env and Home, each trying its sources in
 * order and stripping trailing slashes. The string helpers JoinPath, FileNameOf and FolderOf are
 * shared by the getters and the file calls. DeleteFile, CreatePrivateTempFolder, ReadFileBytes and
 * WriteFileAtomic report failures through SetLastError with the errno value and its text; the
 * other calls set no error and only return false or empty.
 */
#include "platform/base/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/error.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Falls back to the password database when HOME is unset or empty, and to /tmp when the user has
// no entry there either.
std::string Home() {
  std::string h = Env("HOME");
  if (!h.empty()) return h;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return "/tmp";
}

// A lone "/" is kept: "/a//" becomes "/a", while "/" stays "/".
std::string StripTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The XDG documents folder from user-dirs.dirs, if set there.
std::string XdgDocuments() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Home() + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Only lines that start exactly with the key count, so a commented or indented line is
    // skipped.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    // Strips one pair of surrounding quotes and expands a leading $HOME: with HOME=/home/u, the
    // quoted value "$HOME/Docs" becomes /home/u/Docs.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = Home() + v.substr(5);
    // A value that is still not absolute is ignored and later lines are tried; a missing file
    // yields empty.
    if (!v.empty() && v[0] == '/') return v;
  }
  return {};
}

}  // namespace

std::string ProgramPath() {
  // Read once per process. An unreadable link gives an empty path, and ProgramFolder then returns
  // just "/".
  static const std::string path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return path;
}

std::string ProgramFolder() {
  std::string folder = FolderOf(ProgramPath());
  return folder + "/";
}

std::string ProgramFileName() { return FileNameOf(ProgramPath()); }

std::string AppDataFolder() {
  std::string v = Env("SUITE_APPDATA");
  if (v.empty()) v = Env("XDG_DATA_HOME");
  if (v.empty()) v = Home() + "/.local/share";
  return StripTrailingSlash(v);
}

std::string ProgramDataFolder() {
  std::string name = ProgramFileName();
  const size_t dot = name.rfind('.');
  // The dot must not be first, so ".cfg" stays whole. Only the last extension goes: "tool.bin"
  // gives "tool", "a.b.c" gives "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return JoinPath(AppDataFolder(), name);
}

std::string AutostartFolder() {
  std::string v = Env("SUITE_APPDATA");
  // XDG_DATA_HOME is never consulted here; the XDG fallback is the config folder.
  if (!v.empty()) return JoinPath(v, "autostart");
  v = Env("XDG_CONFIG_HOME");
  if (v.empty()) v = Home() + "/.config";
  return JoinPath(v, "autostart");
}

std::string DocumentsFolder() {
  std::string v = Env("SUITE_DOCUMENTS");
  if (v.empty()) v = XdgDocuments();
  if (v.empty()) v = Home() + "/Documents";
  return StripTrailingSlash(v);
}

std::string RuntimeFolder() {
  std::string v = Env("XDG_RUNTIME_DIR");
  if (!v.empty() && DirectoryExists(v)) return StripTrailingSlash(v);
  // /tmp is shared with every user: use the folder only when it is ours, a real folder and
  // private, so nobody else can plant sockets or lock files in it.
  std::string fallback = "/tmp/suite-runtime-" + std::to_string(getuid());
  // The mkdir result is ignored because the folder may already exist; lstat decides, and since it
  // does not follow links, a symbolic link at that name fails the check.
  mkdir(fallback.c_str(), 0700);
  struct stat st {};
  if (lstat(fallback.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    // Group or other permission bits on an otherwise accepted folder are removed instead of
    // rejecting the folder.
    if ((st.st_mode & 077) != 0) chmod(fallback.c_str(), 0700);
    return fallback;
  }
  // Reached when the /tmp entry belongs to someone else or is not a folder. This path is returned
  // whether or not creating it succeeded.
  std::string home_runtime = Home() + "/.cache/suite-runtime";
  CreateDirectories(home_runtime);
  chmod(home_runtime.c_str(), 0700);
  return home_runtime;
}

// Drops every trailing '/' of a and every leading '/' of b: ("a/", "/b") gives "a/b", and an empty
// a gives "/b".
std::string JoinPath(std::string_view a, std::string_view b) {
  std::string out(a);
  while (!out.empty() && out.back() == '/') out.pop_back();
  std::size_t i = 0;
  while (i < b.size() && b[i] == '/') ++i;
  out += '/';
  out.append(b.substr(i));
  return out;
}

std::string FileNameOf(std::string_view path) {
  // Splits on '\\' as well, unlike FolderOf, which splits on '/' only.
  std::size_t pos = path.find_last_of("/\\");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string FolderOf(std::string_view path) {
  std::size_t pos = path.find_last_of('/');
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos));
}

bool CreateDirectories(const std::string& path) {
  std::error_code ec;
  // The error code is ignored and success is judged by existence afterwards, so a folder that was
  // already there counts as success.
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts, while folders and devices do
  // not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool AppendFileBytes(const std::string& path, std::string_view data) {
  // O_APPEND puts each write at the current end. Mode 0600 applies only when the file is created.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write is not retried and sets no last error.
  const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  return ok;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  // A missing or unreadable folder gives an empty list, the same as an empty folder. The order is
  // whatever readdir yields.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

bool DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return true;
  SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
  return false;
}

std::string CreatePrivateTempFolder(std::string_view prefix) {
  std::string base = Env("TMPDIR");
  if (base.empty() || !DirectoryExists(base)) base = "/tmp";
  std::string tmpl = JoinPath(base, std::string(prefix) + "XXXXXX");
  // mkdtemp replaces the trailing XXXXXX inside tmpl's own buffer, so tmpl holds the created path
  // afterwards.
  if (!mkdtemp(tmpl.data())) {
    SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
    return {};
  }
  return tmpl;  // mkdtemp makes it 0700
}

bool ReadFileBytes(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
    return false;
  }
  // Cleared only once the open succeeded; a later read error leaves out holding what was read so
  // far.
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data) {
  std::string folder = FolderOf(path);
  // The temporary file sits in the target's folder so the rename stays on one file system:
  // "dir/a.txt" gives "dir/.a.txt.XXXXXX", and a bare "a.txt" uses ".".
  std::string tmpl = (folder.empty() ? std::string(".") : folder) + "/." + FileNameOf(path) + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    SetLastError(static_cast<uint32_t>(errno), std::strerror(errno));
    return false;
  }
  // mkstemp creates the file 0600; it is widened to 0644 before it replaces the target.
  fchmod(fd, 0644);
  const char* p = data.data();
  std::size_t left = data.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // fsync comes before the rename, so the target name is never switched to content that has not
  // reached the disk.
  if (ok && fsync(fd) != 0) ok = false;
  int saved = errno;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    saved = errno ? errno : saved;
    // On any failure the temporary file is removed and the target keeps its old content.
    unlink(tmpl.c_str());
    SetLastError(static_cast<uint32_t>(saved), std::strerror(saved));
  }
  return ok;
}

}  // namespace platform
