/*
 * Binds the sound player library lazily. Init loads it once and resolves both exports. PlayQMZFile
 * calls Init on every use, so a failed load is tried again. Free undoes Init in reverse order,
 * calling the close export before unloading.
 */
#include "Common/ChimeboxDll.h"

#include "Common/LogWriter.h"
#include "platform/base/text.h"

bool CChimeboxDll::Init(const std::string& folder) {
  // A loaded module means both exports were bound, because a failed binding frees the module
  // again.
  if (m_hModule) return true;
  const std::string path = platform::Format("%s%s", folder.c_str(), kChimeboxModuleName);
  m_hModule = platform::LoadLibrary(path);
  if (!m_hModule) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CChimeboxDll::Init(%s), can't load dll %s\n", kChimeboxModuleName, path.c_str());
    return false;
  }
  m_pfnPlayQMZFile = reinterpret_cast<PFN_WAV_PlayQMZFile>(platform::GetProcAddress(m_hModule, "WAV_PlayQMZFile"));
  m_pfnClose = reinterpret_cast<PFN_WAV_Close>(platform::GetProcAddress(m_hModule, "WAV_Close"));
  if (!m_pfnPlayQMZFile || !m_pfnClose) {
    // A library without these would be called through null pointers later.
    LOG_WRITE(LOG_LEVEL_ERROR, "CChimeboxDll::Init(%s), can't load dll %s\n", kChimeboxModuleName, path.c_str());
    // Cleared first so that Free does not call the close export of a library whose binding failed.
    m_pfnClose = nullptr;
    Free();
    return false;
  }
  return true;
}

int CChimeboxDll::PlayQMZFile(const std::string& folder, const char* path) {
  if (!path || !Init(folder)) return -1;
  return m_pfnPlayQMZFile(path);
}

void CChimeboxDll::Free() {
  if (m_pfnClose) m_pfnClose();
  m_pfnClose = nullptr;
  m_pfnPlayQMZFile = nullptr;
  if (m_hModule) {
    platform::FreeLibrary(m_hModule);
    m_hModule = nullptr;
  }
}
