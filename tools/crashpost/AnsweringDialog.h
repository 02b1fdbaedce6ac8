// A stand-in for the report dialog while the toolkit's dialogs are not available: it answers
// from the setting SUITE_CRASH_ANSWER ("send" sends the report; anything else, or nothing,
// keeps it on this machine, so nothing leaves the computer without the user's say) and writes
// the dialog's texts and the result to standard error.
#pragma once

#include "tools/crashpost/ReportDialog.h"

namespace crashpost {

class AnsweringDialog : public IReportDialog {
 public:
  bool AskToSend(const ReportSummary& summary) override;
  void ShowResult(bool sent) override;
};

}  // namespace crashpost
