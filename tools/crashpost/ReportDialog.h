// How Crashpost asks the user. The dialog window (ReportWindow.h: a skinless toolkit dialog
// with the texts below, the picture and the two buttons) implements this interface.
#pragma once

#include <string>

namespace crashpost {

inline constexpr char kDialogCaption[] = "Orvane虚拟视频——发送错误报告";
inline constexpr char kDialogHeadline[] = "啊！出错了！";
inline constexpr char kDialogRequest[] = "发送报告，维修一下！";
inline constexpr char kSendButton[] = "发送报告";
inline constexpr char kCancelButton[] = "取消";
inline constexpr char kSentText[] = "错误报告已发送，谢谢！";
inline constexpr char kNotSentText[] = "错误报告未能发送。";
inline constexpr char kSentDetail[] = "感谢您帮助我们改进。";
inline constexpr char kNotSentDetail[] = "报告已保存在本机。";
inline constexpr char kCloseButton[] = "关闭";

// What the user is asked about.
struct ReportSummary {
  std::string upload_file;  // the archive (or dump) that would be sent; may be empty
  std::string url;          // where it would go
};

class IReportDialog {
 public:
  virtual ~IReportDialog() = default;
  // Shows the question modally; true when the user chose to send the report.
  virtual bool AskToSend(const ReportSummary& summary) = 0;
  // Tells the user whether the report was sent, after the attempt.
  virtual void ShowResult(bool sent) = 0;
};

}  // namespace crashpost
