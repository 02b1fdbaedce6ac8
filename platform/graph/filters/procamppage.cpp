// The capture filter's property page: the device's user controls as sliders and check boxes.
// What the user moves stays on the page until Apply (OK applies too), so Cancel leaves the
// device as it was; after Apply the page shows what the device actually stored.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/graph/basefilter.h"
#include "platform/graph/filters/filters.h"
#include "platform/ui/propframe.h"

namespace platform {
namespace {

// Shows and edits a capture filter's device controls through IPropertyPage on its
// ICaptureDeviceControls. SetObjects reads the control list and each control's current value into
// two maps: m_applied for what the device holds and m_shown for what the page shows. Activate
// builds one check box or slider per control, and each one's callback writes m_shown and marks the
// site dirty. IsPageDirty compares the two maps. Apply writes only the values that differ and
// copies back what the device stored. SetObjects must come before Activate or Apply, which answer
// E_UNEXPECTED while no device is held.
constexpr char kTitle[] = "Video Proc Amp";

// Copies the text into CoTaskMemAlloc memory so the caller can free the title with CoTaskMemFree;
// the result is null if allocation fails.
char* TaskText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* out = static_cast<char*>(CoTaskMemAlloc(n));
  if (out) std::memcpy(out, text, n);
  return out;
}

class CVideoProcAmpPage final : public CUnknown, public IPropertyPage {
 public:
  explicit CVideoProcAmpPage(IUnknown* outer) : CUnknown("Video Proc Amp Page", outer) {}
  // Releases the site and the device interface that the page may still hold.
  ~CVideoProcAmpPage() override {
    SetPageSite(nullptr);
    SetObjects(0, nullptr);
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    // AddRef comes before Release so that passing the same site again never drops its last
    // reference.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
  }

  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    if (m_device) m_device->Release();
    m_device = nullptr;
    m_controls.clear();
    m_applied.clear();
    m_shown.clear();
    // Zero objects only detaches the page, leaving it empty; of a nonzero count only objects[0] is
    // used.
    if (count == 0) return S_OK;
    if (!objects || !objects[0]) return E_POINTER;
    HRESULT hr = objects[0]->QueryInterface(IID_ICaptureDeviceControls, reinterpret_cast<void**>(&m_device));
    if (FAILED(hr)) return hr;
    m_device->GetControls(&m_controls);
    for (const VideoControl& c : m_controls) {
      // Starts from the default, so a control whose read fails is shown and counted as applied at
      // its default value.
      int32_t v = c.default_value;
      m_device->GetControl(c.id, &v);
      m_applied[c.id] = v;
    }
    m_shown = m_applied;
    return S_OK;
  }

  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    info->cb = sizeof *info;
    info->pszTitle = TaskText(kTitle);
    // Height is 48 plus 40 per control, and an empty list still reserves one row: five controls
    // give 440 x 248, none give 440 x 88.
    info->size = SIZEL{440, 48 + 40 * static_cast<LONG>(std::max<size_t>(m_controls.size(), 1))};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }

  HRESULT Activate(HWND parent, const RECT*, BOOL) override {
    if (!m_device) return E_UNEXPECTED;
    m_window = parent;
    for (const VideoControl& c : m_controls) {
      const uint32_t id = c.id;
      // Each callback captures its control's id, so a change lands in the matching m_shown entry.
      auto changed = [this, id](int value) {
        m_shown[id] = value;
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
      };
      // Reads m_shown, not m_applied, so values moved but not yet applied survive a Deactivate and
      // a later Activate.
      const int value = m_shown[id];
      const bool added = c.boolean ? PropertyPageAddCheck(parent, static_cast<int>(id), c.name.c_str(), value != 0, changed)
                                   : PropertyPageAddSlider(parent, static_cast<int>(id), c.name.c_str(), c.minimum,
                                                           c.maximum, c.step, value, changed);
      if (!added) return E_FAIL;
    }
    return S_OK;
  }

  HRESULT Deactivate() override {
    m_window = nullptr;
    return S_OK;
  }

  HRESULT Show(UINT) override { return m_window ? S_OK : E_UNEXPECTED; }
  HRESULT Move(const RECT*) override { return m_window ? S_OK : E_UNEXPECTED; }
  // S_OK means dirty and S_FALSE clean, as IPropertyPage defines them.
  HRESULT IsPageDirty() override { return m_shown != m_applied ? S_OK : S_FALSE; }

  HRESULT Apply() override {
    if (!m_device) return E_UNEXPECTED;
    HRESULT result = S_OK;
    for (auto& [id, value] : m_shown) {
      // Controls the user did not change are never written to the device.
      if (m_applied[id] == value) continue;
      int32_t stored = value;
      if (FAILED(m_device->SetControl(id, value, &stored))) {
        result = E_FAIL;  // stays dirty: the user sees it was not taken
        continue;
      }
      m_applied[id] = stored;
      // value refers into m_shown, so storing the device's rounded value there makes both maps
      // agree and this control counts as clean.
      value = stored;
      if (m_window) PropertyPageSetValue(m_window, static_cast<int>(id), stored);
    }
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return result;
  }

  HRESULT Help(const char*) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  IPropertyPageSite* m_site = nullptr;
  ICaptureDeviceControls* m_device = nullptr;
  HWND m_window = nullptr;
  std::vector<VideoControl> m_controls;
  std::map<uint32_t, int32_t> m_applied;  // what the device holds
  std::map<uint32_t, int32_t> m_shown;    // what the page shows
};

// Construction has no failing step here, so hr is always set to S_OK.
CUnknown* NewPage(IUnknown* outer, HRESULT* hr) {
  if (hr) *hr = S_OK;
  return new CVideoProcAmpPage(outer);
}

}  // namespace

void RegisterVideoProcAmpPage() {
  RegisterBuiltinClass(CLSID_VideoProcAmpPropertyPage, [](IUnknown* outer, REFIID iid, void** ppv) {
    return CreateFromTemplate(&NewPage, outer, iid, ppv);
  });
}

}  // namespace platform
