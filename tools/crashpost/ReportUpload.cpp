/*
 * Posts a report file to the upload service with libcurl's easy interface. It checks that the file
 * exists, builds the three-part form, sets protocol limits, timeouts and an error buffer, runs one
 * blocking transfer, and turns the curl code and HTTP status into an UploadResult. The handle,
 * form and header list are held by unique_ptrs with libcurl's free functions, so every return
 * releases what was created.
 */
#include "tools/crashpost/ReportUpload.h"

#include <curl/curl.h>

#include <memory>

#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace crashpost {
namespace {

constexpr long kConnectTimeoutS = 15;
// Paired with a low-speed limit of 1 byte per second below.
constexpr long kStallTimeoutS = 60;  // below one byte a second for this long ends the transfer

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The service's answer body is dropped; returning size * count tells libcurl that everything was
// taken, and anything less would abort the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The service reads these fields in the ANSI code page; text that has no form there goes as it is.
std::string Ansi(const std::string& text) {
  // When Utf8ToAnsi gives no value, the original UTF-8 text is sent unchanged.
  std::optional<std::string> ansi = platform::Utf8ToAnsi(text);
  return ansi ? *ansi : text;
}

}  // namespace

UploadResult UploadReport(const std::string& url, const std::string& file, const std::string& version,
                          const std::string& mac_address, long total_timeout_s) {
  UploadResult result;
  // An empty or missing file fails before libcurl is touched, with http_status left at 0.
  if (file.empty() || !platform::FileExists(file)) {
    result.error = "there is no report file to send";
    return result;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "libcurl could not start";
    return result;
  }
  std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(curl.get()));
  curl_mimepart* part = curl_mime_addpart(form.get());
  curl_mime_name(part, "upfile");
  curl_mime_filedata(part, file.c_str());
  part = curl_mime_addpart(form.get());
  curl_mime_name(part, "version");
  curl_mime_data(part, Ansi(version).c_str(), CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form.get());
  curl_mime_name(part, "macaddr");
  curl_mime_data(part, Ansi(mac_address).c_str(), CURL_ZERO_TERMINATED);
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Expect:"));

  // Zeroed so that error[0] tells whether libcurl wrote a message; it must stay alive until
  // perform returns.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallTimeoutS);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, total_timeout_s);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  // Read even after a failure; http_status stays 0 when no answer arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.http_status);
  if (code != CURLE_OK) {
    // libcurl's detailed message is preferred, with the generic text for the code as the fallback.
    result.error = error[0] ? error : curl_easy_strerror(code);
  } else if (result.http_status != 200) {
    result.error = platform::Format("the service answered %ld", result.http_status);
  } else {
    result.sent = true;
  }
  return result;
}

}  // namespace crashpost
