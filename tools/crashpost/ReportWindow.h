// The report dialog: a skinless toolkit dialog that asks the user whether to send the crash
// report and then tells them whether it was sent. Without a display the question cannot be
// asked, so the answer is "do not send": nothing leaves the computer without the user's say.
#pragma once

#include "tools/crashpost/ReportDialog.h"

namespace crashpost {

class ReportWindow : public IReportDialog {
 public:
  bool AskToSend(const ReportSummary& summary) override;
  void ShowResult(bool sent) override;
};

}  // namespace crashpost
