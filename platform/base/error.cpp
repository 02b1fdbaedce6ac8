/*
 * Keeps the last error code and text per thread, so setting one thread's error leaves every other
 * thread's untouched.
 */
#include "platform/base/error.h"

namespace platform {
namespace {
thread_local uint32_t t_code = 0;
thread_local std::string t_text;
}  // namespace

uint32_t GetLastError() { return t_code; }
std::string GetLastErrorText() { return t_text; }
void SetLastError(uint32_t code, std::string text) {
  t_code = code;
  t_text = std::move(text);
}

}  // namespace platform
