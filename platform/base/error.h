// The calling thread's last error, as the original platform's GetLastError: platform calls
// that fail set a numeric code (errno values, or the codes below) and a readable text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kErrorFileNotFound = 2;       // ENOENT
inline constexpr uint32_t kErrorModNotFound = 126;      // a module could not be loaded
inline constexpr uint32_t kErrorProcNotFound = 127;     // an export is missing
inline constexpr uint32_t kErrorAlreadyExists = 183;    // a named object already existed
inline constexpr uint32_t kErrorBusy = 170;             // another process holds what was asked for
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorInvalidParameter = 87;

uint32_t GetLastError();
std::string GetLastErrorText();
void SetLastError(uint32_t code, std::string text = {});

}  // namespace platform
