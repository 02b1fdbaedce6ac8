// Test-only stand-in for the helper programs the core starts (usage counter, device renamer):
// appends one line to the file named by SUITE_FAKE_PROGRAM_LOG: its own file name, then each
// argument, separated by tabs, so a test sees exactly how the arguments arrived.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("SUITE_FAKE_PROGRAM_LOG");
  if (!log || !*log) return 1;
  std::string self = argv[0];
  std::size_t slash = self.find_last_of('/');
  std::string line = slash == std::string::npos ? self : self.substr(slash + 1);
  for (int i = 1; i < argc; ++i) line += "\t" + std::string(argv[i]);
  std::ofstream out(log, std::ios::app);
  out << line << '\n';
  return 0;
}
