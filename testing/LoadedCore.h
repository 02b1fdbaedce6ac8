// The core engine for tests of the programs it starts: Hubworks loaded from the program folder by
// file name and its CreateInstance called, as the desktop program does (without Init). The core
// is released and the library unloaded with the object, unless Release came first.
#pragma once

#include <string>

#include "engine/interfaces/ICore.h"
#include "platform/base/module.h"

namespace testing_support {

class LoadedCore {
 public:
  LoadedCore() {
    m_module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Hubworks.so");
    if (!m_module) return;
    auto create = reinterpret_cast<void* (*)()>(platform::GetProcAddress(m_module, "CreateInstance"));
    if (create) m_core = static_cast<ICore*>(create());
  }
  ~LoadedCore() {
    Release();
    if (m_module) platform::FreeLibrary(m_module);
  }
  LoadedCore(const LoadedCore&) = delete;
  LoadedCore& operator=(const LoadedCore&) = delete;

  explicit operator bool() const { return m_core != nullptr; }
  ICore* operator->() const { return m_core; }
  void Release() {
    if (m_core) m_core->Release();
    m_core = nullptr;
  }

 private:
  platform::ModuleHandle m_module = nullptr;
  ICore* m_core = nullptr;
};

}  // namespace testing_support
