/*
 * Keeps a catalogue of media filters and answers queries for filters whose pins accept given media
 * types. Entries come from two places: an in-process list filled by RegisterSystemFilter under
 * g_lock, and registry subkeys under the legacy filter category's Instance key, which
 * StoreFilterRegistration writes with pins encoded by EncodePins and StoredFilters reads back
 * through DecodePins. MatchFilters merges both sources, lets in-process entries win on an equal
 * CLSID, filters them by merit and pin types, and orders the result by descending merit.
 * CFilterMapper exposes this through IFilterMapper2 and turns each match into a class moniker.
 */
#include "platform/graph/mapper.h"

#include <algorithm>
#include <mutex>

#include "platform/graph/basefilter.h"
#include "platform/graph/devenum.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

std::mutex g_lock;
// Callers must hold g_lock while touching this list. MatchFilters copies it out so the lock is not
// held during the slower registry reads.
std::vector<FilterRegistration>& SystemFilters() {
  static std::vector<FilterRegistration> filters;  // guarded by g_lock
  return filters;
}

std::string InstanceRoot() { return "CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance"; }

// GUID_NULL on either side is a wildcard for each half separately. For example, a registered
// {Video, NULL} matches a wanted {Video, X} for any X, but a registered {Audio, NULL} does not.
bool TypeMatches(const std::pair<GUID, GUID>& registered, const std::pair<GUID, GUID>& wanted) {
  auto part = [](const GUID& a, const GUID& b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
  return part(registered.first, wanted.first) && part(registered.second, wanted.second);
}

bool PinMatches(const FilterPinRegistration& pin, const std::vector<std::pair<GUID, GUID>>& wanted) {
  // An empty wanted list accepts any pin, even one with no registered types. A non-empty list
  // needs at least one pair to match.
  if (wanted.empty()) return true;
  for (const auto& t : pin.types)
    for (const auto& w : wanted)
      if (TypeMatches(t, w)) return true;
  return false;
}

// Returns an empty list when the Instance key cannot be opened. An entry needs a parsable CLSID
// and a Merit DWORD. FriendlyName is optional, and Pins, if present, must decode; when Pins is
// absent the filter has no pins.
std::vector<FilterRegistration> StoredFilters() {
  std::vector<FilterRegistration> out;
  HKEY root = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, InstanceRoot().c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // This is reset on every pass because RegEnumKeyEx overwrites it with the length it wrote. Any
    // non-success result ends the enumeration.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    FilterRegistration reg;
    std::string clsid_text, pins;
    DWORD merit = 0;
    bool ok = RegQueryStringValue(key, "CLSID", &clsid_text) == ERROR_SUCCESS &&
              GuidFromString(clsid_text, &reg.clsid) && RegQueryDwordValue(key, "Merit", &merit) == ERROR_SUCCESS;
    RegQueryStringValue(key, "FriendlyName", &reg.name);
    if (ok && RegQueryStringValue(key, "Pins", &pins) == ERROR_SUCCESS) ok = DecodePins(pins, &reg.pins);
    RegCloseKey(key);
    reg.merit = merit;
    if (ok) out.push_back(std::move(reg));  // a damaged entry is skipped, not fatal
  }
  RegCloseKey(root);
  return out;
}

}  // namespace

// Replaces an entry with the same CLSID in place, keeping its position, so the list holds at most
// one entry per CLSID.
void RegisterSystemFilter(const FilterRegistration& reg) {
  std::lock_guard<std::mutex> g(g_lock);
  auto& all = SystemFilters();
  for (auto& r : all) {
    if (r.clsid == reg.clsid) {
      r = reg;
      return;
    }
  }
  all.push_back(reg);
}

// Pins are joined by '|'. Each pin is O or I, then 1 or 0 for rendered, then ':', then its type
// pairs joined by '+' as major,minor. An unrendered output pin with one pair gives "O0:" plus 77
// characters, because DecodePins expects 38-character GUIDs.
std::string EncodePins(const std::vector<FilterPinRegistration>& pins) {
  std::string text;
  for (size_t i = 0; i < pins.size(); ++i) {
    if (i) text += '|';
    text += pins[i].output ? 'O' : 'I';
    text += pins[i].rendered ? '1' : '0';
    text += ':';
    for (size_t t = 0; t < pins[i].types.size(); ++t) {
      if (t) text += '+';
      text += GuidToString(pins[i].types[t].first) + "," + GuidToString(pins[i].types[t].second);
    }
  }
  return text;
}

