// The camera library's one export: a new camera source, owned by the caller (its Release).
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/camcap/CaptureVideo.h"

SUITE_EXPORT void* CreateInstance() { return static_cast<ISourceCamera*>(new (std::nothrow) CCaptureVideo()); }
