// Patchling: the updater (see Patchling.h). Exit code -1 when it is not given exactly five
// arguments; 1 when an update was started and failed, or could not start because the
// installation folder cannot be written; else 0 (also when the user only looked at the list).
//
// The window (PatchlingWindow) is what users see. Only where no display can be opened does
// ConsoleView stand in for it: it writes what the window would show to standard output and
// answers from the setting SUITE_UPDATE_ANSWER (default: list the changes and change nothing).
#include <cstdio>

#include "Common/LogWriter.h"
#include "platform/base/environment.h"
#include "platform/base/sync.h"
#include "platform/base/text.h"
#include "tools/patchling/ConsoleView.h"
#include "platform/base/paths.h"
#include "tools/patchling/Patchling.h"
#include "tools/patchling/PatchlingWindow.h"

int main(int argc, char** argv) {
  const std::optional<patchling::PatchlingArgs> args = patchling::PatchlingArgs::FromArgv(argc, argv);
  if (!args) {
    CLogWriter::Instance().DebugOutput(platform::Format("Patchling param count failed:%d\n", argc).c_str());
    return -1;
  }
  const patchling::PatchlingSettings settings = patchling::PatchlingSettings::FromEnvironment();
  {
    patchling::PatchlingWindow window(platform::ProgramFolder() + patchling::kPictureFolder);
    if (window.Create()) {
      patchling::CPatchling updater(*args, settings, window);
      updater.Prepare();
      window.Run(updater);
      updater.Shutdown();
      return updater.Failed() ? 1 : 0;
    }
  }
  patchling::ConsoleView view(stdout, platform::GetEnvironmentVariable(patchling::kAnswerSetting));
  patchling::CPatchling updater(*args, settings, view);
  updater.Prepare();
  if (view.PressesStart() && updater.Start()) updater.WaitFinished(platform::kInfinite);
  updater.Shutdown();
  return updater.Failed() ? 1 : 0;
}
