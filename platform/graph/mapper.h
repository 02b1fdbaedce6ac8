// Filter registration and lookup by media type.
//
// Registered filters come from two places: the registry store (what modules write with
// IFilterMapper2::RegisterFilter in their DllRegisterServer, under
// HKEY_CLASSES_ROOT\CLSID\{083863F1-70DE-11D0-BD40-00A0C9223196}\Instance\{clsid}: values
// "FriendlyName", "CLSID", "Merit" (DWORD) and "Pins", the pin list as text) and the system
// filters of this library, registered in memory when it loads. Lookups see both, best merit
// first (in-memory entries before stored ones of equal merit), each class once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/graph/interfaces.h"

namespace platform {

struct FilterPinRegistration {
  bool output = false;
  bool rendered = false;
  std::vector<std::pair<GUID, GUID>> types;  // (major, minor); GUID_NULL is a wildcard
};

struct FilterRegistration {
  CLSID clsid{};
  std::string name;
  DWORD merit = MERIT_DO_NOT_USE;
  std::vector<FilterPinRegistration> pins;
};

// Adds or replaces an in-memory registration (system filters).
void RegisterSystemFilter(const FilterRegistration& reg);

// Writes / removes a registration in the registry store.
HRESULT StoreFilterRegistration(const FilterRegistration& reg);
HRESULT RemoveFilterRegistration(REFCLSID clsid);
// A registration from REGFILTER2 data.
FilterRegistration RegistrationFromRegFilter2(REFCLSID clsid, const char* name, const REGFILTER2& data);

// Every registration with merit ≥ min_merit that has an input pin taking one of `inputs` (none
// given: any) and, when `outputs` is given, an output pin offering one of them; `render`
// requires a rendered input pin. Best merit first.
std::vector<FilterRegistration> MatchFilters(const std::vector<std::pair<GUID, GUID>>& inputs,
                                             const std::vector<std::pair<GUID, GUID>>& outputs, DWORD min_merit,
                                             bool render);

// The pin list text stored under "Pins" and its parser (false on malformed text).
std::string EncodePins(const std::vector<FilterPinRegistration>& pins);
bool DecodePins(const std::string& text, std::vector<FilterPinRegistration>* pins);

// The filter mapper COM class (CLSID_FilterMapper2).
HRESULT CreateFilterMapper(IUnknown* outer, REFIID iid, void** ppv);

}  // namespace platform
