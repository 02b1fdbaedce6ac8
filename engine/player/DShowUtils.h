// Small graph helpers of the player's graph building.
#pragma once

#include "platform/graph/interfaces.h"

namespace UDShowUtils {

// The first pin of `filter` with direction `dir` that offers a type of `major` (any type when
// null) and, when asked, is connected. The caller owns the returned reference; null when none.
platform::IPin* GetOnePin(platform::IBaseFilter* filter, platform::PIN_DIRECTION dir, const platform::GUID* major,
                          bool connected);
// Intelligent connection from `out` to each input pin of `downstream` in pin order; true at
// the first success.
bool TryConnect(platform::IPin* out, platform::IGraphBuilder* graph, platform::IBaseFilter* downstream);
// Puts `transform` between `downstream`'s connected input and the pin feeding it, with the
// same media type on both new connections.
bool InsertTransFilter(platform::IBaseFilter* transform, platform::IBaseFilter* downstream, platform::IGraphBuilder* graph);

// Removes every filter from the graph (the list is asked again after each removal).
void RemoveAllFilters(platform::IGraphBuilder* graph);
// True when the filter has pins and every one is connected.
bool AllPinsConnected(platform::IBaseFilter* filter);

}  // namespace UDShowUtils
