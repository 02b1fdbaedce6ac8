/*
 * Answers IReportDialog without a window: AskToSend sends only when SUITE_CRASH_ANSWER is exactly
 * "send" (case-sensitive), and both methods write the dialog's caption, texts, buttons and the
 * chosen outcome to standard error.
 */
#include "tools/crashpost/AnsweringDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace crashpost {

bool AnsweringDialog::AskToSend(const ReportSummary& summary) {
  const char* answer = std::getenv("SUITE_CRASH_ANSWER");
  const bool send = answer && std::strcmp(answer, "send") == 0;
  std::fprintf(stderr, "%s\n%s %s\n%s: %s\n[%s] [%s] -> %s\n", kDialogCaption, kDialogHeadline, kDialogRequest,
               summary.url.c_str(), summary.upload_file.empty() ? "-" : summary.upload_file.c_str(), kSendButton,
               kCancelButton, send ? kSendButton : kCancelButton);
  return send;
}

void AnsweringDialog::ShowResult(bool sent) { std::fprintf(stderr, "%s\n", sent ? kSentText : kNotSentText); }

}  // namespace crashpost
