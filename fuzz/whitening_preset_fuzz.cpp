// The whitening presets are read from a file of the program folder, which anyone with
// access to that folder can change: any text gives a preset or a message, never a crash, and
// the mask path stays inside the mask folder and fits its field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/vcamctl/VcamctlCamera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* preset : {"1", "2", "warm"}) {
    SkinWhiteningParam param{};
    std::string error;
    if (ParseWhiteningPreset(text, "/suite/", preset, param, error)) {
      if (std::memchr(param.szMaskFile, 0, sizeof param.szMaskFile) == nullptr) __builtin_trap();
      if (param.szMaskFile[0] && std::strncmp(param.szMaskFile, "/suite/Effect/mask/", 19) != 0) __builtin_trap();
    }
  }
  return 0;
}
