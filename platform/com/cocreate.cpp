/*
 * Carries out in-process COM activation. It counts apartment use per thread, keeps a table of
 * built-in class constructors, and finds in-process server modules through the registry.
 * CoGetClassObject first tries the module named under the class's InprocServer32 key, loading it
 * once and caching its DllGetClassObject. If that fails, it falls back to a built-in entry wrapped
 * in a short-lived factory. CoCreateInstance gets a class factory this way and asks it for the
 * object. RegisterInprocServer and UnregisterInprocServer write and delete the keys that lookup
 * reads.
 */
#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <stdlib.h>
#include <vector>

#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// ---- Apartments ----

struct ApartmentState {
  int count = 0;
  DWORD mode = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED while count > 0
};
// thread_local gives each thread its own count and mode.
thread_local ApartmentState t_apartment;

// ---- Built-in classes ----

struct BuiltinEntry {
  CLSID clsid;
  BuiltinCreateFn create;
};

std::mutex g_builtin_lock;
std::vector<BuiltinEntry> g_builtins;  // guarded by g_builtin_lock

BuiltinCreateFn FindBuiltin(REFCLSID clsid) {
  std::lock_guard<std::mutex> g(g_builtin_lock);
  for (const BuiltinEntry& e : g_builtins)
    if (e.clsid == clsid) return e.create;
  return nullptr;
}

class BuiltinFactory final : public ComObject<IClassFactory> {
 public:
  explicit BuiltinFactory(BuiltinCreateFn create) : m_create(create) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Only these two interfaces are handed out, each with a reference added for the caller.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return m_create(outer, iid, ppv);
  }
  // Built-in factories keep no module loaded, so locking has nothing to hold.
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  BuiltinCreateFn m_create;
};

// ---- Registered in-process servers ----

// Modules stay loaded for the life of the process: objects they made may be held anywhere.
std::mutex g_modules_lock;
std::map<std::string, DllGetClassObjectFn> g_modules;  // by registered name; guarded by g_modules_lock

bool RegisteredModule(REFCLSID clsid, std::string* module) {
  // The module path is the default value of CLSID\<guid string>\InprocServer32.
  std::string sub = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  LONG rc = RegQueryStringValue(key, nullptr, module);
  RegCloseKey(key);
  // An empty value counts as not registered.
  return rc == ERROR_SUCCESS && !module->empty();
}

HRESULT ClassObjectFromModule(const std::string& module, REFCLSID clsid, REFIID iid, void** ppv) {
  DllGetClassObjectFn get = nullptr;
  {
    // The lock is dropped before LoadLibrary, so loading a module does not hold up other lookups.
    std::lock_guard<std::mutex> g(g_modules_lock);
    auto it = g_modules.find(module);
    if (it != g_modules.end()) get = it->second;
  }
  if (!get) {
    ModuleHandle h = LoadLibrary(module);
    if (!h) return CO_E_DLLNOTFOUND;
    get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(h, "DllGetClassObject"));
    if (!get) {
      // A module is freed only when it lacks the entry point; a module that is used stays loaded.
      FreeLibrary(h);
      return CO_E_ERRORINDLL;
    }
    std::lock_guard<std::mutex> g(g_modules_lock);
    g_modules.emplace(module, get);  // a second loader of the same module adds nothing: dlopen counts
  }
  HRESULT hr = get(clsid, iid, ppv);
  // On failure *ppv is cleared, so callers never see a pointer the module left behind.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, DWORD coinit) {
  // Only the COINIT_APARTMENTTHREADED bit is kept, so every coinit value without it counts as the
  // same mode.
  DWORD mode = coinit & COINIT_APARTMENTTHREADED;
  ApartmentState& a = t_apartment;
  // A thread already initialized in the other mode is refused and its count is unchanged:
  // apartment-threaded and then multithreaded gives RPC_E_CHANGED_MODE with count still 1.
  if (a.count > 0 && a.mode != mode) return RPC_E_CHANGED_MODE;
  a.mode = mode;
  // The first call returns S_OK and later ones S_FALSE; each successful call is matched by one
  // CoUninitialize.
  return a.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Extra calls at zero are ignored.
  if (t_apartment.count > 0) --t_apartment.count;
}

void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create) {
  std::lock_guard<std::mutex> g(g_builtin_lock);
  for (auto it = g_builtins.begin(); it != g_builtins.end(); ++it) {
    if (it->clsid != clsid) continue;
    // A non-null create replaces the entry; null removes the class.
    if (create) {
      it->create = create;
    } else {
      // The function returns right after erase, so the iterator is not used again.
      g_builtins.erase(it);
    }
    return;
  }
  if (create) g_builtins.push_back(BuiltinEntry{clsid, create});
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* /*server_info*/, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only in-process contexts are served.
  if (!(clsctx & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  HRESULT hr = REGDB_E_CLASSNOTREG;
  std::string module;
  if (RegisteredModule(clsid, &module)) {
    hr = ClassObjectFromModule(module, clsid, iid, ppv);
    // A failing module falls through to the built-in table; when no built-in exists either, the
    // module's error is returned.
    if (SUCCEEDED(hr)) return hr;
  }
  if (BuiltinCreateFn create = FindBuiltin(clsid)) {
    BuiltinFactory* factory = new BuiltinFactory(create);
    hr = factory->QueryInterface(iid, ppv);
    // This Release drops the reference this function holds; on success the caller keeps the one
    // QueryInterface added.
    factory->Release();
  }
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT RegisterInprocServer(REFCLSID clsid, const char* name, const char* module_path, const char* threading_model) {
  if (!module_path || !*module_path) return E_INVALIDARG;
  std::string sub = "CLSID\\" + GuidToString(clsid);
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  // The class name is optional; without one, the key's default value is left alone.
  if (name) rc = RegSetStringValue(key, nullptr, name);
  HKEY server = nullptr;
  if (rc == ERROR_SUCCESS)
    rc = RegCreateKeyEx(key, "InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr);
  if (rc == ERROR_SUCCESS) rc = RegSetStringValue(server, nullptr, module_path);
  if (rc == ERROR_SUCCESS && threading_model) rc = RegSetStringValue(server, "ThreadingModel", threading_model);
  // server is closed only if it was opened, and key always; the rc of the first failing step is
  // returned, so full success gives S_OK.
  if (server) RegCloseKey(server);
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(rc);
}

HRESULT UnregisterInprocServer(REFCLSID clsid) {
  std::string sub = "CLSID\\" + GuidToString(clsid);
  LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, sub.c_str());
  // A key that is already absent counts as success.
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // dladdr maps the address to the file name of the loaded object that contains it; an empty
  // string means none.
  if (!address || !dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  // realpath gives the absolute resolved path; when it fails, the name as the loader recorded it
  // is returned.
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

}  // namespace platform