// Clears the output first, so after a false return it holds only the pins parsed before the bad
// item. Empty text means zero pins.
bool DecodePins(const std::string& text, std::vector<FilterPinRegistration>* pins) {
  pins->clear();
  if (text.empty()) return true;
  size_t pos = 0;
  // A trailing '|' leaves pos equal to the size and yields an empty item, which fails the length
  // check. After the last real item pos becomes size+1 and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('|', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    if (item.size() < 3 || (item[0] != 'O' && item[0] != 'I') || (item[1] != '0' && item[1] != '1') ||
        item[2] != ':')
      return false;
    FilterPinRegistration pin;
    pin.output = item[0] == 'O';
    pin.rendered = item[1] == '1';
    size_t tp = 3;
    while (tp < item.size()) {
      // {major},{minor}: 38 + 1 + 38 characters
      if (item.size() - tp < 77 || item[tp + 38] != ',') return false;
      GUID major, minor;
      if (!GuidFromString(std::string_view(item).substr(tp, 38), &major) ||
          !GuidFromString(std::string_view(item).substr(tp + 39, 38), &minor))
        return false;
      pin.types.emplace_back(major, minor);
      tp += 77;
      if (tp < item.size()) {
        if (item[tp] != '+' || tp + 1 == item.size()) return false;
        ++tp;
      }
    }
    pins->push_back(std::move(pin));
    pos = end + 1;
  }
  return true;
}

// Creates the key if needed and writes the values in a fixed order. It stops at the first failed
// write, leaving earlier values in place. ERROR_SUCCESS maps to S_OK.
HRESULT StoreFilterRegistration(const FilterRegistration& reg) {
  std::string sub = InstanceRoot() + "\\" + GuidToString(reg.clsid);
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  rc = RegSetStringValue(key, "FriendlyName", reg.name);
  if (rc == ERROR_SUCCESS) rc = RegSetStringValue(key, "CLSID", GuidToString(reg.clsid));
  if (rc == ERROR_SUCCESS) rc = RegSetDwordValue(key, "Merit", reg.merit);
  if (rc == ERROR_SUCCESS) rc = RegSetStringValue(key, "Pins", EncodePins(reg.pins));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(rc);
}

HRESULT RemoveFilterRegistration(REFCLSID clsid) {
  std::string sub = InstanceRoot() + "\\" + GuidToString(clsid);
  LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, sub.c_str());
  // A missing key counts as success, so removing a filter twice is harmless.
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
}

// A null rgPins or lpMediaType yields no pins or types whatever the counts say. A null major or
// minor pointer becomes GUID_NULL, which TypeMatches treats as a wildcard.
FilterRegistration RegistrationFromRegFilter2(REFCLSID clsid, const char* name, const REGFILTER2& data) {
  FilterRegistration reg;
  reg.clsid = clsid;
  reg.name = name ? name : "";
  reg.merit = data.dwMerit;
  for (ULONG i = 0; i < data.cPins && data.rgPins; ++i) {
    const REGFILTERPINS& p = data.rgPins[i];
    FilterPinRegistration pin;
    pin.output = p.bOutput != FALSE;
    pin.rendered = p.bRendered != FALSE;
    for (UINT t = 0; t < p.nMediaTypes && p.lpMediaType; ++t) {
      GUID major = p.lpMediaType[t].clsMajorType ? *p.lpMediaType[t].clsMajorType : GUID_NULL;
      GUID minor = p.lpMediaType[t].clsMinorType ? *p.lpMediaType[t].clsMinorType : GUID_NULL;
      pin.types.emplace_back(major, minor);
    }
    reg.pins.push_back(std::move(pin));
  }
  return reg;
}

