// Crashpost: the crash reporter (see Crashpost.h for what it does and its exit codes).
//
// The report dialog is not available yet: AnsweringDialog stands in for it and answers from
// the setting SUITE_CRASH_ANSWER (default: do not send).
#include <string>
#include <vector>

#include "tools/crashpost/AnsweringDialog.h"
#include "tools/crashpost/Crashpost.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  crashpost::AnsweringDialog dialog;
  return crashpost::RunCrashpost(args, dialog);
}
