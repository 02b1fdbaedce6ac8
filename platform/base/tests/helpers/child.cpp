// Test child. Modes:
//   child FILE ARGS...   writes ARGS, one per line with their lengths, to FILE, so a test can
//                        check that arguments arrive unsplit
//   child --sleep        waits until a signal ends it
//   child --exit N       exits with code N
//   child --raise N      raises signal N (then exits with 0 if it survives)
//   child --where        prints its working folder to stdout and "to stderr" to stderr
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "--sleep") == 0) {
    for (;;) pause();
  }
  if (std::strcmp(argv[1], "--exit") == 0 && argc > 2) return std::atoi(argv[2]);
  if (std::strcmp(argv[1], "--raise") == 0 && argc > 2) {
    raise(std::atoi(argv[2]));
    return 0;
  }
  if (std::strcmp(argv[1], "--where") == 0) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 4;
    std::printf("%s\n", cwd);
    std::fputs("to stderr\n", stderr);
    return 0;
  }
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(f, "%zu:%s\n", std::strlen(argv[i]), argv[i]);
  std::fclose(f);
  return 0;
}
