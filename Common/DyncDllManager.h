// Loads engine libraries by file name and creates their objects. The manager owns every module
// it loaded; they stay loaded until FreeAll (or the manager's destruction), because the objects
// created from them must not outlive their code.
//
// Used by its owner's thread only; it has no lock.
#pragma once

#include <string>
#include <vector>

#include "platform/base/module.h"
#include "platform/com/unknwn.h"

class CDyncDllManager {
 public:
  CDyncDllManager() = default;
  // Frees what FreeAll has not freed yet.
  ~CDyncDllManager();
  CDyncDllManager(const CDyncDllManager&) = delete;
  CDyncDllManager& operator=(const CDyncDllManager&) = delete;

  // The module loaded under exactly this name (names are compared case-sensitively, so "A.dll"
  // and "a.dll" are two entries), loading it on first use. When the loader's search does not
  // find it, the program folder is tried, which also makes the program folder the process-wide
  // module directory. Null when it cannot be loaded (logged).
  platform::ModuleHandle LoadDll(const std::string& name);

  // Calls the export `function_name` of library `dll_name` without arguments and returns its
  // result (for engine libraries the new object of "CreateInstance"). Null when the library or
  // the export is missing (logged).
  void* CallDllFunction(const std::string& dll_name, const std::string& function_name);

  // Creates an object of class `clsid` with interface `iid` through the library's own class
  // factory ("DllGetClassObject"), without the system's class registration.
  bool CallDllGetClassObject(const std::string& dll_name, platform::REFCLSID clsid, platform::REFIID iid,
                             void** object);

  // Lists the modules on the debugger output and frees them all; the list is emptied.
  void FreeAll();

  std::size_t ModuleCount() const { return m_modules.size(); }

 private:
  struct Entry {
    std::string name;  // exactly as the caller passed it
    platform::ModuleHandle module;
  };
  std::vector<Entry> m_modules;
};
