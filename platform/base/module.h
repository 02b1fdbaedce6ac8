// Loading modules by file name, as the suite's code loads its libraries.
//
// A name "X.dll" or "X.ax" (any case of the extension) means the file "X.so"; MapModuleName
// is the one place that knows this. LoadLibrary with a bare name searches, in order:
//   1. the process-wide module directory (SetDllDirectory), when one is set;
//   2. the dynamic loader's own search (LD_LIBRARY_PATH, then the RUNPATH of this platform
//      library, which lives in the program folder, then the system folders).
// A name with a '/' is loaded from exactly that path. Modules are opened RTLD_NOW|RTLD_LOCAL,
// so each keeps its own symbols. Failures set the last error (kErrorModNotFound, with the
// loader's text).
#pragma once

#include <string>
#include <string_view>

namespace platform {

using ModuleHandle = void*;

std::string MapModuleName(std::string_view name);

ModuleHandle LoadLibrary(std::string_view name);
// With null: the running program's own module (never null). Otherwise the handle of an
// already loaded module of that name, or null; the handle is not counted, so it is not freed.
ModuleHandle GetModuleHandle(const char* name);
void* GetProcAddress(ModuleHandle module, const char* name);
// The file name (no folder) of the loaded module that holds `address`: "Hubworks.so" for a
// library, the program's file name for code of the program itself; empty for an address that
// lies in no module.
std::string ModuleFileNameOf(const void* address);
bool FreeLibrary(ModuleHandle module);

// Loads a library and keeps it loaded until the process ends, whatever FreeLibrary calls follow:
// for libraries that cannot be unloaded and loaded again in one process (ones that register GLib
// types, for instance) while modules using them come and go. The name is mapped as above; a bare
// name is found by the dynamic loader's own search only. Pinning again is harmless. False (last
// error kErrorModNotFound, with the loader's text) when it cannot be loaded.
bool PinLibrary(std::string_view name);

// Empty text clears the setting. Affects every later LoadLibrary in the process.
void SetDllDirectory(std::string_view folder);
std::string GetDllDirectory();

}  // namespace platform
