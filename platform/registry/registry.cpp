/*
 * Implements the registry calls on text hive files, one for the user hive and one for the machine
 * hive, with HKEY_CLASSES_ROOT as a view of the machine hive's SOFTWARE\Classes. A handle is a
 * number in a process-wide table that maps it to a KeyRef holding the hive, the path and the
 * access rights. No tree is kept between calls: reads load and parse the hive file each time, and
 * writes pass a TreeChange to UpdateHive, which re-parses under the file lock and serializes only
 * when the change reports one. A hive that fails to parse is reported and left unwritten. Writes
 * that reach the user Run key, or a key above it, then rewrite the matching XDG autostart entries.
 */
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/unknwn.h"
#include "platform/registry/file_update.h"
#include "platform/registry/hive.h"

namespace platform {
namespace {

enum class Hive { User, Machine };

// What a handle stands for: a path from the root of a hive.
struct KeyRef {
  Hive hive = Hive::User;
  // Holds the key names as the tree spells them, not as the caller typed them.
  std::vector<std::string> path;
  // The rights asked for when the handle was opened; each call checks the bit it needs (query,
  // set, enumerate, create).
  REGSAM access = KEY_ALL_ACCESS;
  // A root (HKEY_CLASSES_ROOT's prefix may be missing: the view is then empty, not deleted).
  bool is_root = false;
};

std::mutex g_handles_lock;
// Maps each handle number to its KeyRef.
std::unordered_map<uintptr_t, KeyRef> g_handles;  // guarded by g_handles_lock
// Each new handle takes the next number, counting up in steps of 4.
uintptr_t g_next_handle = 0x1000;                  // guarded by g_handles_lock

// The three predefined roots are answered without the table or the lock. A copy of the KeyRef is
// returned, so callers use it after the lock has been released.
bool Lookup(HKEY key, KeyRef* out) {
  if (key == HKEY_CURRENT_USER) {
    *out = KeyRef{Hive::User, {}, KEY_ALL_ACCESS, true};
    return true;
  }
  if (key == HKEY_LOCAL_MACHINE) {
    *out = KeyRef{Hive::Machine, {}, KEY_ALL_ACCESS, true};
    return true;
  }
  if (key == HKEY_CLASSES_ROOT) {
    *out = KeyRef{Hive::Machine, {"SOFTWARE", "Classes"}, KEY_ALL_ACCESS, true};
    return true;
  }
  std::lock_guard<std::mutex> g(g_handles_lock);
  auto it = g_handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == g_handles.end()) return false;
  *out = it->second;
  return true;
}

HKEY AddHandle(KeyRef ref) {
  std::lock_guard<std::mutex> g(g_handles_lock);
  uintptr_t h = g_next_handle;
  g_next_handle += 4;
  g_handles.emplace(h, std::move(ref));
  return reinterpret_cast<HKEY>(h);
}

const char* HiveName(Hive h) { return h == Hive::User ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE"; }

std::string RegistryFolder() {
  // A set, non-empty SUITE_REGISTRY_DIR wins and is read on every call; otherwise the folder is
  // "suite-registry" under AppDataFolder(). The user hive file is then "HKEY_CURRENT_USER.reg" in
  // that folder.
  const char* dir = std::getenv("SUITE_REGISTRY_DIR");
  if (dir && *dir) return dir;
  return JoinPath(AppDataFolder(), "suite-registry");
}

std::string HivePath(Hive h) { return JoinPath(RegistryFolder(), std::string(HiveName(h)) + ".reg"); }

std::string BrokenText(const std::string& path, const hive::ParseError& e) {
  // Also used by RegCheckHive, so both paths describe a broken hive with the same words.
  return Format("registry hive %s, line %d: %s. The file is left as it is: fix or remove it.", path.c_str(), e.line,
                e.reason.c_str());
}

// Sets the last error and tells stderr once per distinct fault, so a broken hive is noticed
// without flooding a log that polls the registry.
void ReportBroken(const std::string& path, const hive::ParseError& e) {
  std::string text = BrokenText(path, e);
  // The last error is set on every call; only the stderr line is limited.
  SetLastError(static_cast<uint32_t>(ERROR_BADDB), text);
  static std::mutex lock;
  // Keeps every distinct message for the life of the process; the same fault on a different line
  // gives new text and is printed again.
  static std::set<std::string> told;
  std::lock_guard<std::mutex> g(lock);
  if (told.insert(text).second) std::fprintf(stderr, "%s\n", text.c_str());
}

LONG ErrnoToRegError(int err, LONG fallback) {
  // Only permission errors are mapped; every other errno becomes `fallback`.
  return (err == EACCES || err == EPERM || err == EROFS) ? ERROR_ACCESS_DENIED : fallback;
}

LONG LoadHive(Hive h, hive::Key& root) {
  std::string path = HivePath(h);
  std::string text;
  if (!ReadFileBytes(path, text)) {
    // The last error is compared with errno values, so this relies on ReadFileBytes leaving an
    // errno in it.
    int err = static_cast<int>(GetLastError());
    // A missing file or folder reads as an empty hive, so on a fresh setup lookups end in
    // ERROR_FILE_NOT_FOUND rather than a read error.
    if (err == ENOENT || err == ENOTDIR) return ERROR_SUCCESS;  // no file yet: an empty hive
    return ErrnoToRegError(err, ERROR_CANTREAD);
  }
  hive::ParseError e;
  if (!hive::Parse(text, root, &e)) {
    ReportBroken(path, e);
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

// The key of `ref` in `root`. A root's own key is created in the (local) tree when missing,
// so an absent HKEY_CLASSES_ROOT prefix reads as an empty key; *created_root tells whether
// that happened. Null when a non-root key no longer exists.
hive::Key* Resolve(hive::Key& root, const KeyRef& ref, bool* created_root = nullptr) {
  if (created_root) *created_root = false;
  if (!ref.is_root) return root.Find(ref.path);
  hive::Key* k = &root;
  for (const std::string& part : ref.path) {
    bool created = false;
    // For the user and machine roots the path is empty and the loop just returns `root`. For
    // HKEY_CLASSES_ROOT a missing prefix is created in this tree only; readers discard it, while
    // writers pass `changed` so the prefix reaches the file along with their edit.
    k = &k->SubkeyOrNew(part, &created);
    if (created && created_root) *created_root = true;
  }
  return k;
}

// Runs `fn` on the current tree under the hive's write lock and writes the tree back when it
// reports a change.
using TreeChange = std::function<LONG(hive::Key& root, bool* changed)>;

LONG UpdateHive(Hive h, const TreeChange& fn, const std::function<void(const hive::Key&)>& after_write = {}) {
  std::string path = HivePath(h);
  // The hive's folder is created first, so the first write on a fresh setup also creates the file.
  if (!CreateDirectories(FolderOf(path))) return ErrnoToRegError(errno, ERROR_CANTWRITE);
  LONG result = ERROR_SUCCESS;
  // Declared outside the callbacks so after_write sees the tree exactly as the change left it.
  hive::Key root;
  int err = UpdateFileLocked(
      path,
      [&](std::string& content) {
        hive::ParseError e;
        // A hive that does not parse is kept as it is, never replaced with a partial tree.
        if (!hive::Parse(content, root, &e)) {
          ReportBroken(path, e);
          result = ERROR_BADDB;
          return FileChange::Keep;
        }
        bool changed = false;
        result = fn(root, &changed);
        // A failed change or one that changed nothing returns Keep, so the file keeps its exact
        // bytes and layout.
        if (result != ERROR_SUCCESS || !changed) return FileChange::Keep;
        content = hive::Serialize(root, std::string(HiveName(h)) + " hive of the suite's registry");
        return FileChange::Write;
      },
      [&] {
        if (after_write) after_write(root);
      });
  // An error from the file update takes precedence over the result of fn.
  if (err) return ErrnoToRegError(err, ERROR_CANTWRITE);
  return result;
}

// Splits a caller's sub-key path.
LONG SplitSubKey(const char* sub_key, std::vector<std::string>* parts) {
  // A null or empty sub_key means the key itself. One trailing backslash is dropped, so "A\\B\\"
  // gives {"A","B"}. A leading or doubled backslash, or a lone "\\", makes an empty part, and
  // IsValidKeyName then rejects it with ERROR_BAD_PATHNAME.
  parts->clear();
  if (!sub_key || !*sub_key) return ERROR_SUCCESS;
  std::string_view s(sub_key);
  if (s.back() == '\\') s.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = s.find('\\', start);
    std::string_view part = s.substr(start, sep == std::string_view::npos ? s.npos : sep - start);
    if (!hive::IsValidKeyName(part)) return ERROR_BAD_PATHNAME;
    parts->emplace_back(part);
    if (sep == std::string_view::npos) return ERROR_SUCCESS;
    start = sep + 1;
  }
}

// A null name and "" both name the default value.
std::string_view ValueName(const char* name) { return name ? std::string_view(name) : std::string_view(); }

// The bytes a query hands out: text gets its terminator back.
std::string Payload(const hive::Value& v) {
  std::string out = v.data;
  // REG_SZ is stored without its terminator and gets it back here: "abc" is handed out as 4 bytes.
  if (v.type == REG_SZ) out.push_back('\0');
  return out;
}

// A null `data` is a size query, and data_size may then be null too. When the buffer is too small,
// nothing is copied, *data_size gets the size needed and ERROR_MORE_DATA is returned; *type is set
// in both cases.
LONG CopyOut(const hive::Value& v, DWORD* type, BYTE* data, DWORD* data_size) {
  if (type) *type = v.type;
  std::string bytes = Payload(v);
  DWORD n = static_cast<DWORD>(bytes.size());
  if (!data) {
    if (data_size) *data_size = n;
    return ERROR_SUCCESS;
  }
  if (*data_size < n) {
    *data_size = n;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), n);
  *data_size = n;
  return ERROR_SUCCESS;
}

// Reads one value of the key `ref`.
LONG ReadValue(const KeyRef& ref, std::string_view name, hive::Value* out) {
  hive::Key root;
  if (LONG rc = LoadHive(ref.hive, root)) return rc;
  hive::Key* key = Resolve(root, ref);
  if (!key) return ERROR_KEY_DELETED;
  hive::Value* v = key->FindValue(name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  *out = *v;
  return ERROR_SUCCESS;
}

// ---- Start with the session: the Run key mirrored to XDG autostart entries ----

const std::vector<std::string>& RunKeyPath() {
  static const std::vector<std::string> path{"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
  return path;
}

// True when `path` is the Run key or one of its ancestors (deleting it removes the Run key).
bool TouchesRunKey(Hive h, const std::vector<std::string>& path) {
  // A prefix match, without case, in the user hive only: {"Software","Microsoft"} and the empty
  // path of the user root match, while a subkey below Run, being longer, does not.
  if (h != Hive::User || path.size() > RunKeyPath().size()) return false;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (!EqualsNoCase(path[i], RunKeyPath()[i])) return false;
  return true;
}

constexpr std::string_view kAutostartPrefix = "suite-run-";

std::string AutostartFileName(std::string_view value_name) {
  std::string out(kAutostartPrefix);
  for (char c : value_name) {
    // Each byte outside letters, digits, '-', '_' and '.' becomes '_', so "My App" gives
    // "suite-run-My_App.desktop", and each byte of a multi-byte character turns into its own '_'.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.';
    out.push_back(plain ? c : '_');
  }
  return out + ".desktop";
}

// A string for a desktop entry: its own escapes for backslash and line breaks.
std::string DesktopEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The value is the full path of a program: it becomes one quoted argument, so nothing in it
// can add arguments or field codes.
std::string DesktopExec(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    // Inside the quotes, '"', '`', '$' and '\\' get a backslash and '%' is doubled; DesktopEscape
    // then doubles every backslash again for the entry's string syntax. "/x/a$b" becomes
    // "/x/a\\$b" in quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return DesktopEscape(quoted);
}

// Makes the autostart folder match the Run key: one entry per named REG_SZ or REG_EXPAND_SZ value,
// written only when its text differs, then every file with the prefix that no value produced is
// deleted, all of them when the Run key is gone. The default value and other types are skipped,
// and data is used as stored, without expansion. The const_cast only allows calling Find; the tree
// is not changed.
void SyncAutostart(const hive::Key& user_root) {
  std::string folder = AutostartFolder();
  std::set<std::string> wanted;
  hive::Key* run = const_cast<hive::Key&>(user_root).Find(RunKeyPath());
  if (run) {
    for (const hive::Value& v : run->values) {
      if (v.name.empty() || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) continue;
      std::string file = AutostartFileName(v.name);
      wanted.insert(file);
      std::string text = "[Desktop Entry]\nType=Application\nName=" + DesktopEscape(v.name) +
                         "\nExec=" + DesktopExec(v.data) + "\nX-GNOME-Autostart-enabled=true\n";
      std::string path = JoinPath(folder, file);
      std::string current;
      if (ReadFileBytes(path, current) && current == text) continue;
      if (CreateDirectories(folder)) WriteFileAtomic(path, text);
    }
  }
  for (const std::string& name : ListDirectory(folder)) {
    if (name.rfind(kAutostartPrefix, 0) == 0 && !wanted.count(name)) DeleteFile(JoinPath(folder, name));
  }
}

std::function<void(const hive::Key&)> AutostartMirror(Hive h, const std::vector<std::string>& target) {
  // An empty function when the target cannot affect the Run key, so only writes that can change it
  // pass a mirror to UpdateHive.
  if (!TouchesRunKey(h, target)) return {};
  return [](const hive::Key& root) { SyncAutostart(root); };
}

std::vector<std::string> Joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD /*options*/, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG rc = SplitSubKey(sub_key, &parts)) return rc;
  hive::Key root;
  if (LONG rc = LoadHive(ref.hive, root)) return rc;
  hive::Key* k = Resolve(root, ref);
  if (!k) return ERROR_KEY_DELETED;
  // The WOW64 view bits are dropped, since there is only one view. A handle stays a root only when
  // no subkey was given, so opening "" under HKEY_CLASSES_ROOT gives another root whose missing
  // prefix reads as empty.
  KeyRef opened{ref.hive, ref.path, sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY), ref.is_root && parts.empty()};
  for (const std::string& part : parts) {
    k = k->FindSubkey(part);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Stores the tree's spelling of each name, whatever case the caller used.
    opened.path.push_back(k->name);
  }
  *result = AddHandle(std::move(opened));
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD /*reserved*/, char* /*class_name*/, DWORD /*options*/,
                    REGSAM sam, const void* /*security*/, HKEY* result, DWORD* disposition) {
  // A null sub_key is refused here, while "" opens or creates the key itself.
  if (!result || !sub_key) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG rc = SplitSubKey(sub_key, &parts)) return rc;
  // An existing key is opened without taking the write lock, so reading users of a read-only
  // hive can still "create" what is there.
  HKEY existing = nullptr;
  LONG rc = RegOpenKeyEx(key, sub_key, 0, sam, &existing);
  if (rc == ERROR_SUCCESS) {
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    *result = existing;
    return ERROR_SUCCESS;
  }
  // Only a missing key goes on to creation; a bad path, an unreadable or broken hive, or a deleted
  // parent is returned as it is.
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  // The predefined roots carry KEY_ALL_ACCESS, so this only limits handles opened with fewer
  // rights.
  if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  KeyRef opened{ref.hive, ref.path, sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY), false};
  bool created_any = false;
  rc = UpdateHive(ref.hive, [&](hive::Key& root, bool* changed) -> LONG {
    // Both are reset at the start, so they depend only on the tree this run of the callback works
    // on.
    opened.path = ref.path;
    created_any = false;
    hive::Key* k = Resolve(root, ref, changed);
    if (!k) return ERROR_KEY_DELETED;
    for (const std::string& part : parts) {
      bool created = false;
      // When another process created the key between the open attempt and the lock, SubkeyOrNew
      // finds it and the disposition becomes REG_OPENED_EXISTING_KEY.
      k = &k->SubkeyOrNew(part, &created);
      created_any = created_any || created;
      opened.path.push_back(k->name);
    }
    *changed = *changed || created_any;
    return ERROR_SUCCESS;
  });
  if (rc) return rc;
  if (disposition) *disposition = created_any ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = AddHandle(std::move(opened));
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* value_name, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                     DWORD* data_size) {
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  hive::Value v;
  if (LONG rc = ReadValue(ref, ValueName(value_name), &v)) return rc;
  return CopyOut(v, type, data, data_size);
}

