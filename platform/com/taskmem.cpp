/*
 * Task memory on malloc/free; a zero size allocates one byte.
 */
#include <cstdlib>

#include "platform/com/unknwn.h"

namespace platform {

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

}  // namespace platform
