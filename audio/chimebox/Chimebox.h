// Chimebox: plays one short uncompressed WAV sound at a time on the default sound output (the
// suite's sound effects). Playing is asynchronous: a play call returns once the sound has been
// handed to the device; a new play call cuts off the current sound.
//
// Callers link the module or load "Chimebox.dll" (build/bin/Chimebox.so) by name and bind the
// exports with the PFN_ types below (the core engine). Paths are UTF-8. Results: 0 success,
// -1 failure; nothing is logged.
//
// Threads: the exports are for one calling thread at a time.
#pragma once

#include "platform/com/unknwn.h"

#define CHIMEBOX_API extern "C" __attribute__((visibility("default")))

inline constexpr char kChimeboxModuleName[] = "Chimebox.dll";

// Stops the current sound, reads the WAV file and starts playing it.
CHIMEBOX_API int WAV_PlayFile(const char* path);
// The same with the WAV read from the stream's current position.
CHIMEBOX_API int WAV_PlayStream(platform::IStream* stream);
// The same with the WAV inside a QMZ container (the ".efc" sound effects).
CHIMEBOX_API int WAV_PlayQMZFile(const char* path);
// Stops the current sound and frees it; -1 before any play call or when the device would not
// close.
CHIMEBOX_API int WAV_Close();

using PFN_WAV_PlayFile = decltype(&WAV_PlayFile);
using PFN_WAV_PlayStream = decltype(&WAV_PlayStream);
using PFN_WAV_PlayQMZFile = decltype(&WAV_PlayQMZFile);
using PFN_WAV_Close = decltype(&WAV_Close);