LONG RegSetValueEx(HKEY key, const char* value_name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD data_size) {
  if (!data && data_size) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string bytes;
  if (type == REG_SZ) {
    // Up to the first NUL, never reading past it: callers used to wide text pass sizes of
    // (characters + 1) * 2 for a buffer half as long.
    if (data) bytes.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), data_size));
  } else if (data) {
    bytes.assign(reinterpret_cast<const char*>(data), data_size);
  }
  // A DWORD must be exactly 4 bytes; a REG_SZ with data_size 0 or a null `data` stores empty text.
  if (type == REG_DWORD && bytes.size() != 4) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string name(ValueName(value_name));
  return UpdateHive(
      ref.hive,
      [&](hive::Key& root, bool* changed) -> LONG {
        hive::Key* k = Resolve(root, ref, changed);
        if (!k) return ERROR_KEY_DELETED;
        // SetValue reports false for an identical type and data, so repeating a set leaves the
        // hive file untouched.
        if (k->SetValue(name, type, bytes)) *changed = true;
        return ERROR_SUCCESS;
      },
      AutostartMirror(ref.hive, ref.path));
}

LONG RegDeleteValue(HKEY key, const char* value_name) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string name(ValueName(value_name));
  return UpdateHive(
      ref.hive,
      [&](hive::Key& root, bool* changed) -> LONG {
        // For a root, Find is used instead of Resolve, so a missing HKEY_CLASSES_ROOT prefix is
        // not created just to report that the value is absent.
        hive::Key* k = ref.is_root ? root.Find(ref.path) : Resolve(root, ref);
        if (!k) return ref.is_root ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // A missing value gives ERROR_FILE_NOT_FOUND and nothing is written.
        if (!k->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        *changed = true;
        return ERROR_SUCCESS;
      },
      AutostartMirror(ref.hive, ref.path));
}

