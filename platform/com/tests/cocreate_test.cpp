/*
 * Tests object creation against a temporary registry, a separately built test module and a
 * built-in class defined here. Each test starts from TempRegistryTest's registry. The fixture
 * loads the module itself so the tests can call its exports (registration, live-object count)
 * directly. TearDown removes the built-in registration and the DLL directory, which live outside
 * the temporary registry. Cases cover registry lookup, bare module names, the order between module
 * and built-in classes, each failure code and ComPtr's reference counting.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/com/tests/test_module.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/temp_registry.h"

using namespace platform;
using comtest::CLSID_NotInModule;
using comtest::CLSID_TestThing;
using comtest::IID_ITestValue;
using comtest::ITestValue;

namespace {

// {9B8A7C6D-5E4F-4A3B-9C2D-1E0F2A3B4C5D}: a system class built into the platform.
constexpr CLSID CLSID_BuiltinThing{0x9B8A7C6D, 0x5E4F, 0x4A3B, {0x9C, 0x2D, 0x1E, 0x0F, 0x2A, 0x3B, 0x4C, 0x5D}};
// Differs from comtest::kModuleValue, so a returned value shows which class served the creation.
constexpr int kBuiltinValue = 7;

// Tests expect 0 after their last release, which shows no reference leaked.
std::atomic<int> g_builtin_live{0};

class CBuiltinThing final : public ComObject<ITestValue> {
 public:
  CBuiltinThing() { ++g_builtin_live; }
  ~CBuiltinThing() override { --g_builtin_live; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_ITestValue) {
      *ppv = static_cast<ITestValue*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  int GetValue() override { return kBuiltinValue; }
};

// The object starts with one reference. A successful QueryInterface adds one, and Release drops
// the creator's. On success the caller holds the only reference; on failure the object is deleted
// at once.
HRESULT CreateBuiltinThing(IUnknown* outer, REFIID iid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* thing = new CBuiltinThing;
  HRESULT hr = thing->QueryInterface(iid, ppv);
  thing->Release();
  return hr;
}

// Built from the SUITE_TEST_BIN_DIR macro.
const std::string kModulePath = std::string(SUITE_TEST_BIN_DIR) + "/platform_com_testmodule.so";

class CoCreate : public platform::testing_support::TempRegistryTest {
 protected:
  void SetUp() override {
    TempRegistryTest::SetUp();
    // Held for the whole test so Export can reach the module's functions.
    m_module = LoadLibrary(kModulePath);
    ASSERT_NE(m_module, nullptr) << GetLastErrorText();
  }
  void TearDown() override {
    // The built-in table and the DLL directory are process-wide. Without this, a later test would
    // still see this test's built-in class or search path.
    RegisterBuiltinClass(CLSID_BuiltinThing, nullptr);
    SetDllDirectory("");
    TempRegistryTest::TearDown();
  }
  template <class Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(m_module, name));
  }
  int ModuleLiveObjects() { return Export<int (*)()>("TestModuleLiveObjects")(); }
  // Creates an object and returns its value, or -1 with *hr_out set.
  int ValueOf(REFCLSID clsid, HRESULT* hr_out = nullptr) {
    ComPtr<ITestValue> thing;
    // ReceiveVoid hands out thing's slot, so thing owns the created reference and releases it when
    // ValueOf returns. That is why live counts are back to 0 afterwards.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestValue, thing.ReceiveVoid());
    if (hr_out) *hr_out = hr;
    if (FAILED(hr)) {
      EXPECT_FALSE(thing) << "a failed creation left an object";
      return -1;
    }
    return thing->GetValue();
  }
  void RegisterModulePath(REFCLSID clsid, const char* module) {
    // Registers with the name "test" and the default threading model "Both".
    ASSERT_EQ(RegisterInprocServer(clsid, "test", module), S_OK);
  }

  ModuleHandle m_module = nullptr;
};

TEST_F(CoCreate, ModuleRegistersItselfAndIsCreatedThroughTheRegistry) {
  HRESULT hr = E_FAIL;
  // Neither the temporary registry nor the built-in table knows the class yet.
  EXPECT_EQ(ValueOf(CLSID_TestThing, &hr), -1);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);

  ASSERT_EQ(Export<HRESULT (*)()>("DllRegisterServer")(), S_OK);
  // What registration wrote, read back the way a filter's registration is inspected.
  const std::string key = "CLSID\\" + GuidToString(CLSID_TestThing);
  char text[512];
  DWORD size = sizeof text;
  ASSERT_EQ(RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Test Thing");
  size = sizeof text;
  // The test expects a value written through HKEY_CLASSES_ROOT to read back under
  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes too.
  ASSERT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Classes\\" + key + "\\InprocServer32").c_str(), nullptr,
                        RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  // The registered path must be the module's own, found from an address inside it.
  EXPECT_EQ(std::string(text), ModulePathOf(GetProcAddress(m_module, "DllRegisterServer")));
  EXPECT_EQ(FileNameOf(text), "platform_com_testmodule.so");
  size = sizeof text;
  ASSERT_EQ(RegGetValue(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), "ThreadingModel", RRF_RT_REG_SZ,
                        nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "Both");

  EXPECT_EQ(ValueOf(CLSID_TestThing, &hr), comtest::kModuleValue);
  EXPECT_EQ(ModuleLiveObjects(), 0) << "the object was released with its last reference";

  // The factory itself, and an interface the object does not have.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestThing, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
  ComPtr<IStream> stream;
  // The factory creates an object, QueryInterface fails, and the creator's Release deletes it, so
  // no object outlives the call.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, stream.ReceiveVoid()), E_NOINTERFACE);
  EXPECT_EQ(ModuleLiveObjects(), 0);

  ASSERT_EQ(Export<HRESULT (*)()>("DllUnregisterServer")(), S_OK);
  EXPECT_EQ(ValueOf(CLSID_TestThing, &hr), -1);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  // UnregisterInprocServer returns S_OK when the key is already gone.
  EXPECT_EQ(Export<HRESULT (*)()>("DllUnregisterServer")(), S_OK) << "unregistering twice is harmless";
}

TEST_F(CoCreate, BareModuleNameIsSearchedLikeLoadLibrary) {
  // The ".dll" name stands for platform_com_testmodule.so and is searched in the directory set
  // next; TearDown clears that directory again.
  RegisterModulePath(CLSID_TestThing, "platform_com_testmodule.dll");
  SetDllDirectory(SUITE_TEST_BIN_DIR);
  EXPECT_EQ(ValueOf(CLSID_TestThing), comtest::kModuleValue);
}

TEST_F(CoCreate, BuiltinClassesAnswerWhenTheRegistryCannot) {
  RegisterBuiltinClass(CLSID_BuiltinThing, &CreateBuiltinThing);
  EXPECT_EQ(ValueOf(CLSID_BuiltinThing), kBuiltinValue);
  EXPECT_EQ(g_builtin_live, 0);

  // A stale registration does not hide the system class.
  RegisterModulePath(CLSID_BuiltinThing, "/nonexistent/Gone.ax");
  // "/nonexistent/Gone.ax" cannot load, so the built-in class answers.
  EXPECT_EQ(ValueOf(CLSID_BuiltinThing), kBuiltinValue);
  // A registered module that serves the class wins over the built-in one.
  RegisterModulePath(CLSID_TestThing, kModulePath.c_str());
  RegisterBuiltinClass(CLSID_TestThing, &CreateBuiltinThing);
  // Both sources serve CLSID_TestThing; getting kModuleValue rather than kBuiltinValue shows the
  // registered module came first.
  EXPECT_EQ(ValueOf(CLSID_TestThing), comtest::kModuleValue);
  RegisterBuiltinClass(CLSID_TestThing, nullptr);

  // Aggregation refused by the class reaches the caller.
  CBuiltinThing* outer_owner = new CBuiltinThing;
  // A non-null start value lets the test see that the failed call cleared *ppv.
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(CLSID_BuiltinThing, outer_owner, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  outer_owner->Release();
  // Zero shows the refused call created nothing and the outer object was freed.
  EXPECT_EQ(g_builtin_live, 0);

  // Without the built-in class the registry's failure is reported.
  RegisterBuiltinClass(CLSID_BuiltinThing, nullptr);
  HRESULT hr = S_OK;
  EXPECT_EQ(ValueOf(CLSID_BuiltinThing, &hr), -1);
  EXPECT_EQ(hr, CO_E_DLLNOTFOUND);
}

TEST_F(CoCreate, FailuresAreReportedWithTheirOwnResult) {
  struct Case {
    const char* label;
    CLSID clsid;
    const char* module;  // registered InprocServer32, or null for none
    DWORD clsctx;
    HRESULT expected;
  } cases[] = {
      {"unknown class", CLSID_BuiltinThing, nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"missing module", CLSID_BuiltinThing, "/nonexistent/Gone.ax", CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"module without factory export", CLSID_BuiltinThing, "libsuite-platform.so", CLSCTX_INPROC_SERVER,
       CO_E_ERRORINDLL},
      {"module without this class", CLSID_NotInModule, kModulePath.c_str(), CLSCTX_INPROC_SERVER,
       CLASS_E_CLASSNOTAVAILABLE},
      {"only out-of-process servers asked for", CLSID_TestThing, kModulePath.c_str(), CLSCTX_LOCAL_SERVER,
       REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Three cases share CLSID_BuiltinThing, so each starts by removing the previous case's
    // registration.
    UnregisterInprocServer(c.clsid);
    if (c.module) RegisterModulePath(c.clsid, c.module);
    // Non-null start value, so the check below proves every failure clears *ppv.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.clsctx, IID_ITestValue, &p), c.expected);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestValue, nullptr), E_POINTER);
}

TEST_F(CoCreate, ComPtrHoldsExactlyOneReference) {
  RegisterBuiltinClass(CLSID_BuiltinThing, &CreateBuiltinThing);
  {
    ComPtr<ITestValue> a;
    ASSERT_EQ(CoCreateInstance(CLSID_BuiltinThing, nullptr, CLSCTX_ALL, IID_ITestValue, a.ReceiveVoid()), S_OK);
    // Reference trace: creation gives 1, the copy 2, the move keeps 2 and empties a, As adds 1
    // (3), and the failed As adds none. Reset brings it back to 2, and the block end drops the
    // last two.
    ComPtr<ITestValue> copy = a;
    ComPtr<ITestValue> moved = std::move(a);
    EXPECT_FALSE(a);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(moved.As(IID_IUnknown, &unknown), S_OK);
    ComPtr<IStream> stream;
    EXPECT_EQ(moved.As(IID_IStream, &stream), E_NOINTERFACE);
    copy.Reset();
    // Still one object: the ComPtrs share it.
    EXPECT_EQ(g_builtin_live, 1);
    // Three references now: moved, unknown and this one; Release reports what is left.
    EXPECT_EQ(moved->AddRef(), 3u);
    EXPECT_EQ(moved->Release(), 2u);
  }
  EXPECT_EQ(g_builtin_live, 0);
}

}  // namespace
