// qmztool: see QmzTool.h for the commands.
#include <string>
#include <vector>

#include "tools/qmztool/QmzTool.h"

int main(int argc, char** argv) {
  return RunQmzTool(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
