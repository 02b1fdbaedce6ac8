// Reelcast's one export: a new, not yet initialised media player.
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/reelcast/PlayerGraph.h"

SUITE_EXPORT void* CreateInstance() { return static_cast<IPlayer*>(new (std::nothrow) CPlayerGraph()); }
