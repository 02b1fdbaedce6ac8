/*
 * Loads the QMZ library and binds its four exports. Free clears the pointers and unloads the
 * library, and Init calls Free on a partial load, so a failed Init leaves the object unloaded.
 */
#include "engine/core/QMZFileDll.h"

#include "Common/LogWriter.h"

bool CQMZFileDll::Init(const std::string& folder) {
  if (m_hModule) return true;
  // Plain concatenation, so the folder must end with the separator: "/app/" gives
  // "/app/QMZFile.dll".
  const std::string path = folder + kQmzFileModuleName;
  m_hModule = platform::LoadLibrary(path);
  if (!m_hModule) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CQMZFileDll::Init(%s), can't load dll %s\n", kQmzFileModuleName, path.c_str());
    return false;
  }
  LoadFromFile = reinterpret_cast<PFN_QMZ_LoadFromFile>(platform::GetProcAddress(m_hModule, "QMZ_LoadFromFile"));
  QueryInterface = reinterpret_cast<PFN_QMZ_QueryInterface>(platform::GetProcAddress(m_hModule, "QMZ_QueryInterface"));
  GetAudioChannel =
      reinterpret_cast<PFN_QMZ_GetAudioChannel>(platform::GetProcAddress(m_hModule, "QMZ_GetAudioChannel"));
  Close = reinterpret_cast<PFN_QMZ_Close>(platform::GetProcAddress(m_hModule, "QMZ_Close"));
  if (!LoadFromFile || !QueryInterface || !GetAudioChannel || !Close) {
    // A library without these would be called through null pointers later.
    LOG_WRITE(LOG_LEVEL_ERROR, "CQMZFileDll::Init(%s), missing exports in %s\n", kQmzFileModuleName, path.c_str());
    Free();
    return false;
  }
  return true;
}

void CQMZFileDll::Free() {
  // The pointers are cleared before unloading, so none is left pointing into a freed module.
  LoadFromFile = nullptr;
  QueryInterface = nullptr;
  GetAudioChannel = nullptr;
  Close = nullptr;
  if (m_hModule) {
    platform::FreeLibrary(m_hModule);
    m_hModule = nullptr;
  }
}
