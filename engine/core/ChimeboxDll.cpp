/*
 * Binds the sound player library. Init loads it once from a folder and looks up its two exports;
 * PlayQMZFile calls the play export. Free calls the close export before unloading and clearing
 * every pointer, so a later Init loads the library afresh.
 */
#include "engine/core/ChimeboxDll.h"

#include "Common/LogWriter.h"

namespace {
constexpr char kChimeboxModuleName[] = "Chimebox.dll";
}

bool CChimeboxDll::Init(const std::string& folder) {
  // A second Init returns true at once, even when an export was not found the first time.
  if (m_hModule) return true;
  const std::string path = folder + kChimeboxModuleName;
  m_hModule = platform::LoadLibrary(path);
  if (!m_hModule) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CChimeboxDll::Init(%s), can't load dll %s\n", kChimeboxModuleName, path.c_str());
    return false;
  }
  m_pfnPlayQMZFile = reinterpret_cast<int (*)(const char*)>(platform::GetProcAddress(m_hModule, "WAV_PlayQMZFile"));
  m_pfnClose = reinterpret_cast<int (*)()>(platform::GetProcAddress(m_hModule, "WAV_Close"));
  return true;
}

void CChimeboxDll::Free() {
  if (!m_hModule) return;
  if (m_pfnClose) m_pfnClose();
  m_pfnPlayQMZFile = nullptr;
  m_pfnClose = nullptr;
  platform::FreeLibrary(m_hModule);
  m_hModule = nullptr;
}

bool CChimeboxDll::PlayQMZFile(const char* path) {
  if (!m_pfnPlayQMZFile || !path) return false;
  // The player's own return value is dropped, so true only means the call was made.
  m_pfnPlayQMZFile(path);
  return true;
}
