// Test child: writes its arguments, one per line with their lengths, to the file named by the
// first argument, so a test can check that arguments arrive unsplit.
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "--sleep") == 0) {
    for (;;) pause();
  }
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(f, "%zu:%s\n", std::strlen(argv[i]), argv[i]);
  std::fclose(f);
  return 0;
}
