/*
 * Keeps a process-wide list of device providers, each keyed by category and name, and builds the
 * system device enumerator on top of that list. CreateClassEnumerator copies the matching
 * providers under the lock and calls them after releasing it. It gathers the monikers they return
 * into one enumerator, then releases the providers' references once the enumerator holds its own.
 * Each moniker carries a display name, a property map and a bind function. BindToStorage makes a
 * new property bag from the map, and BindToObject runs the bind function.
 */
#include "platform/graph/devenum.h"

#include <mutex>

#include "platform/graph/basefilter.h"
#include "platform/graph/enumerators.h"

namespace platform {
namespace {

// Property bag over a string map guarded by m_lock. Read hands every value back as a BSTR, so an
// integer written as VT_I4 42 reads back as the text "42".
class CPropertyBag final : public ComObject<IPropertyBag> {
 public:
  explicit CPropertyBag(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
      *ppv = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Read(const char* name, VARIANT* value, IErrorLog*) override {
    if (!name || !value) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_values.find(name);
    if (it == m_values.end()) return E_FAIL;
    value->vt = VT_BSTR;
    // vt is already VT_BSTR when allocation fails, so the caller gets a null string together with
    // E_OUTOFMEMORY.
    value->bstrVal = SysAllocString(it->second.c_str());
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Write(const char* name, VARIANT* value) override {
    if (!name || !value) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    if (value->vt == VT_BSTR) {
      // A null BSTR is stored as the empty string. Any type other than BSTR or I4 is refused and
      // the map is left unchanged.
      m_values[name] = value->bstrVal ? value->bstrVal : "";
    } else if (value->vt == VT_I4) {
      m_values[name] = std::to_string(value->lVal);
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

 private:
  std::mutex m_lock;
  std::map<std::string, std::string> m_values;
};

class CDeviceMoniker final : public ComObject<IMoniker> {
 public:
  CDeviceMoniker(std::string display, std::map<std::string, std::string> props, MonikerBindFn bind)
      : m_display(std::move(display)), m_props(std::move(props)), m_bind(std::move(bind)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMoniker) {
      *ppv = static_cast<IMoniker*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // *ppv is cleared first so every failure path leaves it null. A moniker made without a bind
  // function answers E_NOTIMPL.
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!m_bind) return E_NOTIMPL;
    return m_bind(iid, ppv);
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Each call builds a new bag from a copy of m_props, so writes to one bag never reach the
    // moniker or any other bag.
    if (iid != IID_IPropertyBag && iid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(new CPropertyBag(m_props));
    return S_OK;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, char** name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(m_display.c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::string m_display;
  std::map<std::string, std::string> m_props;
  MonikerBindFn m_bind;
};

struct Provider {
  CLSID category;
  std::string name;
  DeviceProvider provide;
};

std::mutex g_providers_lock;
// Built on first use, so a registration made from another file's static initializer still finds
// the vector constructed.
std::vector<Provider>& Providers() {
  static std::vector<Provider> providers;
  return providers;
}

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  explicit CSystemDeviceEnum(IUnknown* outer) : CUnknown("CSystemDeviceEnum", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_ICreateDevEnum) return GetInterface(static_cast<ICreateDevEnum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** e, DWORD) override {
    if (!e) return E_POINTER;
    *e = nullptr;
    // Providers are copied under the lock and called only after it is released, so a provider may
    // itself call RegisterDeviceProvider without deadlocking.
    std::vector<DeviceProvider> providers;
    {
      std::lock_guard<std::mutex> g(g_providers_lock);
      for (const Provider& p : Providers())
        if (p.category == category) providers.push_back(p.provide);
    }
    std::vector<IMoniker*> monikers;
    for (const auto& p : providers) {
      std::vector<IMoniker*> found = p();
      monikers.insert(monikers.end(), found.begin(), found.end());
    }
    // With no device in the category, *e stays null and the answer is S_FALSE.
    if (monikers.empty()) return S_FALSE;
    *e = CreateMonikerEnum(monikers);
    // The enumerator holds references of its own, so the one reference each provider returned is
    // dropped here. For example, a moniker at count 1 goes to 2 inside the enumerator and back to
    // 1.
    for (IMoniker* m : monikers) m->Release();
    return S_OK;
  }
};

}  // namespace

IMoniker* CreateDeviceMoniker(std::string display_name, std::map<std::string, std::string> properties,
                              MonikerBindFn bind) {
  return new CDeviceMoniker(std::move(display_name), std::move(properties), std::move(bind));
}

IMoniker* CreateClassMoniker(REFCLSID clsid, const std::string& friendly_name) {
  // The display name has the form "@device:sw:{category}\{clsid}". The lambda captures a copy of
  // the CLSID so the moniker can bind after the caller's REFCLSID is gone.
  std::string display = "@device:sw:" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\" + GuidToString(clsid);
  CLSID id = clsid;
  return CreateDeviceMoniker(display, {{"FriendlyName", friendly_name}, {"CLSID", GuidToString(clsid)}},
                             [id](REFIID iid, void** ppv) {
                               return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, iid, ppv);
                             });
}

IEnumMoniker* CreateMonikerEnum(const std::vector<IMoniker*>& monikers) { return new CEnumMonikers(monikers); }

// A second registration with the same category and name replaces the provider in place, keeping
// its position. New names are appended, so providers run in registration order.
void RegisterDeviceProvider(REFCLSID category, const std::string& name, DeviceProvider provider) {
  std::lock_guard<std::mutex> g(g_providers_lock);
  for (Provider& p : Providers()) {
    if (p.category == category && p.name == name) {
      p.provide = std::move(provider);
      return;
    }
  }
  Providers().push_back(Provider{category, name, std::move(provider)});
}

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CSystemDeviceEnum(o); }, outer, iid,
                            ppv);
}

}  // namespace platform
