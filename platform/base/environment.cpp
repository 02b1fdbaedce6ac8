/*
 * Reads one environment variable, giving empty text for a null name or unset variable.
 */
#include "platform/base/environment.h"

#include <cstdlib>

namespace platform {

std::string GetEnvironmentVariable(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  return value ? std::string(value) : std::string();
}

}  // namespace platform
