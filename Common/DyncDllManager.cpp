/*
 * Keeps a list of loaded modules keyed by the exact name each caller gave, loading a module on the
 * first request and reusing its handle afterwards. CallDllFunction and CallDllGetClassObject both
 * go through LoadDll, then resolve one export of that module. Nothing leaves the list until
 * FreeAll, which frees the modules in load order and empties the list; the destructor calls it
 * only when the list is not empty.
 */
#include "Common/DyncDllManager.h"

#include "Common/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

using DllGetClassObjectFn = platform::HRESULT (*)(platform::REFCLSID, platform::REFIID, void**);

// Export names are looked up in the ANSI code page, in a buffer of 128 bytes.
constexpr std::size_t kExportNameBytes = 128;

const std::string& CachedProgramFolder() {
  // Initialised on the first call and then kept, so the program folder is looked up once per
  // process.
  static const std::string folder = platform::ProgramFolder();
  return folder;
}

std::string ExportName(const std::string& function_name) {
  std::string narrow = platform::Utf8ToAnsi(function_name).value_or(std::string());
  // Cut to 127 bytes so the name and its terminating zero fit the 128-byte limit; a name that
  // fails conversion becomes empty, which CallDllFunction treats as a missing export.
  if (narrow.size() > kExportNameBytes - 1) narrow.resize(kExportNameBytes - 1);
  return narrow;
}

}  // namespace

CDyncDllManager::~CDyncDllManager() {
  if (!m_modules.empty()) FreeAll();
}

platform::ModuleHandle CDyncDllManager::LoadDll(const std::string& name) {
  for (const Entry& e : m_modules)
    if (e.name == name) return e.module;

  platform::ModuleHandle module = platform::LoadLibrary(name);
  if (!module) {
    // Not on the loader's search path: look next to the program. The folder becomes the
    // process's module directory, so the libraries this one depends on are found there too.
    std::string path = CachedProgramFolder() + name;
    // For the name "sub/x.dll", the directory of the joined path, "sub" included, becomes the
    // module directory and the loader gets only "x.dll".
    std::size_t cut = path.find_last_of("/\\");
    platform::SetDllDirectory(path.substr(0, cut));
    module = platform::LoadLibrary(path.substr(cut + 1));
  }
  if (!module) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CDyncDllManager::CallDllFunction无法加载DLL：%s GetLastError=%d\n", name.c_str(),
              static_cast<int>(platform::GetLastError()));
    return nullptr;
  }
  m_modules.push_back({name, module});
  return module;
}

void* CDyncDllManager::CallDllFunction(const std::string& dll_name, const std::string& function_name) {
  platform::ModuleHandle module = LoadDll(dll_name);
  if (!module) return nullptr;
  std::string export_name = ExportName(function_name);
  auto function = reinterpret_cast<void* (*)()>(
      export_name.empty() ? nullptr : platform::GetProcAddress(module, export_name.c_str()));
  if (!function) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CDyncDllManager::CallDllFunction查找函数失败：%s没有函数%s\n", dll_name.c_str(),
              function_name.c_str());
    return nullptr;
  }
  // The export's return value is handed back unchecked, so a null from the export reaches the
  // caller without a log line.
  return function();
}

bool CDyncDllManager::CallDllGetClassObject(const std::string& dll_name, platform::REFCLSID clsid,
                                            platform::REFIID iid, void** object) {
  // Cleared before anything can fail, so every false return leaves *object null when a pointer was
  // given.
  if (object) *object = nullptr;
  platform::ModuleHandle module = LoadDll(dll_name);
  if (!module || !object) return false;
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(platform::GetProcAddress(module, "DllGetClassObject"));
  if (!get_class_object) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CDyncDllManager::CallDllFunction查找函数失败：%s没有函数DllGetClassObject\n",
              dll_name.c_str());
    return false;
  }
  platform::IClassFactory* factory = nullptr;
  platform::HRESULT hr = get_class_object(clsid, platform::IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (platform::FAILED(hr) || !factory) return false;
  hr = factory->CreateInstance(nullptr, iid, object);
  // The factory is released after its single use, whatever CreateInstance returned.
  factory->Release();
  if (platform::FAILED(hr)) {
    *object = nullptr;
    return false;
  }
  return *object != nullptr;
}

void CDyncDllManager::FreeAll() {
  CLogWriter& log = CLogWriter::Instance();
  for (const Entry& e : m_modules) log.DebugOutput((e.name + "\n").c_str());
  log.DebugOutput("-----------------\n");
  for (const Entry& e : m_modules) {
    log.DebugOutput(("FreeLibrary(" + e.name + ")\n").c_str());
    platform::FreeLibrary(e.module);
  }
  log.DebugOutput("-----------------\n");
  m_modules.clear();
}
