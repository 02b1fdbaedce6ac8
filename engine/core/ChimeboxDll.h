// The core's binding of the sound player library: loaded by full path from the program folder on
// the first sound effect, two exports bound by name. Free closes the player and unloads it (the
// core's destructor).
#pragma once

#include <string>

#include "platform/base/module.h"

class CChimeboxDll {
 public:
  CChimeboxDll() = default;
  ~CChimeboxDll() { Free(); }
  CChimeboxDll(const CChimeboxDll&) = delete;
  CChimeboxDll& operator=(const CChimeboxDll&) = delete;

  // Loads "Chimebox.dll" from `folder` (ends with '/') unless it is loaded. False, logged, when
  // the library cannot be loaded; a missing export only leaves its call undone.
  bool Init(const std::string& folder);
  void Free();
  bool IsLoaded() const { return m_hModule != nullptr; }
  // Plays a QMZ sound file; false when the library is not loaded or lacks the export.
  bool PlayQMZFile(const char* path);

 private:
  platform::ModuleHandle m_hModule = nullptr;
  int (*m_pfnPlayQMZFile)(const char*) = nullptr;
  int (*m_pfnClose)() = nullptr;
};
