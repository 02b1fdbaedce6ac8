// Downloads of the updater: one libcurl transfer per file, on the calling thread.
//
// Only http and https are spoken, also when the server redirects (at most 5 redirects). The
// connection gives up after `connect_timeout_s`; a transfer that stays below
// `low_speed_bytes_per_s` for `low_speed_time_s` ends as failed, so a stalled server never keeps
// the update waiting. A download succeeds only when the transfer completes and the server
// answered 200; anything else (a 404 page included) is a failure and leaves no file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Nothing the updater downloads comes near this; a server that announces more, or keeps sending
// past it, is refused before it can fill the temporary folder (the signature is only checked
// once the file is complete).
inline constexpr int64_t kMaxDownloadBytes = int64_t(512) << 20;

struct DownloadSettings {
  long connect_timeout_s = 15;
  long low_speed_bytes_per_s = 1;
  long low_speed_time_s = 30;
  int64_t max_file_bytes = kMaxDownloadBytes;  // DownloadToFile: larger files fail
};

struct DownloadResult {
  bool ok = false;
  long http_status = 0;  // 0 when no answer came
  std::string error;     // why it failed; empty when ok
};

// Called during the transfer with the bytes received so far and the total the server announced
// (0 while it is unknown).
using DownloadProgress = std::function<void(int64_t received, int64_t total)>;

// Downloads `url` into `path` (created or truncated; removed again when the download fails).
// An answer announced or grown larger than `settings.max_file_bytes` fails at once. Setting
// `*cancel` ends the transfer early (as failed).
DownloadResult DownloadToFile(const std::string& url, const std::string& path, const DownloadSettings& settings,
                              const DownloadProgress& progress, const std::atomic<bool>* cancel);

// Downloads `url` into `*out`; a body larger than `max_bytes` fails.
DownloadResult DownloadToMemory(const std::string& url, std::size_t max_bytes, const DownloadSettings& settings,
                                std::string* out, const std::atomic<bool>* cancel);
