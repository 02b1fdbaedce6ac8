// What the updater uses instead of its window where no display can be opened (a machine
// without a desktop session): it shows nothing on screen and nobody clicks it.
//
// It writes what the window would show to a stream (standard output), one line per change:
// "状态: <status>", "文件: <name>", "进度: <n>%" (or "进度: --" without a percentage; a line
// only when the value changes), the changes text after "更新内容:", and each question with the
// answer it gave. It answers from the setting SUITE_UPDATE_ANSWER:
//   "update"                the start button is pressed; programs that use the camera are closed
//   "update-keep-programs"  the start button is pressed; programs that use the camera are kept
//                           open (so the update does not start while there are any)
//   anything else, unset    the changes are listed and the updater ends: nothing is changed
//                           without the user's say
// Nobody closes it while updating, so the cancel question is never asked of it; it answers No.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "tools/patchling/PatchlingView.h"

namespace patchling {

inline constexpr char kAnswerSetting[] = "SUITE_UPDATE_ANSWER";

class ConsoleView : public IPatchlingView {
 public:
  ConsoleView(std::FILE* out, std::string answer);

  // Whether the stand-in presses the start button.
  bool PressesStart() const;
  bool CloseRequested() const;

  void ShowStatus(const std::string& text) override;
  void ShowFile(const std::string& name) override;
  void ShowChanges(const std::string& text) override;
  void ShowProgress(std::optional<int> percent) override;
  void ShowActionButton(ActionButton button) override;
  bool AskToClosePrograms(const std::string& question) override;
  bool AskToCancel(const std::string& question) override;
  void RequestClose() override;

 private:
  void Line(const std::string& text);

  std::FILE* m_out;
  const std::string m_answer;
  mutable std::mutex m_lock;
  std::optional<std::optional<int>> m_progress;  // guarded by m_lock; last value written
  bool m_close_requested = false;                 // guarded by m_lock
};

}  // namespace patchling
