// The update manifest (XML, UTF-8):
//
//   <updater version="1.0.1.0">
//     <files type="zip" server="https://updates.example/suite" version="1.0.1.0">
//       <file url="/1.0.1.0/effects.zip" sha256="<64 hexadecimal digits>"/>
//       <description><text>New frames</text><text>Faster start</text></description>
//     </files>
//     ...
//   </updater>
//
// The root's "version" is the release the manifest was published for; a manifest without one is
// refused. A "files" element counts only with all of "type", "server" and "version" and a "file"
// child with "url" and "sha256" (the SHA-256 of the file's content); the local file name (the
// url's part after its last "/") must be a plain name: not empty, not ".", without "\", ":" or
// "..". Others are left out. The download address is server followed by url, as text. Types
// compare without case; an unknown type is "normal".
//
// Trust: the publisher signs the manifest itself (a detached Ed25519 signature, "<manifest>.sig",
// platform/base/signature.h), so its names, types, versions, addresses and, through the listed
// digests, the content of every file are covered. ReadSignedManifestFile checks the signature
// before anything in the manifest is read; a manifest it lists (type xml) is trusted through its
// digest in the signed one.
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

#include "platform/base/signature.h"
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
  std::string sha256;        // the content's digest, 64 lowercase hexadecimal digits
};

struct ManifestResult {
  bool ok = false;
  std::string error;  // why the document was refused
  std::string version_text;  // the root's version, as written
  UpdateVersion version;
  std::vector<ManifestEntry> entries;
};

ManifestResult ParseManifest(std::string_view xml);
ManifestResult ReadManifestFile(const std::string& path);
// ReadManifestFile once "<path>.sig" (at most kMaxManifestSignatureBytes) holds the publisher's
// signature of the file's bytes; otherwise nothing of it is parsed and the error says why.
inline constexpr std::size_t kMaxManifestSignatureBytes = 1024;
ManifestResult ReadSignedManifestFile(const std::string& path, const platform::SignatureKey& publisher_key);

// The entries with current < version <= target, in ascending version order.
std::vector<ManifestEntry> SelectEntries(const std::vector<ManifestEntry>& entries, const UpdateVersion& current,
                                         const UpdateVersion& target);

// What the window lists: per entry its version text, four spaces, its description, a line break.
std::string ChangesText(const std::vector<ManifestEntry>& entries);

// True when `name` may be used as a local file name (see above).
bool IsPlainLocalName(std::string_view name);
