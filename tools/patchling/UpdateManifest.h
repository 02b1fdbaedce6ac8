// The update manifest (XML, UTF-8):
//
//   <updater>
//     <files type="zip" server="https://updates.example/suite" version="1.0.1.0">
//       <file url="/1.0.1.0/effects.zip"/>
//       <description><text>New frames</text><text>Faster start</text></description>
//     </files>
//     ...
//   </updater>
//
// A "files" element counts only with all of "type", "server" and "version" and a "file" child
// with "url"; the local file name (the url's part after its last "/") must be a plain name: not
// empty, not ".", without "\", ":" or "..". Others are left out. The download address is server
// followed by url, as text. Types compare without case; an unknown type is "normal".
//
// Entries are kept in ascending version order; an entry with the same version as an earlier one
// replaces it.
//
// Input is untrusted: a text that is not such a document gives an error, never a crash. Texts
// larger than kMaxManifestBytes or nested deeper than kMaxManifestNesting are refused before the
// XML reader sees them (it descends recursively).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/patchling/UpdateVersion.h"

enum class UpdateTaskType { Xml = 0, Zip = 1, Cab = 2, Normal = 3, Install = 4 };

inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
inline constexpr int kMaxManifestNesting = 64;

struct ManifestEntry {
  UpdateTaskType type = UpdateTaskType::Normal;
  std::string version_text;  // as written in the manifest
  UpdateVersion version;
  std::string address;       // server + url
  std::string local_name;    // the url's last part
  std::string description;   // the texts joined by a line break and 14 spaces
};

struct ManifestResult {
  bool ok = false;
  std::string error;  // why the document was refused
  std::vector<ManifestEntry> entries;
};

ManifestResult ParseManifest(std::string_view xml);
ManifestResult ReadManifestFile(const std::string& path);

// The entries with current < version <= target, in ascending version order.
std::vector<ManifestEntry> SelectEntries(const std::vector<ManifestEntry>& entries, const UpdateVersion& current,
                                         const UpdateVersion& target);

// What the window lists: per entry its version text, four spaces, its description, a line break.
std::string ChangesText(const std::vector<ManifestEntry>& entries);

// True when `name` may be used as a local file name (see above).
bool IsPlainLocalName(std::string_view name);
