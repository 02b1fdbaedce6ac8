/*
 * Lets the updater run without a window: every view update becomes one flushed line on the given
 * stream, and every question is answered from the fixed answer string. All writes go through Line
 * under m_lock. The same lock guards the last progress value and the close flag, so the worker
 * thread and the main thread can both call in.
 */
#include "tools/patchling/ConsoleView.h"

namespace patchling {
namespace {

constexpr char kUpdate[] = "update";
constexpr char kUpdateKeepPrograms[] = "update-keep-programs";

}  // namespace

ConsoleView::ConsoleView(std::FILE* out, std::string answer) : m_out(out), m_answer(std::move(answer)) {}

// Both answers press start. Only "update" also agrees to close the programs in AskToClosePrograms.
bool ConsoleView::PressesStart() const { return m_answer == kUpdate || m_answer == kUpdateKeepPrograms; }

bool ConsoleView::CloseRequested() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_close_requested;
}

void ConsoleView::Line(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  std::fprintf(m_out, "%s\n", text.c_str());
  std::fflush(m_out);
}

void ConsoleView::ShowStatus(const std::string& text) { Line("状态: " + text); }

void ConsoleView::ShowFile(const std::string& name) { Line("文件: " + name); }

void ConsoleView::ShowChanges(const std::string& text) { Line("更新内容:\n" + text); }

void ConsoleView::ShowProgress(std::optional<int> percent) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The outer optional tells "nothing written yet" apart from "written without a percentage", so
    // a repeated value prints once: 40 then 40 gives one line.
    if (m_progress && *m_progress == percent) return;
    m_progress = percent;
  }
  Line(percent ? "进度: " + std::to_string(*percent) + "%" : std::string("进度: --"));
}

void ConsoleView::ShowActionButton(ActionButton button) {
  // The button is printed as its enum's integer value.
  Line("按钮: " + std::to_string(static_cast<int>(button)));
}

bool ConsoleView::AskToClosePrograms(const std::string& question) {
  // "update-keep-programs" answers no here, so Start returns false while programs are in use.
  const bool yes = m_answer == kUpdate;
  Line(std::string(kQuestionCaption) + ": " + question + "\n-> " + (yes ? "是" : "否"));
  return yes;
}

bool ConsoleView::AskToCancel(const std::string& question) {
  // Always No, so ConfirmClose leaves a running update going.
  Line(std::string(kQuestionCaption) + ": " + question + "\n-> 否");
  return false;
}

void ConsoleView::RequestClose() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_close_requested = true;
}

}  // namespace patchling