LONG RegDeleteKey(HKEY key, const char* sub_key) {
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG rc = SplitSubKey(sub_key, &parts)) return rc;
  std::vector<std::string> target = Joined(ref.path, parts);
  // Refuses deleting a predefined root itself: RegDeleteKey(HKEY_CLASSES_ROOT, "") would otherwise
  // target SOFTWARE\Classes, a non-empty path that the next check would let through.
  if (parts.empty() && ref.is_root) return ERROR_ACCESS_DENIED;
  if (target.empty()) return ERROR_ACCESS_DENIED;
  std::vector<std::string> parent_path(target.begin(), target.end() - 1);
  return UpdateHive(
      ref.hive,
      [&](hive::Key& root, bool* changed) -> LONG {
        // A non-root handle whose own key has been removed reports that, instead of a missing
        // subkey.
        if (!ref.is_root && !root.Find(ref.path)) return ERROR_KEY_DELETED;
        hive::Key* parent = root.Find(parent_path);
        hive::Key* child = parent ? parent->FindSubkey(target.back()) : nullptr;
        if (!child) return ERROR_FILE_NOT_FOUND;
        // Only a key without subkeys is deleted; its values go with it.
        if (!child->subkeys.empty()) return ERROR_ACCESS_DENIED;
        parent->RemoveSubkey(target.back());
        *changed = true;
        return ERROR_SUCCESS;
      },
      AutostartMirror(ref.hive, target));
}

