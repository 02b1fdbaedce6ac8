/*
 * Collects the values for one usage event, picks the service address, builds the escaped request
 * URL and sends it as a GET with libcurl. CollectUsageValues reads the adapter address and three
 * settings through a read-only CSettingsKey. UsageServiceUrl gives the base address, which
 * BuildUsageUrl checks for its scheme and then for length once every value is escaped.
 * SendUsageRequest then performs the exchange. main calls them in that order, between
 * curl_global_init and curl_global_cleanup.
 */
#include "tools/tallyman/UsageReport.h"

#include <curl/curl.h>

#include <memory>

#include "platform/base/environment.h"
#include "platform/base/system.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

// A Version or Source value may have at most this many UTF-16 code units: 23 are kept, 24 give the
// fallback.
constexpr std::size_t kMaxSettingUnits = 23;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The settings key, opened for reading only; closed when the object goes.
class CSettingsKey {
 public:
  CSettingsKey() {
    if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, kSettingsKey, 0, platform::KEY_QUERY_VALUE, &m_key) !=
        platform::ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~CSettingsKey() {
    if (m_key) platform::RegCloseKey(m_key);
  }
  CSettingsKey(const CSettingsKey&) = delete;
  CSettingsKey& operator=(const CSettingsKey&) = delete;

  // Gives nullopt when the key did not open or the value is missing or not text. Dword works the
  // same way for DWORD values, so a Skin stored as text reads as no Skin.
  std::optional<std::string> Text(const char* name) const {
    std::string text;
    if (!m_key || platform::RegQueryStringValue(m_key, name, &text) != platform::ERROR_SUCCESS) return std::nullopt;
    return text;
  }
  std::optional<platform::DWORD> Dword(const char* name) const {
    platform::DWORD value = 0;
    if (!m_key || platform::RegQueryDwordValue(m_key, name, &value) != platform::ERROR_SUCCESS) return std::nullopt;
    return value;
  }

 private:
  platform::HKEY m_key = nullptr;
};

// A setting text, replaced by `fallback` when it is longer than the service takes.
std::string Limited(const std::optional<std::string>& text, const char* fallback) {
  // A missing setting stays empty; only an overlong one takes the fallback.
  if (!text) return {};
  return platform::Utf16Length(*text) > kMaxSettingUnits ? fallback : *text;
}

// The service has always received the settings in the ANSI code page; escaping keeps those bytes.
std::string Escaped(CURL* curl, const std::string& utf8) {
  // When the conversion fails, the UTF-8 bytes are escaped as they are. A failed escape leaves the
  // value empty.
  const std::string bytes = platform::Utf8ToAnsi(utf8).value_or(utf8);
  std::unique_ptr<char, FreeDeleter> escaped(curl_easy_escape(curl, bytes.data(), static_cast<int>(bytes.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

}  // namespace

UsageValues CollectUsageValues(const std::string& act) {
  UsageValues v;
  v.act = act;
  v.mac = platform::FirstMacAddress(platform::ListIpv4Adapters());
  const CSettingsKey key;
  v.version = Limited(key.Text("Version"), "1.0.0.0");
  // Skin 1 gives black and any other DWORD gives blue; without a DWORD Skin the tag stays empty.
  if (const auto skin = key.Dword("Skin")) v.tag = *skin == 1 ? "black" : "blue";
  v.src = Limited(key.Text("Source"), "web");
  return v;
}

std::string UsageServiceUrl() {
  std::string url = platform::GetEnvironmentVariable(kUsageUrlVariable);
  if (url.empty()) url = CSettingsKey().Text(kUsageUrlValue).value_or("");
  if (url.empty()) url = kDefaultUsageUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::optional<std::string> BuildUsageUrl(const std::string& base, const UsageValues& values) {
  const std::string scheme = platform::ToLowerAscii(base.substr(0, base.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") return std::nullopt;
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::nullopt;
  const std::string url = base + "/api/camera.php?act=" + Escaped(curl.get(), values.act) +
                          "&mac=" + Escaped(curl.get(), values.mac) + "&version=" + Escaped(curl.get(), values.version) +
                          "&tag=" + Escaped(curl.get(), values.tag) + "&src=" + Escaped(curl.get(), values.src);
  // The escaped length counts, so a space costs three characters here.
  if (url.size() > kMaxUsageUrlLength) return std::nullopt;
  return url;
}

bool SendUsageRequest(const std::string& url) {
  CurlHandle curl(curl_easy_init());
  if (!curl) return false;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kUsageTimeoutMs);
  // Stops libcurl from using signals, while the transfer time-out above still bounds the whole
  // exchange.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // The answer is not wanted; keep it off standard output.
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  // Returning size * count marks every byte as taken; a smaller count would make curl end the
  // transfer with an error. A refused connection or the time-out gives false, which main ignores.
  return curl_easy_perform(curl.get()) == CURLE_OK;
}
