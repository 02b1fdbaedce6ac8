// Sound tests play to a sink of their own: this finds that sink's audio renderer in the audio
// renderer category by the device path its property bag reports.
#pragma once

#include <string>

#include "platform/graph/devenum.h"
#include "platform/graph/filtergraph.h"

namespace graphtest {

// Null when the category cannot be listed or no renderer plays to `sink`.
inline platform::ComPtr<platform::IBaseFilter> AudioRendererForSink(const std::string& sink) {
  using namespace platform;
  ComPtr<IBaseFilter> filter;
  ComPtr<ICreateDevEnum> devenum;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devenum.ReceiveVoid());
  ComPtr<IEnumMoniker> e;
  if (!devenum || devenum->CreateClassEnumerator(CLSID_AudioRendererCategory, e.Receive(), 0) != S_OK) return filter;
  IMoniker* m = nullptr;
  while (!filter && e->Next(1, &m, nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid());
    VARIANT v;
    VariantInit(&v);
    if (bag && bag->Read("DevicePath", &v, nullptr) == S_OK && sink == v.bstrVal)
      m->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid());
    VariantClear(&v);
    m->Release();
  }
  return filter;
}

}  // namespace graphtest
