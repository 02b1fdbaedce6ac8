// How engine libraries hand out their objects.
//
// Every engine library exports exactly one function, "CreateInstance", taking no arguments and
// returning a new object behind the library's main interface (null when it cannot be
// allocated). Objects are not reference counted: the caller calls the interface's Init (zero
// means failure), uses the object and finally calls its Release, which deletes it. Each call
// makes a new independent object. The library must stay loaded until all its objects are
// released, which is why the caller's CDyncDllManager keeps every module until FreeAll.
//
//   SUITE_EXPORT IImageCore* CreateInstance() { return new (std::nothrow) CImageCore; }
#pragma once

#include <string>

#include "Common/DyncDllManager.h"

#define SUITE_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr char kCreateInstanceExport[] = "CreateInstance";

// Creates the main object of library `dll_name` through its CreateInstance export. `T` is the
// interface the export returns.
template <class T>
T* CreateComponent(CDyncDllManager& manager, const std::string& dll_name) {
  return static_cast<T*>(manager.CallDllFunction(dll_name, kCreateInstanceExport));
}
