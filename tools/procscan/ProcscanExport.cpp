// Procscan.so: the four flat exports. Each call opens and closes its own handles.
#include "tools/procscan/Procscan.h"

#define SUITE_EXPORT extern "C" __attribute__((visibility("default")))

SUITE_EXPORT int CR_GetRunningProgram(char* buffer, int size) { return CProcscan().GetRunningProgram(buffer, size); }

SUITE_EXPORT int CR_IsRunning() { return CProcscan().IsRunning(); }

SUITE_EXPORT int CR_KillAllProcess() { return CProcscan().KillAllProcess(); }

SUITE_EXPORT int CR_KillApp(const char* path) { return CProcscan().KillApp(path); }
