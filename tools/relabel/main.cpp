// Relabel NAME: renames the virtual camera. Exit code 0 when every value was written, -1 when
// the name is missing, a key is missing or the machine store cannot be written.
#include <cstdio>

#include "tools/relabel/Relabel.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: Relabel NAME\n", stderr);
    return kRelabelFailed;
  }
  const int result = RenameVirtualCamera(argv[1]);
  if (result != kRelabelDone)
    std::fputs("Relabel: the camera's name could not be written (is the camera installed, and may this user "
               "change the machine settings?)\n",
               stderr);
  std::fputs(LoopbackLabelHint(argv[1]).c_str(), stdout);
  return result;
}
