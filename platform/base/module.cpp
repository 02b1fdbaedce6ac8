/*
 * Maps module names to shared-object files and loads, finds, resolves and releases them through
 * the dynamic loader, recording failures as the thread's last error. MapModuleName turns
 * backslashes into slashes and a .dll or .ax ending into .so; LoadLibrary, GetModuleHandle and
 * PinLibrary all pass names through it. LoadLibrary tries a bare file name in the folder set by
 * SetDllDirectory before the loader's own search, and that folder is shared state guarded by one
 * mutex.
 */
#include "platform/base/module.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace platform {
namespace {
std::mutex g_dir_lock;
std::string g_dll_directory;  // guarded by g_dir_lock

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}
}  // namespace

std::string MapModuleName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  // The suffix test ignores case, so "Codec.DLL" becomes "Codec.so"; a name with neither ending
  // comes back changed only in its slashes.
  for (std::string_view ext : {".dll", ".ax"}) {
    if (EndsWithNoCase(out, ext)) return out.substr(0, out.size() - ext.size()) + ".so";
  }
  return out;
}

ModuleHandle LoadLibrary(std::string_view name) {
  std::string file = MapModuleName(name);
  if (file.empty()) {
    SetLastError(kErrorModNotFound, "empty module name");
    return nullptr;
  }
  std::string first_error;
  // Only a name without a slash is tried in the DLL directory, and only when the file exists
  // there.
  if (file.find('/') == std::string::npos) {
    std::string dir = GetDllDirectory();
    if (!dir.empty()) {
      std::string path = JoinPath(dir, file);
      if (FileExists(path)) {
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
        const char* e = dlerror();
        first_error = e ? e : "";
      }
    }
  }
  if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  const char* e = dlerror();
  // When the file was found in the DLL directory but failed to load, that error is reported
  // instead of the one from the loader's search.
  SetLastError(kErrorModNotFound, first_error.empty() ? std::string(e ? e : "") : first_error);
  return nullptr;
}

ModuleHandle GetModuleHandle(const char* name) {
  if (!name) {
    // A null name gives the main program's handle, opened on the first call and kept.
    static void* self = dlopen(nullptr, RTLD_NOW);
    return self;
  }
  std::string file = MapModuleName(name);
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!h) {
    SetLastError(kErrorModNotFound, file + " is not loaded");
    return nullptr;
  }
  dlclose(h);  // RTLD_NOLOAD still counts a reference
  return h;
}

void* GetProcAddress(ModuleHandle module, const char* name) {
  if (!module || !name) {
    SetLastError(kErrorInvalidHandle, "no module");
    return nullptr;
  }
  // Clearing any pending loader error first means a null result reports only this lookup's error.
  dlerror();
  void* sym = dlsym(module, name);
  if (!sym) {
    const char* e = dlerror();
    SetLastError(kErrorProcNotFound, e ? e : name);
  }
  return sym;
}

std::string ModuleFileNameOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  // The loader names the program's own map with an empty name.
  if (!map->l_name || !*map->l_name) return ProgramFileName();
  return FileNameOf(map->l_name);
}

bool FreeLibrary(ModuleHandle module) {
  if (!module) return false;
  return dlclose(module) == 0;
}

bool PinLibrary(std::string_view name) {
  const std::string file = MapModuleName(name);
  // The handle is dropped on purpose: RTLD_NODELETE keeps the library even after dlclose.
  if (dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE)) return true;
  const char* e = dlerror();
  SetLastError(kErrorModNotFound, e ? e : file + " cannot be loaded");
  return false;
}

void SetDllDirectory(std::string_view folder) {
  std::lock_guard<std::mutex> g(g_dir_lock);
  g_dll_directory.assign(folder);
}

std::string GetDllDirectory() {
  std::lock_guard<std::mutex> g(g_dir_lock);
  return g_dll_directory;
}

}  // namespace platform
