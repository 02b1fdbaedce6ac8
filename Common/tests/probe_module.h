// The interface of the test-only probe modules (common_probe_a.so, common_probe_b.so): two
// engine-style libraries, each linking its own copy of Common/, used to check what each
// library keeps for itself and how the loader treats them.
#pragma once

#include <cstdint>

#include "platform/com/unknwn.h"

class IProbe {
 public:
  virtual int Init() = 0;
  virtual void Release() = 0;
  virtual const char* Name() = 0;
  // The log writer of the probe's library.
  virtual const void* LogWriterAddress() = 0;
  virtual void SetLogMask(uint32_t mask) = 0;
  virtual uint32_t LogMask() = 0;
  // Logs `text` at level Say through the library's own writer; copies its log folder into `folder`.
  virtual void LogSay(const char* text) = 0;
  virtual void LogFolder(char* folder, int size) = 0;
  virtual void SetLogPrefixes(uint32_t prefixes) = 0;

 protected:
  ~IProbe() = default;
};

// {6A1F3C52-0D4B-4E8A-9C11-7E2B5D403A01}: the class the probes' class factories make.
inline constexpr platform::CLSID CLSID_Probe{0x6A1F3C52, 0x0D4B, 0x4E8A, {0x9C, 0x11, 0x7E, 0x2B, 0x5D, 0x40, 0x3A, 0x01}};

// Other exports: int ProbeCounter() counts its calls since the module was loaded;
// int ProbeLiveFactories() counts class factories not yet released.
