// A decoder-kind filter for rule tests: takes 16-bit PCM, passes it on and counts the bytes
// it saw (RuleTestCountedBytes), so a test can tell the rule's filter was in the path.
#include <atomic>

#include "platform/graph/mediatype.h"
#include "platform/graph/transform.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace platform;

namespace {

// {6E0B7D51-2A3C-4F1E-8B9D-0C1D2E3F4A51}
constexpr CLSID CLSID_RuleTestCounter{0x6E0B7D51, 0x2A3C, 0x4F1E, {0x8B, 0x9D, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x51}};

std::atomic<long long> g_bytes{0};

class CCounter final : public CTransInPlaceFilter {
 public:
  CCounter(IUnknown* outer, HRESULT* hr) : CTransInPlaceFilter("RuleTestCounter", outer, CLSID_RuleTestCounter, hr, false) {}
  static CUnknown* Create(IUnknown* outer, HRESULT* hr) { return new CCounter(outer, hr); }
  HRESULT CheckInputType(const CMediaType* mt) override {
    const WAVEFORMATEX* wf = AudioFormat(*mt);
    return mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM && wf && wf->wBitsPerSample == 16 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample* sample) override {
    g_bytes += sample->GetActualDataLength();
    return S_OK;
  }
};

const CFactoryTemplate kTemplates[] = {{"RuleTestCounter", &CLSID_RuleTestCounter, CCounter::Create}};

}  // namespace

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return GetClassObjectFromTemplates(kTemplates, 1, clsid, iid, ppv);
}
EXPORT long long RuleTestCountedBytes() { return g_bytes; }
