// Update manifests come from the network: any bytes must give either a refusal with a reason or
// entries that are in strictly ascending version order, each with a plain local file name, an
// address that ends with the name it will be saved under, and a digest of 64 lowercase hex digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/patchling/UpdateManifest.h"

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ManifestResult manifest = ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  CHECK(manifest.ok || (!manifest.error.empty() && manifest.entries.empty()));
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const ManifestEntry& entry = manifest.entries[i];
    CHECK(IsPlainLocalName(entry.local_name));
    CHECK(entry.sha256.size() == 64 && entry.sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
    CHECK(entry.address.size() >= entry.local_name.size() &&
          entry.address.compare(entry.address.size() - entry.local_name.size(), std::string::npos, entry.local_name) == 0);
    if (i > 0) CHECK(manifest.entries[i - 1].version < entry.version);
  }
  const auto selected = SelectEntries(manifest.entries, UpdateVersion::Parse("1.0.0.5"), UpdateVersion::Parse("1.0.1.0"));
  CHECK(selected.size() <= manifest.entries.size());
  ChangesText(selected);
  return 0;
}
