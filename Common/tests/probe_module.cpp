// A test-only engine library: see probe_module.h. Built twice, with PROBE_NAME "a" and "b".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>

#include "Common/ComponentFactory.h"
#include "Common/LogWriter.h"
#include "Common/tests/probe_module.h"

namespace {

// Goes up in each CProbeFactory constructor and down in its destructor, and ProbeLiveFactories
// reads it, so a test can see whether every factory it was handed has been released.
std::atomic<int> g_live_factories{0};
// Raised by each ProbeCounter call; every library built from this file has its own copy, starting
// at zero when that library is loaded.
int g_counter = 0;

// Each method forwards to CLogWriter::Instance() of the library it was compiled into, so two
// probes reach two writers when each library keeps its own.
class CProbe final : public IProbe {
 public:
  int Init() override { return 1; }
  // IProbe's destructor is protected, so callers cannot delete through the interface and must end
  // the object here.
  void Release() override { delete this; }
  const char* Name() override { return PROBE_NAME; }
  // Comparing the addresses returned by two probes shows whether they share one writer.
  const void* LogWriterAddress() override { return &CLogWriter::Instance(); }
  void SetLogMask(uint32_t mask) override { CLogWriter::Instance().SetLevelMask(mask); }
  uint32_t LogMask() override { return CLogWriter::Instance().LevelMask(); }
  void LogSay(const char* text) override { LOG_WRITE(LOG_LEVEL_SAY, "%s\n", text); }
  void LogFolder(char* folder, int size) override {
    std::string f = CLogWriter::Instance().LogFolder();
    // snprintf cuts the folder to size-1 characters and always ends it with a terminator when size
    // is above zero.
    std::snprintf(folder, size, "%s", f.c_str());
  }
  void SetLogPrefixes(uint32_t prefixes) override { CLogWriter::Instance().SetPrefixes(prefixes); }
};

// A reference-counted object and its class factory, as a filter module hands them out.
class CProbeObject final : public platform::IUnknown {
 public:
  platform::HRESULT QueryInterface(platform::REFIID riid, void** ppv) override {
    if (!ppv) return platform::E_POINTER;
    if (riid == platform::IID_IUnknown) {
      *ppv = this;
      AddRef();
      return platform::S_OK;
    }
    *ppv = nullptr;
    return platform::E_NOINTERFACE;
  }
  // The count starts at zero, so whoever creates the object must take the first reference, as
  // CreateInstance does.
  platform::ULONG AddRef() override { return ++m_refs; }
  platform::ULONG Release() override {
    platform::ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<platform::ULONG> m_refs{0};
};

class CProbeFactory final : public platform::IClassFactory {
 public:
  CProbeFactory() { ++g_live_factories; }
  ~CProbeFactory() { --g_live_factories; }
  platform::HRESULT QueryInterface(platform::REFIID riid, void** ppv) override {
    if (!ppv) return platform::E_POINTER;
    if (riid == platform::IID_IUnknown || riid == platform::IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return platform::S_OK;
    }
    *ppv = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return ++m_refs; }
  platform::ULONG Release() override {
    platform::ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  // Aggregation is refused. A temporary reference brackets QueryInterface: on success the count
  // goes 1, 2, then 1, leaving the caller the only reference; on failure it goes 1, then 0, and
  // the object is deleted.
  platform::HRESULT CreateInstance(platform::IUnknown* outer, platform::REFIID riid, void** ppv) override {
    if (outer) return platform::CLASS_E_NOAGGREGATION;
    auto* object = new CProbeObject;
    object->AddRef();
    platform::HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  // Does nothing, so the live-factory count depends only on references.
  platform::HRESULT LockServer(platform::BOOL) override { return platform::S_OK; }

 private:
  std::atomic<platform::ULONG> m_refs{0};
};

}  // namespace

// With nothrow, a failed allocation returns null instead of throwing.
SUITE_EXPORT IProbe* CreateInstance() { return new (std::nothrow) CProbe; }

SUITE_EXPORT platform::HRESULT DllGetClassObject(platform::REFCLSID clsid, platform::REFIID iid, void** ppv) {
  if (!ppv) return platform::E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_Probe) return platform::CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new CProbeFactory;
  factory->AddRef();
  // The same bracketing as CreateInstance: an unsupported iid releases the new factory at once,
  // and ProbeLiveFactories returns to its earlier value.
  platform::HRESULT hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}

SUITE_EXPORT int ProbeCounter() { return ++g_counter; }
SUITE_EXPORT int ProbeLiveFactories() { return g_live_factories.load(); }
