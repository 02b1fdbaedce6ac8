// Tallyman: counts one start ("run") or exit ("quit") of the engine with the usage service.
// Exit code 0 once the request was attempted, -1 without an argument (nothing is sent).
#include <curl/curl.h>

#include <cstdio>

#include "tools/tallyman/UsageReport.h"

int main(int argc, char** argv) {
  if (argc < 2) return -1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const UsageValues values = CollectUsageValues(argv[1]);
  if (const auto url = BuildUsageUrl(UsageServiceUrl(), values)) {
    SendUsageRequest(*url);
  } else {
    std::fputs("Tallyman: the usage address is too long or not an http address; nothing sent\n", stderr);
  }
  curl_global_cleanup();
  return 0;
}