LONG RegDeleteTree(HKEY key, const char* sub_key) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> parts;
  if (LONG rc = SplitSubKey(sub_key, &parts)) return rc;
  std::vector<std::string> target = Joined(ref.path, parts);
  return UpdateHive(
      ref.hive,
      [&](hive::Key& root, bool* changed) -> LONG {
        hive::Key* k = root.Find(ref.path);
        if (!k) return ref.is_root ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        // An empty sub_key clears the values and subkeys of the handle's own key but keeps the
        // key; it counts as a change only when there was something to clear.
        if (parts.empty()) {
          *changed = !k->values.empty() || !k->subkeys.empty();
          k->values.clear();
          k->subkeys.clear();
          return ERROR_SUCCESS;
        }
        hive::Key* parent = k->Find(std::vector<std::string>(parts.begin(), parts.end() - 1));
        if (!parent || !parent->RemoveSubkey(parts.back())) return ERROR_FILE_NOT_FOUND;
        *changed = true;
        return ERROR_SUCCESS;
      },
      AutostartMirror(ref.hive, target));
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* /*reserved*/, char* class_name,
                  DWORD* class_size, FILETIME* last_write) {
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  hive::Key root;
  if (LONG rc = LoadHive(ref.hive, root)) return rc;
  hive::Key* k = Resolve(root, ref);
  if (!k) return ERROR_KEY_DELETED;
  // Indexes follow stored order in a tree loaded afresh on every call, so a change between calls
  // shifts later indexes.
  if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& sub = k->subkeys[index]->name;
  // *name_size must leave room for the terminator; on ERROR_MORE_DATA it is left unchanged, and on
  // success it holds the length without the terminator.
  if (*name_size < sub.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, sub.c_str(), sub.size() + 1);
  *name_size = static_cast<DWORD>(sub.size());
  // Classes and write times are not stored, so they are handed out empty and zero.
  if (class_name && class_size && *class_size > 0) class_name[0] = '\0';
  if (class_size) *class_size = 0;
  if (last_write) *last_write = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                  DWORD* data_size) {
  if (!name || !name_size || (data && !data_size)) return ERROR_INVALID_PARAMETER;
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  hive::Key root;
  if (LONG rc = LoadHive(ref.hive, root)) return rc;
  hive::Key* k = Resolve(root, ref);
  if (!k) return ERROR_KEY_DELETED;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const hive::Value& v = k->values[index];
  // The name is copied before the data, so it is already in place when CopyOut returns
  // ERROR_MORE_DATA.
  if (*name_size < v.name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(name, v.name.c_str(), v.name.size() + 1);
  *name_size = static_cast<DWORD>(v.name.size());
  return CopyOut(v, type, data, data_size);
}

LONG RegGetValue(HKEY key, const char* sub_key, const char* value_name, DWORD flags, DWORD* type, void* data,
                 DWORD* data_size) {
  if (data && !data_size) return ERROR_INVALID_PARAMETER;
  HKEY opened = nullptr;
  // A temporary handle with KEY_QUERY_VALUE is opened for the subkey and closed on every path
  // before returning.
  if (sub_key && *sub_key) {
    if (LONG rc = RegOpenKeyEx(key, sub_key, 0, KEY_QUERY_VALUE, &opened)) return rc;
    key = opened;
  }
  KeyRef ref;
  LONG rc = Lookup(key, &ref) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  if (rc == ERROR_SUCCESS && !(ref.access & KEY_QUERY_VALUE)) rc = ERROR_ACCESS_DENIED;
  hive::Value v;
  if (rc == ERROR_SUCCESS) rc = ReadValue(ref, ValueName(value_name), &v);
  if (opened) RegCloseKey(opened);
  if (rc) return rc;
  DWORD allowed = 0;
  switch (v.type) {
    case REG_NONE: allowed = RRF_RT_REG_NONE; break;
    case REG_SZ: allowed = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: allowed = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: allowed = RRF_RT_REG_BINARY; break;
    case REG_DWORD: allowed = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: allowed = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: allowed = RRF_RT_REG_QWORD; break;
    default: allowed = 0;
  }
  // A REG_SZ value read with RRF_RT_REG_DWORD fails here, before CopyOut, so *type stays unset.
  // Types with no RRF_RT bit are readable only when all of RRF_RT_ANY is given.
  if (!(flags & allowed) && (flags & RRF_RT_ANY) != RRF_RT_ANY) return ERROR_UNSUPPORTED_TYPE;
  return CopyOut(v, type, static_cast<BYTE*>(data), data_size);
}

LONG RegCloseKey(HKEY key) {
  // The predefined roots are not in the table and always close successfully; a second close of any
  // other handle gives ERROR_INVALID_HANDLE.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> g(g_handles_lock);
  return g_handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegFlushKey(HKEY key) {
  KeyRef ref;
  // Every write has already replaced the file, so only the handle is checked.
  return Lookup(key, &ref) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetStringValue(HKEY key, const char* value_name, const std::string& text) {
  // The size includes the terminator; RegSetValueEx stops at the first NUL, so text with an
  // embedded NUL is stored only up to it.
  return RegSetValueEx(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

LONG RegSetDwordValue(HKEY key, const char* value_name, DWORD value) {
  // The 4 bytes are stored in the host's byte order.
  return RegSetValueEx(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG RegQueryStringValue(HKEY key, const char* value_name, std::string* text) {
  KeyRef ref;
  if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
  if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  hive::Value v;
  if (LONG rc = ReadValue(ref, ValueName(value_name), &v)) return rc;
  // Accepts both string types and returns REG_EXPAND_SZ data as stored, without expanding it.
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  text->assign(v.data.c_str());  // REG_EXPAND_SZ is stored as given and may carry its NUL
  return ERROR_SUCCESS;
}

LONG RegQueryDwordValue(HKEY key, const char* value_name, DWORD* value) {
  DWORD size = sizeof *value;
  DWORD type = 0;
  DWORD v = 0;
  // RRF_RT_REG_DWORD refuses any other type, and a stored DWORD is always 4 bytes, so it fits
  // `size`; *value is left unchanged on failure.
  LONG rc = RegGetValue(key, nullptr, value_name, RRF_RT_REG_DWORD, &type, &v, &size);
  if (rc == ERROR_SUCCESS) *value = v;
  return rc;
}

std::string RegHiveFilePath(HKEY root) {
  // Anything but HKEY_CURRENT_USER, including HKEY_CLASSES_ROOT, maps to the machine hive file.
  return HivePath(root == HKEY_CURRENT_USER ? Hive::User : Hive::Machine);
}

// Checks a hive the way LoadHive reads it, but returns the message instead of going through
// ReportBroken, so nothing is printed and ERROR_BADDB is not set. A missing file counts as sound,
// like an empty hive.
bool RegCheckHive(HKEY root, std::string* problem) {
  std::string path = RegHiveFilePath(root);
  std::string text;
  if (!ReadFileBytes(path, text)) {
    int err = static_cast<int>(GetLastError());
    if (err == ENOENT || err == ENOTDIR) return true;
    if (problem) *problem = Format("registry hive %s cannot be read: %s", path.c_str(), std::strerror(err));
    return false;
  }
  hive::Key tree;
  hive::ParseError e;
  if (hive::Parse(text, tree, &e)) return true;
  if (problem) *problem = BrokenText(path, e);
  return false;
}

}  // namespace platform
