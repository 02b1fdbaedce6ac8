/*
 * Runs one blocking libcurl transfer per call and sends the body either into an open file or into
 * a string. DownloadToFile and DownloadToMemory each fill a Transfer and hand it to Perform, which
 * gives it to libcurl as the user pointer of both OnData and OnProgress. The callbacks record size
 * overruns and write failures in it, and Perform reads those flags after the transfer to choose
 * the error text. DownloadToFile closes the file after Perform returns and deletes it on any
 * failure.
 */
#include "tools/patchling/UpdateDownload.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

constexpr char kUserAgent[] = "FireFox";
// A long, as libcurl expects for CURLOPT_MAXREDIRS.
constexpr long kMaxRedirects = 5;

// Lets unique_ptr release the easy handle on every return path of Perform.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// What the callbacks of one transfer share.
struct Transfer {
  // OnData writes to `file` whenever it is set and otherwise appends to `memory`, so one of the
  // two must be set.
  std::FILE* file = nullptr;  // DownloadToFile
  std::string* memory = nullptr;  // DownloadToMemory
  std::size_t max_bytes = 0;       // DownloadToMemory
  int64_t max_file_bytes = 0;      // DownloadToFile
  // Raised before each fwrite and compared against max_file_bytes.
  int64_t file_bytes = 0;          // written so far
  bool too_large = false;
  bool write_failed = false;
  const DownloadProgress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// libcurl's write callback. Returning 0 instead of `bytes` makes curl_easy_perform fail with a
// generic write error, so the flags set here tell Perform the real reason.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (t->file) {
    // The check comes before writing, so the file never grows past the limit. Example: with
    // max_file_bytes 100 and file_bytes 90, a chunk of 20 gives 110 > 100, so nothing of that
    // chunk is written.
    if (t->file_bytes + static_cast<int64_t>(bytes) > t->max_file_bytes) {
      t->too_large = true;
      return 0;
    }
    t->file_bytes += static_cast<int64_t>(bytes);
    if (std::fwrite(data, 1, bytes, t->file) != bytes) {
      t->write_failed = true;
      return 0;
    }
    return bytes;
  }
  if (t->memory->size() + bytes > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  t->memory->append(data, bytes);
  return bytes;
}

// libcurl's transfer-info callback; `total` and `received` are the download counts, and the upload
// counts are ignored. A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which
// Perform reports as "cancelled".
int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel && t->cancel->load()) return 1;
  // Both the pointer and the function are tested: DownloadToMemory leaves `progress` null, and
  // calling an empty std::function would throw.
  if (t->progress && *t->progress) (*t->progress)(static_cast<int64_t>(received), static_cast<int64_t>(total));
  return 0;
}

DownloadResult Perform(const std::string& url, const DownloadSettings& settings, Transfer& transfer) {
  DownloadResult result;
  // A function-local static, so curl_global_init runs once. Its result is kept, so every later
  // call fails the same way when it failed.
  static const CURLcode kInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, CurlDeleter> curl(kInit == CURLE_OK ? curl_easy_init() : nullptr);
  if (!curl) {
    result.error = "libcurl could not start";
    return result;
  }
  // libcurl writes its detailed message here; the zero fill lets error[0] show whether it wrote
  // anything.
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_bytes_per_s);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.low_speed_time_s);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An announced size above the limit ends the transfer before any data is written.
  if (transfer.file) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.max_file_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Turns the progress callback on; without it OnProgress never runs and `cancel` would have no
  // effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(c);
  // http_status stays 0 when no answer came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.http_status);
  // The flags are checked before the curl code because an overrun or a failed write also ends as a
  // plain write error in `code`.
  if (transfer.write_failed) {
    result.error = "the file could not be written";
  } else if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    result.error = platform::Format("the answer is larger than %lld bytes",
                                    static_cast<long long>(transfer.file ? transfer.max_file_bytes
                                                                         : static_cast<int64_t>(transfer.max_bytes)));
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "cancelled";
  } else if (code != CURLE_OK) {
    // The detailed buffer is preferred; curl_easy_strerror gives only the generic text for the
    // code.
    result.error = error[0] ? error : curl_easy_strerror(code);
  } else if (result.http_status != 200) {
    result.error = platform::Format("the server answered %ld", result.http_status);
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace

// The "e" flag asks glibc to open the file close-on-exec, so processes started later do not
// inherit it.
DownloadResult DownloadToFile(const std::string& url, const std::string& path, const DownloadSettings& settings,
                              const DownloadProgress& progress, const std::atomic<bool>* cancel) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wbe"));
  if (!file) {
    DownloadResult result;
    result.error = "cannot create " + path;
    return result;
  }
  Transfer transfer;
  transfer.file = file.get();
  transfer.max_file_bytes = settings.max_file_bytes;
  transfer.progress = &progress;
  transfer.cancel = cancel;
  DownloadResult result = Perform(url, settings, transfer);
  // The file is closed by hand, releasing the unique_ptr, so the result of fclose can be checked;
  // buffered data is flushed there. Its failure replaces only a success, so an earlier error is
  // kept.
  if (std::fclose(file.release()) != 0 && result.ok) {
    result.ok = false;
    result.error = "the file could not be written";
  }
  // Any failure, including cancel and a too-large answer, removes the partial file.
  if (!result.ok) platform::DeleteFile(path);
  return result;
}

DownloadResult DownloadToMemory(const std::string& url, std::size_t max_bytes, const DownloadSettings& settings,
                                std::string* out, const std::atomic<bool>* cancel) {
  // Cleared first, because OnData measures the limit against the string's whole size.
  out->clear();
  Transfer transfer;
  transfer.memory = out;
  transfer.max_bytes = max_bytes;
  transfer.cancel = cancel;
  DownloadResult result = Perform(url, settings, transfer);
  // On failure a caller never sees a partial body.
  if (!result.ok) out->clear();
  return result;
}
