// The core's binding of the QMZ container library: loaded by full path from the program folder,
// four exports bound by name. Unloaded by Free (the core's destructor).
#pragma once

#include <string>

#include "formats/qmzfile/QMZFile.h"
#include "platform/base/module.h"

class CQMZFileDll {
 public:
  CQMZFileDll() = default;
  ~CQMZFileDll() { Free(); }
  CQMZFileDll(const CQMZFileDll&) = delete;
  CQMZFileDll& operator=(const CQMZFileDll&) = delete;

  // Loads "QMZFile.dll" from `folder` (ends with '/'). False, logged, when the library or one
  // of the exports is missing; nothing stays loaded then.
  bool Init(const std::string& folder);
  void Free();
  bool IsLoaded() const { return m_hModule != nullptr; }

  PFN_QMZ_LoadFromFile LoadFromFile = nullptr;
  PFN_QMZ_QueryInterface QueryInterface = nullptr;
  PFN_QMZ_GetAudioChannel GetAudioChannel = nullptr;
  PFN_QMZ_Close Close = nullptr;

 private:
  platform::ModuleHandle m_hModule = nullptr;
};
