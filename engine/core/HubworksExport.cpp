/*
 * Exported factory creating one core as ICore, or null when allocation fails.
 */
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/core/Hubworks.h"

SUITE_EXPORT void* CreateInstance() {
  CCore* core = new (std::nothrow) CCore();
  return core ? static_cast<ICore*>(core) : nullptr;
}
