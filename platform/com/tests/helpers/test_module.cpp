// A tiny in-process COM server for the tests: one class (CLSID_TestThing) whose objects answer
// ITestValue with kModuleValue, the standard server exports, and a count of live objects.
#include <atomic>

#include "platform/com/combase.h"
#include "platform/com/tests/test_module.h"

// C linkage and default visibility keep the exported names unmangled and visible, so lookup by
// name finds them.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;

namespace {

// Both counters feed DllCanUnloadNow; the first is also reported by TestModuleLiveObjects.
std::atomic<int> g_live_objects{0};
std::atomic<int> g_server_locks{0};

class CTestThing final : public ComObject<comtest::ITestValue> {
 public:
  CTestThing() { ++g_live_objects; }
  ~CTestThing() override { --g_live_objects; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == comtest::IID_ITestValue) {
      *ppv = static_cast<comtest::ITestValue*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  int GetValue() override { return comtest::kModuleValue; }
};

// The module's one factory lives as long as the module.
class CFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // g_factory is a static object, so these never delete and their return values are not real
  // counts.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CTestThing* thing = new CTestThing;
    // Same handoff as the creator's reference: on success the caller holds the only reference; on
    // failure the Release below deletes the object.
    HRESULT hr = thing->QueryInterface(iid, ppv);
    thing->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    // Each lock adds 1 and each unlock subtracts 1.
    g_server_locks += lock ? 1 : -1;
    return S_OK;
  }
};

CFactory g_factory;

}  // namespace

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // A class this module does not serve gives CLASS_E_CLASSNOTAVAILABLE, which reaches
  // CoCreateInstance's caller.
  if (clsid != comtest::CLSID_TestThing) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, ppv);
}

// S_OK only when no object is alive and no lock is held.
EXPORT HRESULT DllCanUnloadNow() { return g_live_objects == 0 && g_server_locks == 0 ? S_OK : S_FALSE; }

EXPORT HRESULT DllRegisterServer() {
  // The module finds its own path from the address of one of its functions, so the registration
  // names the file it was loaded from.
  return RegisterInprocServer(comtest::CLSID_TestThing, "Test Thing",
                              ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)).c_str(), "Both");
}

EXPORT HRESULT DllUnregisterServer() { return UnregisterInprocServer(comtest::CLSID_TestThing); }

EXPORT int TestModuleLiveObjects() { return g_live_objects; }
