// What the updater shows and asks, as the worker and the start-up talk to it. The updater's
// window (a 503 x 230 borderless topmost pop-up with the status, file and changes labels, the
// progress bar and the image buttons) implements this interface; until the toolkit's windows
// are available, ConsoleView stands in for it (ConsoleView.h).
//
// Threads: the Show* calls and RequestClose come from the updater's start-up, its user-interface
// thread and its worker thread; an implementation that owns a window posts them to the window's
// thread and returns. The Ask* calls come from the user-interface thread and wait for the answer.
#pragma once

#include <optional>
#include <string>

namespace patchling {

inline constexpr char kWindowClass[] = "Patchlingui";
inline constexpr char kWindowTitle[] = "Orvane虚拟视频自动升级";
inline constexpr int kWindowWidth = 503;
inline constexpr int kWindowHeight = 230;

inline constexpr char kQuestionCaption[] = "提示";
// Followed by the file names of the programs, one per line.
inline constexpr char kInUseQuestion[] = "以下程序正在使用虚拟视频，需要关闭才能继续\n";
inline constexpr char kCancelQuestion[] = "正在升级，确定要停止吗？\n当前文件处理完后停止，已下载的文件不会被安装。";

inline constexpr char kStatusListing[] = "获取更新文件列表";
inline constexpr char kStatusDownloading[] = "正在下载文件:";
inline constexpr char kStatusDownloaded[] = "文件下载完成:";
inline constexpr char kStatusDownloadFailed[] = "取消文件下载:";
inline constexpr char kStatusExtracting[] = "正在解压文件";
inline constexpr char kStatusDone[] = "更新完成";
inline constexpr char kStatusFailed[] = "更新失败";
// Shown instead of starting when the installation folder cannot be written; nothing was ended.
inline constexpr char kStatusFolderNotWritable[] = "安装目录无法写入，未关闭任何程序，请以有权限的用户重试";

// The action button's three faces: start the update (button 4), close while updating (button 3),
// close once the update has ended (button 5).
enum class ActionButton { Start = 4, CloseWhileUpdating = 3, CloseWhenDone = 5 };

class IPatchlingView {
 public:
  virtual ~IPatchlingView() = default;

  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowFile(const std::string& name) = 0;
  virtual void ShowChanges(const std::string& text) = 0;
  // The progress bar, 0..100; nullopt while the total is unknown: the bar shows no percentage.
  virtual void ShowProgress(std::optional<int> percent) = 0;
  virtual void ShowActionButton(ActionButton button) = 0;

  // A Yes/No question with kQuestionCaption: programs that use the camera must be closed
  // (kInUseQuestion and their names). True for Yes.
  virtual bool AskToClosePrograms(const std::string& question) = 0;
  // The user closes the window while files are being updated (kCancelQuestion). True: stop.
  virtual bool AskToCancel(const std::string& question) = 0;

  // The updater is done with the window (after an installer was started): close it as the close
  // button would, without asking.
  virtual void RequestClose() = 0;
};

}  // namespace patchling
