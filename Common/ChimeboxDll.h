// The core's binding of the sound player: "Chimebox.dll" is loaded from the program folder on
// first use and two exports are bound by name. A failed load is logged and tried again on the
// next use. Unloaded by Free (the core's destructor), after WAV_Close.
#pragma once

#include <string>

#include "audio/chimebox/Chimebox.h"
#include "platform/base/module.h"

class CChimeboxDll {
 public:
  CChimeboxDll() = default;
  ~CChimeboxDll() { Free(); }
  CChimeboxDll(const CChimeboxDll&) = delete;
  CChimeboxDll& operator=(const CChimeboxDll&) = delete;

  // Loads the library from `folder` (ends with '/') unless loaded. False, logged, when the
  // library or one of the exports is missing; nothing stays loaded then.
  bool Init(const std::string& folder);
  // Loads on demand and plays the sound effect; -1 when the library is missing or the sound
  // cannot be played.
  int PlayQMZFile(const std::string& folder, const char* path);
  // WAV_Close when the library is loaded, then unloads it.
  void Free();
  bool IsLoaded() const { return m_hModule != nullptr; }

 private:
  platform::ModuleHandle m_hModule = nullptr;
  PFN_WAV_PlayQMZFile m_pfnPlayQMZFile = nullptr;
  PFN_WAV_Close m_pfnClose = nullptr;
};
