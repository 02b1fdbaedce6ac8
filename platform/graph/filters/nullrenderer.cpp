// The null renderer: takes any type and drops each sample at its time (the base renderer's
// scheduling against the graph clock paces the stream).
#include "platform/graph/filters/filters.h"
#include "platform/graph/renderer.h"

namespace platform {
namespace {

class CNullRenderer final : public CBaseRenderer {
 public:
  explicit CNullRenderer(IUnknown* outer) : CBaseRenderer(CLSID_NullRenderer, "Null Renderer", outer, nullptr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype != GUID_NULL ? S_OK : E_FAIL; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

}  // namespace

HRESULT CreateNullRenderer(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CNullRenderer(o); }, outer, iid,
                            ppv);
}

}  // namespace platform