std::vector<FilterRegistration> MatchFilters(const std::vector<std::pair<GUID, GUID>>& inputs,
                                             const std::vector<std::pair<GUID, GUID>>& outputs, DWORD min_merit,
                                             bool render) {
  std::vector<FilterRegistration> all;
  {
    std::lock_guard<std::mutex> g(g_lock);
    all = SystemFilters();
  }
  for (auto& r : StoredFilters()) {
    // An in-process entry shadows a stored entry with the same CLSID.
    bool known = std::any_of(all.begin(), all.end(), [&](const FilterRegistration& a) { return a.clsid == r.clsid; });
    if (!known) all.push_back(std::move(r));
  }
  std::vector<FilterRegistration> out;
  for (auto& r : all) {
    if (r.merit < min_merit) continue;
    // A filter qualifies only if some input pin matches (and is rendered when render is set) and,
    // when outputs are given, some output pin matches. A filter with no input pins therefore never
    // qualifies.
    bool in_ok = false, out_ok = outputs.empty();
    for (const auto& pin : r.pins) {
      if (!pin.output && PinMatches(pin, inputs) && (!render || pin.rendered)) in_ok = true;
      if (pin.output && !outputs.empty() && PinMatches(pin, outputs)) out_ok = true;
    }
    if (in_ok && out_ok) out.push_back(r);
  }
  // The stable sort keeps in-process entries ahead of stored ones when merit is equal.
  std::stable_sort(out.begin(), out.end(),
                   [](const FilterRegistration& a, const FilterRegistration& b) { return a.merit > b.merit; });
  return out;
}

// ---- IFilterMapper2 ----

namespace {

class CFilterMapper final : public CUnknown, public IFilterMapper2 {
 public:
  CFilterMapper(IUnknown* outer) : CUnknown("CFilterMapper", outer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  // Ignores its arguments and reports success.
  HRESULT CreateCategory(REFCLSID, DWORD, const char*) override { return S_OK; }
  HRESULT UnregisterFilter(const CLSID*, const char*, REFCLSID filter) override {
    return RemoveFilterRegistration(filter);
  }
  HRESULT RegisterFilter(REFCLSID filter, const char* name, IMoniker** moniker, const CLSID*, const char*,
                         const REGFILTER2* data) override {
    // Only version 1 data is accepted. No moniker is produced, so the out pointer is set to null.
    if (!data || data->dwVersion != 1) return E_INVALIDARG;
    if (moniker) *moniker = nullptr;
    return StoreFilterRegistration(RegistrationFromRegFilter2(filter, name, *data));
  }
  HRESULT EnumMatchingFilters(IEnumMoniker** e, DWORD, BOOL, DWORD merit, BOOL input_needed, DWORD input_types,
                              const GUID* input_pairs, const void*, const GUID*, BOOL render, BOOL output_needed,
                              DWORD output_types, const GUID* output_pairs, const void*, const GUID*) override {
    if (!e) return E_POINTER;
    std::vector<std::pair<GUID, GUID>> in, out;
    // Each pair occupies two consecutive GUIDs, major then minor, and the count is in pairs.
    for (DWORD i = 0; input_pairs && i < input_types; ++i) in.emplace_back(input_pairs[2 * i], input_pairs[2 * i + 1]);
    for (DWORD i = 0; output_pairs && i < output_types; ++i)
      out.emplace_back(output_pairs[2 * i], output_pairs[2 * i + 1]);
    // When a side is not needed, its list is cleared so that matching ignores types on that side.
    if (!input_needed) in.clear();
    if (!output_needed) out.clear();
    std::vector<FilterRegistration> found = MatchFilters(in, out, merit, render != FALSE);
    std::vector<IMoniker*> monikers;
    for (const auto& r : found) monikers.push_back(CreateClassMoniker(r.clsid, r.name));
    *e = CreateMonikerEnum(monikers);
    // The reference that CreateClassMoniker returned for each moniker is released once the
    // enumerator is built.
    for (IMoniker* m : monikers) m->Release();
    return S_OK;
  }
};

}  // namespace

HRESULT CreateFilterMapper(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CFilterMapper(o); }, outer, iid, ppv);
}

HRESULT RegisterFilterClass(REFCLSID clsid, const char* name, const char* module_path, const REGFILTER2* data) {
  // Filter data is stored only if the COM server registration succeeds and data is given.
  HRESULT hr = RegisterInprocServer(clsid, name, module_path, "Both");
  if (FAILED(hr) || !data) return hr;
  return StoreFilterRegistration(RegistrationFromRegFilter2(clsid, name, *data));
}

HRESULT UnregisterFilterClass(REFCLSID clsid) {
  // Both removals run regardless of outcome. The filter-data removal's failure takes precedence in
  // the result.
  HRESULT hr = RemoveFilterRegistration(clsid);
  HRESULT hr2 = UnregisterInprocServer(clsid);
  return FAILED(hr) ? hr : hr2;
}

}  // namespace platform
