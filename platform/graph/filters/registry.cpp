#include "platform/graph/filters/filters.h"
#include "platform/graph/mapper.h"

namespace platform {

void RegisterSystemFilters() {}

}  // namespace platform
