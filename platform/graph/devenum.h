// The system device enumerator (CLSID_SystemDeviceEnum) and the monikers it hands out.
//
// A category's devices come from providers that parts of this library register for it (the
// video capture devices, the audio renderers). Each device is a moniker with a display name,
// a property bag ("FriendlyName", "CLSID", "DevicePath" where known) and a bind function that
// makes its filter. CreateClassEnumerator answers S_FALSE with no enumerator when the category
// has no device.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/graph/interfaces.h"

namespace platform {

using MonikerBindFn = std::function<HRESULT(REFIID iid, void** ppv)>;

// A moniker (one reference, the caller's).
IMoniker* CreateDeviceMoniker(std::string display_name, std::map<std::string, std::string> properties,
                              MonikerBindFn bind);
// A moniker that creates a registered class: display name "@device:sw:{category}\{clsid}".
IMoniker* CreateClassMoniker(REFCLSID clsid, const std::string& friendly_name);
// An enumerator over the monikers (it takes references of its own; one reference, the caller's).
IEnumMoniker* CreateMonikerEnum(const std::vector<IMoniker*>& monikers);

// Device providers: called for each enumeration of the category; they return monikers with
// one reference each, which the enumerator takes over.
using DeviceProvider = std::function<std::vector<IMoniker*>()>;
void RegisterDeviceProvider(REFCLSID category, const std::string& name, DeviceProvider provider);

HRESULT CreateSystemDeviceEnum(IUnknown* outer, REFIID iid, void** ppv);

}  // namespace platform
