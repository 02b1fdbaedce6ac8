/*
 * Checks and parses the update manifest. ParseManifest refuses texts that are too large, hold a
 * zero byte, nest too deep or are not well-formed UTF-8 before TinyXML sees them. It then turns
 * each acceptable "files" element into a ManifestEntry through EntryOf and keeps the entries
 * sorted by version. ReadManifestFile and ReadSignedManifestFile read the bytes from disk; the
 * signed variant verifies the detached signature over exactly those bytes before parsing them.
 * SelectEntries and ChangesText then work on the sorted entry list.
 */
#include "tools/patchling/UpdateManifest.h"

#include <tinyxml.h>

#include <algorithm>
#include <filesystem>

#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

// DescriptionOf puts this between consecutive texts.
constexpr char kTextSeparator[] = "\n              ";  // a line break and 14 spaces

UpdateTaskType TypeOf(std::string_view text) {
  static constexpr struct {
    const char* name;
    UpdateTaskType type;
  } kTypes[] = {{"xml", UpdateTaskType::Xml},
                {"zip", UpdateTaskType::Zip},
                {"cab", UpdateTaskType::Cab},
                {"normal", UpdateTaskType::Normal},
                {"install", UpdateTaskType::Install}};
  for (const auto& t : kTypes)
    if (platform::EqualsNoCase(text, t.name)) return t.type;
  return UpdateTaskType::Normal;
}

// Skips from `i` (just after "<!" or "<?") to the end of a comment, CDATA section, declaration or
// processing instruction; the position after it, or npos.
std::size_t SkipSpecial(std::string_view xml, std::size_t i) {
  // The search starts after the "--", so "<!-->" is not taken as a whole comment, and a '>' inside
  // a comment such as "<!-- a > b -->" does not end it.
  if (xml.substr(i, 2) == "--") {
    const std::size_t end = xml.find("-->", i + 2);
    return end == std::string_view::npos ? end : end + 3;
  }
  if (xml.substr(i, 7) == "[CDATA[") {
    const std::size_t end = xml.find("]]>", i + 7);
    return end == std::string_view::npos ? end : end + 3;
  }
  // Other declarations and processing instructions end at their first '>'.
  const std::size_t end = xml.find('>', i);
  return end == std::string_view::npos ? end : end + 1;
}

