// Crashpost: the crash reporter (see Crashpost.h for what it does and its exit codes).
#include <string>
#include <vector>

#include "tools/crashpost/Crashpost.h"
#include "tools/crashpost/ReportWindow.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  crashpost::ReportWindow dialog;
  return crashpost::RunCrashpost(args, dialog);
}
