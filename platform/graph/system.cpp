// Makes the graph layer's system classes creatable as soon as the library is loaded.
#include "platform/graph/basefilter.h"
#include "platform/graph/devenum.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/mapper.h"
#include "platform/graph/refclock.h"

namespace platform {

// Factory for CLSID_CaptureGraphBuilder2, with the same (outer, iid, ppv) shape as the other
// factories registered below.
HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID iid, void** ppv);

namespace {

// Adapts CSystemReferenceClock::CreateInstance to the factory signature RegisterBuiltinClass
// takes, by way of CreateFromTemplate. The outer unknown, interface id and result pointer pass
// straight through.
HRESULT CreateSystemClock(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate(&CSystemReferenceClock::CreateInstance, outer, iid, ppv);
}

// A load-time constructor, so CoCreateInstance works for these five class ids without any setup
// call. RegisterSystemFilters runs last, after every class above is registered.
__attribute__((constructor)) void RegisterGraphClasses() {
  RegisterBuiltinClass(CLSID_FilterGraph, &CreateFilterGraph);
  RegisterBuiltinClass(CLSID_SystemDeviceEnum, &CreateSystemDeviceEnum);
  RegisterBuiltinClass(CLSID_FilterMapper2, &CreateFilterMapper);
  RegisterBuiltinClass(CLSID_SystemClock, &CreateSystemClock);
  RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &CreateCaptureGraphBuilder);
  RegisterSystemFilters();
}

}  // namespace
}  // namespace platform