// The deepest element nesting of the text, counted the way an XML reader descends: an opening
// tag (quotes in it honoured) goes one level down unless it closes itself, a closing tag one up.
// Malformed text gives a number the reader then refuses anyway; it never undercounts a nesting.
int NestingDepth(std::string_view xml) {
  int depth = 0, deepest = 0;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    ++i;
    if (i >= xml.size()) break;
    // Comments, CDATA and declarations hold no elements, so any '<' inside them must not be
    // counted.
    if (xml[i] == '!' || xml[i] == '?') {
      i = SkipSpecial(xml, i + 1);
      if (i == std::string_view::npos) break;
      continue;
    }
    const bool closing = xml[i] == '/';
    char quote = 0;
    char last = 0;
    // The scan runs to the first '>' outside quotes, so a '>' inside an attribute value does not
    // end the tag. `last` keeps the last non-blank character outside quotes, which makes "<a />"
    // count as self-closing.
    for (; i < xml.size(); ++i) {
      const char c = xml[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      if (!quote && c != ' ' && c != '\t' && c != '\r' && c != '\n') last = c;
    }
    if (closing) {
      // Clamped at 0 so stray closing tags cannot push later openings below their real depth.
      // Example: "</a><b><c>" gives 2, not 1.
      depth = std::max(0, depth - 1);
    } else if (last != '/') {
      // Example: "<a><b/><c></c></a>" gives a deepest value of 2.
      deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

const char* Attribute(const TiXmlElement* element, const char* name) { return element->Attribute(name); }

// Exactly 64 digits, either case; EntryOf lowercases them afterwards.
bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Uses only the first "description" child; an empty "text" adds nothing but still gets its
// separator.
std::string DescriptionOf(const TiXmlElement* files) {
  std::string description;
  const TiXmlElement* node = files->FirstChildElement("description");
  if (!node) return description;
  bool first = true;
  for (const TiXmlElement* text = node->FirstChildElement("text"); text; text = text->NextSiblingElement("text")) {
    if (!first) description += kTextSeparator;
    first = false;
    if (const char* t = text->GetText()) description += t;
  }
  return description;
}

// Returns false when a required attribute is missing, the digest is not 64 hex digits, or the
// local name is not plain. `sha256` and `local_name` may already be written by then, and the
// caller drops the entry.
bool EntryOf(const TiXmlElement* files, ManifestEntry* entry) {
  const char* type = Attribute(files, "type");
  const char* server = Attribute(files, "server");
  const char* version = Attribute(files, "version");
  const TiXmlElement* file = files->FirstChildElement("file");
  const char* url = file ? Attribute(file, "url") : nullptr;
  const char* sha256 = file ? Attribute(file, "sha256") : nullptr;
  if (!type || !server || !version || !url || !sha256 || !IsSha256Hex(sha256)) return false;
  entry->sha256 = platform::ToLowerAscii(sha256);
  const std::string_view url_text(url);
  const std::size_t slash = url_text.rfind('/');
  entry->local_name = std::string(slash == std::string_view::npos ? url_text : url_text.substr(slash + 1));
  if (!IsPlainLocalName(entry->local_name)) return false;
  entry->type = TypeOf(type);
  entry->version_text = version;
  entry->version = UpdateVersion::Parse(version);
  // Plain concatenation: no "/" is added or removed between the two.
  entry->address = std::string(server) + url;
  entry->description = DescriptionOf(files);
  return true;
}

}  // namespace

bool IsPlainLocalName(std::string_view name) {
  // The three-character view puts the zero byte into the set; a plain literal would end before it.
  // ".." is refused anywhere, e.g. "a..b".
  return !name.empty() && name != "." && name.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

ManifestResult ParseManifest(std::string_view xml) {
  ManifestResult result;
  if (xml.size() > kMaxManifestBytes) {
    result.error = platform::Format("the manifest is larger than %zu bytes", kMaxManifestBytes);
    return result;
  }
  // A zero byte would cut the text short once it is handed to TinyXML as a C string.
  if (xml.find('\0') != std::string_view::npos) {
    result.error = "the manifest holds a zero byte";
    return result;
  }
  // Checked before parsing, because the reader descends recursively.
  if (NestingDepth(xml) > kMaxManifestNesting) {
    result.error = platform::Format("the manifest nests elements deeper than %d", kMaxManifestNesting);
    return result;
  }
  // The XML reader trusts UTF-8 lead bytes and reads past the end of a cut sequence; only
  // well-formed UTF-8 reaches it, with spare zero bytes behind the text as a second guard.
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(xml)) != xml) {
    result.error = "the manifest is not valid UTF-8";
    return result;
  }
  TiXmlDocument document;
  std::string text(xml);
  // The zero bytes lie behind the text, so a read past a cut sequence stops on them.
  text.append(8, '\0');
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    result.error = platform::Format("not XML: %s (line %d, column %d)", document.ErrorDesc(), document.ErrorRow(),
                                    document.ErrorCol());
    return result;
  }
  const TiXmlElement* root = document.RootElement();
  if (!root || std::string_view(root->Value()) != "updater") {
    result.error = "the root element is not \"updater\"";
    return result;
  }
  const char* version = root->Attribute("version");
  if (!version || UpdateVersion::Parse(version) == UpdateVersion{}) {
    result.error = "the manifest names no version";
    return result;
  }
  result.version_text = version;
  result.version = UpdateVersion::Parse(version);
  for (const TiXmlElement* files = root->FirstChildElement("files"); files;
       files = files->NextSiblingElement("files")) {
    ManifestEntry entry;
    if (!EntryOf(files, &entry)) continue;
    // lower_bound keeps the list ascending as entries come in any order. When an entry with the
    // same version already exists, it is overwritten, so the later element wins.
    auto at = std::lower_bound(result.entries.begin(), result.entries.end(), entry.version,
                               [](const ManifestEntry& e, const UpdateVersion& v) { return e.version < v; });
    if (at != result.entries.end() && at->version == entry.version) {
      *at = std::move(entry);
    } else {
      result.entries.insert(at, std::move(entry));
    }
  }
  result.ok = true;
  return result;
}

ManifestResult ReadManifestFile(const std::string& path) {
  std::string text;
  if (!platform::ReadFileBytes(path, text)) {
    ManifestResult result;
    result.error = "cannot read " + path;
    return result;
  }
  return ParseManifest(text);
}

// The signature is checked over the very string that is parsed afterwards, so no bytes other than
// the signed ones are read as the manifest.
ManifestResult ReadSignedManifestFile(const std::string& path, const platform::SignatureKey& publisher_key) {
  ManifestResult result;
  std::string text, signature;
  if (!platform::ReadFileBytes(path, text)) {
    result.error = "cannot read " + path;
    return result;
  }
  const std::string signature_path = path + ".sig";
  std::error_code ec;
  // The size is checked before reading so a large ".sig" is never loaded. When is_regular_file is
  // false, the size is not asked for.
  const bool small_file = std::filesystem::is_regular_file(signature_path, ec) &&
                          std::filesystem::file_size(signature_path, ec) <= kMaxManifestSignatureBytes && !ec;
  if (!small_file || !platform::ReadFileBytes(signature_path, signature)) {
    result.error = "the manifest has no signature (" + signature_path + ")";
    return result;
  }
  std::string reason;
  // Verify fills `reason`, which goes into the error.
  if (!publisher_key.Verify(text, signature, &reason)) {
    result.error = "the manifest's signature is not the publisher's: " + reason;
    return result;
  }
  return ParseManifest(text);
}

std::vector<ManifestEntry> SelectEntries(const std::vector<ManifestEntry>& entries, const UpdateVersion& current,
                                         const UpdateVersion& target) {
  std::vector<ManifestEntry> selected;
  for (const ManifestEntry& entry : entries)
    if (current < entry.version && entry.version <= target) selected.push_back(entry);
  return selected;
}

std::string ChangesText(const std::vector<ManifestEntry>& entries) {
  std::string text;
  for (const ManifestEntry& entry : entries) text += entry.version_text + "    " + entry.description + "\n";
  return text;
}
