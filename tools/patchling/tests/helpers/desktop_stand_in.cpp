// Stands in for the desktop program in the updater's tests: appends "started <pid>" to the file
// named by SUITE_FAKE_PROGRAM_LOG, then waits (at most 30 seconds) to be ended.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main() {
  if (const char* log = std::getenv("SUITE_FAKE_PROGRAM_LOG")) {
    std::ofstream out(log, std::ios::app);
    out << "started " << getpid() << '\n';
  }
  for (int i = 0; i < 300; ++i) usleep(100 * 1000);
  return 0;
}
