// An engine in a process of its own, as a second desktop program would run one: loads the core
// by file name, calls Init with the size given and prints "init=<result> <status text>"; when
// Init succeeded it runs the engine until the process is ended.
//
//   hubworks_engine_child HUBWORKS_PATH WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "engine/interfaces/ICore.h"
#include "platform/base/module.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  platform::ModuleHandle hubworks = platform::LoadLibrary(argv[1]);
  auto create = hubworks ? reinterpret_cast<void* (*)()>(platform::GetProcAddress(hubworks, "CreateInstance")) : nullptr;
  if (!create) return 3;
  auto* core = static_cast<ICore*>(create());
  const int init = core->Init(std::atoi(argv[2]), std::atoi(argv[3]));
  std::printf("init=%d %s\n", init, core->GetLastErrorText());
  std::fflush(stdout);
  if (init != 1) {
    core->Release();
    return 1;
  }
  std::printf("run=%d\n", core->Run());
  std::fflush(stdout);
  for (;;) pause();
}
