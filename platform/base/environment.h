// The process environment, where the suite's settings (SUITE_*) are looked up first.
#pragma once

#include <string>

namespace platform {

// The variable's value; empty when it is not set (or set to the empty text).
std::string GetEnvironmentVariable(const char* name);

}  // namespace platform
