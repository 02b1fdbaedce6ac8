// Tallyman's one request: the event ("run" when the engine starts, "quit" when it ends) with the
// machine's adapter address and three of the desktop program's settings, sent as one GET to the
// usage-counter service. The answer is ignored; nothing here may keep the engine waiting, so the
// whole exchange has a time-out of a few seconds.
#pragma once

#include <optional>
#include <string>

// The desktop program's key under HKEY_CURRENT_USER, where the reported values live.
inline constexpr char kSettingsKey[] = "Software\\OrvaneVCamera";
// Where the service is: the environment first, then this value of the settings key, then the
// default, which reaches no service (nothing is counted, nothing waits).
inline constexpr char kUsageUrlVariable[] = "SUITE_USAGE_URL";
inline constexpr char kUsageUrlValue[] = "UsageUrl";
inline constexpr char kDefaultUsageUrl[] = "http://127.0.0.1:9";
inline constexpr std::size_t kMaxUsageUrlLength = 255;
inline constexpr long kUsageTimeoutMs = 3000;

struct UsageValues {
  std::string act;
  std::string mac;
  std::string version;
  std::string tag;
  std::string src;
};

// The values for event `act`: the adapter address and the settings, each at its fallback when
// missing or invalid.
UsageValues CollectUsageValues(const std::string& act);

// The service's base address (scheme, host, port), without a trailing '/'.
std::string UsageServiceUrl();

// The request URL with every value escaped, so no value can add a parameter or end the query;
// nullopt when it is longer than kMaxUsageUrlLength or the base address is not an http or https
// address.
std::optional<std::string> BuildUsageUrl(const std::string& base, const UsageValues& values);

// Sends the GET request and ignores the answer; false when the exchange failed (no service, time-out).
bool SendUsageRequest(const std::string& url);
