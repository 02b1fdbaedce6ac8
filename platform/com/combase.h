// The COM library calls the suite uses: GUID text, apartment initialisation, object creation
// through the registry and the built-in classes, server registration, and small helpers for
// implementing and holding COM objects.
//
// Object creation (CoGetClassObject / CoCreateInstance) for a class id looks, in this order:
//   1. HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32, default value = the module's path or
//      file name ("X.dll"/"X.ax" mean X.so; a bare name is searched as platform::LoadLibrary
//      does). The module is loaded once and stays loaded for the life of the process (objects
//      from it may be anywhere); its exported "DllGetClassObject" hands out the factory.
//   2. The built-in classes other parts of the platform register with RegisterBuiltinClass
//      (system classes such as the filter graph manager). They also answer when a registered
//      module cannot be loaded or has no factory for the class, so a stale registration cannot
//      hide a system class.
//   3. Otherwise REGDB_E_CLASSNOTREG; a registered module that cannot be loaded gives
//      CO_E_DLLNOTFOUND, one without "DllGetClassObject" CO_E_ERRORINDLL (when no built-in
//      class stands in).
// Only in-process servers exist: clsctx must include CLSCTX_INPROC_SERVER or
// CLSCTX_INPROC_HANDLER, else REGDB_E_CLASSNOTREG. Creation does not require CoInitialize: the
// per-thread count only keeps callers' pairing and apartment mode honest.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/com/unknwn.h"

namespace platform {

// ---- GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" ----

// Parses the braced form, hex digits in either case. Malformed text: CO_E_CLASSSTRING (the
// class id is set to GUID_NULL). A null pointer gives GUID_NULL and S_OK.
HRESULT CLSIDFromString(const char* text, CLSID* clsid);
// As CLSIDFromString; malformed text gives E_INVALIDARG.
HRESULT IIDFromString(const char* text, IID* iid);
// Writes the braced upper-case form with its terminator (39 bytes); returns 39, or 0 when
// `size` is too small.
int StringFromGUID2(const GUID& guid, char* buffer, int size);
// The braced upper-case form.
std::string GuidToString(const GUID& guid);
// Parses the braced form; false when malformed (then *guid is GUID_NULL).
bool GuidFromString(std::string_view text, GUID* guid);

// ---- Apartments ----

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Per thread: the first call gives S_OK, later calls in the same mode S_FALSE (each must be
// paired with CoUninitialize), a call asking for the other mode RPC_E_CHANGED_MODE (not
// counted). CoUninitialize without a matching call does nothing.
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);  // apartment-threaded
void CoUninitialize();

// ---- Object creation ----

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                   CLSCTX_REMOTE_SERVER;

// The factory's interface `iid` (usually IID_IClassFactory). *ppv is null on failure.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* server_info, REFIID iid, void** ppv);
// Creates one object through the class factory and returns its interface `iid`.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** ppv);

// The signature of a module's "DllGetClassObject" export.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** ppv);

// A built-in class: creates an object (aggregated when `outer` is given and the class allows
// it, else CLASS_E_NOAGGREGATION) and returns its interface `iid`.
using BuiltinCreateFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** ppv);
// Adds or replaces a built-in class; null `create` removes it. Thread-safe.
void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFn create);

// ---- Registration of in-process servers (what a module's DllRegisterServer writes) ----

// Writes HKEY_CLASSES_ROOT\CLSID\{clsid} (default value `name`) and its InprocServer32 key
// (default value `module_path`, "ThreadingModel" = threading_model when not null). Returns
// S_OK or an HRESULT made from the registry error.
HRESULT RegisterInprocServer(REFCLSID clsid, const char* name, const char* module_path,
                             const char* threading_model = "Both");
// Deletes HKEY_CLASSES_ROOT\CLSID\{clsid} with everything below it; S_OK also when it was absent.
HRESULT UnregisterInprocServer(REFCLSID clsid);
// The full path of the module (program or library) that contains `address`, e.g. a function
// of the caller's own module; empty when unknown.
std::string ModulePathOf(const void* address);

// A registry or system error code as an HRESULT (FACILITY_WIN32).
constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
  return code <= 0 ? static_cast<HRESULT>(code)
                   : static_cast<HRESULT>((static_cast<uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

// ---- Helpers for implementing and holding objects ----

// Thread-safe reference count for a COM object that deletes itself on the last Release:
//   class CThing : public ComObject<IThing> { HRESULT QueryInterface(...) override; ... };
// The object starts with one reference (the creator's). `Interface` derives from IUnknown.
template <class Interface>
class ComObject : public Interface {
 public:
  ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// Owns one reference to an interface: Release on destruction, AddRef on copy.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  // Adds a reference of its own.
  explicit ComPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
  ComPtr(ComPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (m_p) {
      T* p = m_p;
      m_p = nullptr;
      p->Release();
    }
  }
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** Receive() {
    Reset();
    return &m_p;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // QueryInterface for another interface.
  template <class U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(iid, out->ReceiveVoid());
  }

 private:
  T* m_p = nullptr;
};

}  // namespace platform
