// Sends a crash report to the crash-upload service: one HTTP POST of a multipart form with the
// fields "upfile" (the archive as a file part), "version" and "macaddr" (both in the ANSI code
// page), and the header "Expect:" so no 100-continue round trip is made.
#pragma once

#include <string>

namespace crashpost {

struct UploadResult {
  bool sent = false;       // the transfer succeeded and the service answered 200
  long http_status = 0;    // 0 when no answer came
  std::string error;       // why it was not sent; empty when sent
};

// The whole upload, connection included, ends after this long: a service that trickles its
// answer would otherwise hold the dialog open as long as it likes.
inline constexpr long kUploadTotalTimeoutS = 120;

// Only http and https addresses are used; the connection gives up after kConnectTimeout, a
// transfer that stalls for kStallTimeout ends, and nothing lasts longer than `total_timeout_s`,
// so a dead or slow service never keeps the user waiting.
UploadResult UploadReport(const std::string& url, const std::string& file, const std::string& version,
                          const std::string& mac_address, long total_timeout_s = kUploadTotalTimeoutS);

}  // namespace crashpost
