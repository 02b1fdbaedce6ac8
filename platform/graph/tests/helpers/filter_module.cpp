// A filter module as the suite's filters are built: a class-factory template table behind
// DllGetClassObject, and DllRegisterServer/DllUnregisterServer through RegisterFilterClass.
#include "platform/graph/renderer.h"

using namespace platform;

namespace {

constexpr CLSID CLSID_ModuleRenderer{0x33333333, 5, 5, {5, 5, 5, 5, 5, 5, 5, 5}};

// Accepts only RGB24 video and renders each sample by returning S_OK without using it.
class CModuleRenderer final : public CBaseVideoRenderer {
 public:
  explicit CModuleRenderer(IUnknown* outer) : CBaseVideoRenderer(CLSID_ModuleRenderer, "Module Renderer", outer, nullptr) {}
  // The HRESULT output is never set; the outer unknown is passed through for aggregation.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT*) { return new CModuleRenderer(outer); }
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
  }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// The single entry here must match the count of 1 passed in DllGetClassObject.
const CFactoryTemplate kTemplates[] = {{"Module Renderer", &CLSID_ModuleRenderer, &CModuleRenderer::CreateInstance}};

// GUID_NULL as the subtype matches any video subtype in the registration.
const REGPINTYPES kPinTypes = {&MEDIATYPE_Video, &GUID_NULL};
const REGFILTERPINS kPins = {"Input", FALSE, FALSE, FALSE, FALSE, nullptr, "Output", 1, &kPinTypes};
// MERIT_DO_NOT_USE keeps automatic graph building from choosing this filter.
const REGFILTER2 kFilter = {1, MERIT_DO_NOT_USE, 1, &kPins};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return GetClassObjectFromTemplates(kTemplates, 1, clsid, iid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // The address of this function resolves to the module that contains it, so the path registered
  // is this module's own file.
  return RegisterFilterClass(CLSID_ModuleRenderer, "Module Renderer",
                             ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)).c_str(), &kFilter);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterFilterClass(CLSID_ModuleRenderer);
}
