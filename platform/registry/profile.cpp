/*
 * Reads and edits ini files by parsing the whole file into classified lines that keep their exact
 * text, so an edit changes only the lines it touches and the rest is written back as read. Each
 * read call loads the file afresh with LoadIni and walks matching sections with ForEachInSection.
 * Each write runs inside UpdateFileLocked: it parses the freshly read content with ParseIni,
 * applies one of DeleteSection, DeleteKey or SetKey, and serializes only when that step reports a
 * change. CopyText and CopyList hand results to fixed-size caller buffers, cutting on UTF-8
 * boundaries and zero-filling the rest.
 */
#include "platform/registry/profile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/registry/file_update.h"

namespace platform {
namespace {

// Blanks are spaces and tabs; at the end '\r' is also dropped in any mix with them, so "a=1 \r"
// trims to "a=1".
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Every file line becomes one Line; `text` is what gets written back, while kind, name and value
// are derived from it by Classify and only mean something for Section and Entry lines.
struct Line {
  enum class Kind { Other, Section, Entry };
  std::string text;  // the line as in the file, without its line end
  Kind kind = Kind::Other;
  std::string name;   // section or key name, trimmed
  std::string value;  // entry value, trimmed
};

// `bom` is the UTF-8 mark when the file had one, and SerializeIni writes it back first; `crlf` is
// one choice for the whole file.
struct IniText {
  std::string bom;
  bool crlf = false;
  std::vector<Line> lines;
};

Line Classify(std::string text) {
  Line line;
  line.text = std::move(text);
  std::string_view t = TrimBlanks(line.text);
  // Comments and blank lines stay Other and are never matched by any lookup.
  if (t.empty() || t[0] == ';' || t[0] == '#') return line;
  if (t[0] == '[') {
    std::size_t close = t.find(']');
    if (close == std::string_view::npos) return line;
    line.kind = Line::Kind::Section;
    // The name is the text between '[' and the first ']', trimmed: "  [ Main ] tail" gives section
    // "Main", and "[]" gives an empty name.
    line.name.assign(TrimBlanks(t.substr(1, close - 1)));
    return line;
  }
  // Only the first '=' splits, so "a = b=c" gives name "a" and value "b=c"; a line such as "=x"
  // has an empty key and stays Other.
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  std::string_view key = TrimBlanks(t.substr(0, eq));
  if (key.empty()) return line;
  line.kind = Line::Kind::Entry;
  line.name.assign(key);
  line.value.assign(TrimBlanks(t.substr(eq + 1)));
  return line;
}

IniText ParseIni(std::string content) {
  IniText ini;
  // A UTF-8 mark is cut off and remembered. A UTF-16LE mark is dropped and the rest converted, so
  // that file is written back as UTF-8 without any mark.
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) {
    ini.bom = content.substr(0, 3);
    content.erase(0, 3);
  } else if (content.rfind("\xFF\xFE", 0) == 0) {
    content = Utf16LeBytesToUtf8(std::string_view(content).substr(2));
  }
  std::size_t first_nl = content.find('\n');
  // Only the first line decides: the file counts as CRLF when that line ends in "\r\n"; a file
  // without any '\n' is written with "\n".
  ini.crlf = first_nl != std::string::npos && first_nl > 0 && content[first_nl - 1] == '\r';
  std::string_view rest = content;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view raw = rest.substr(0, nl);
    // With no '\n' left the rest is consumed whole. "a\nb" gives lines "a" and "b", while "a\n"
    // gives only "a", because the rest is then empty.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    ini.lines.push_back(Classify(std::string(raw)));
  }
  return ini;
}

// Every line, the last included, gets a line end, so a file that lacked a final newline gains one
// when it is written.
std::string SerializeIni(const IniText& ini) {
  std::string out = ini.bom;
  const char* eol = ini.crlf ? "\r\n" : "\n";
  for (const Line& l : ini.lines) {
    out += l.text;
    out += eol;
  }
  return out;
}

// Calls fn(index, line) for every line of a section named `section`; stops when fn returns true.
template <class Fn>
bool ForEachInSection(const IniText& ini, std::string_view section, Fn fn) {
  // Lines before the first header are never visited, and header lines are never passed to fn. Each
  // header switches `inside` on or off, so every occurrence of a repeated section is visited in
  // file order. Returns true only when fn stopped the walk.
  bool inside = false;
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    const Line& l = ini.lines[i];
    if (l.kind == Line::Kind::Section) {
      inside = EqualsNoCase(l.name, section);
      continue;
    }
    if (inside && fn(i, l)) return true;
  }
  return false;
}

bool LoadIni(const char* file_name, IniText* ini) {
  std::string content;
  // A null name or an unreadable file leaves *ini as it was, so callers continue with an empty
  // line list.
  if (!file_name || !ReadFileBytes(file_name, content)) return false;
  *ini = ParseIni(std::move(content));
  return true;
}

// The longest prefix of `s` of at most `max_bytes` that does not end inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

DWORD CopyText(std::string_view text, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  // The text fits when it plus a terminator fit: "abc" with size 4 is copied and 3 returned.
  // "abcd" with size 4 becomes "abc" and the result is size - 1 = 3, even when CutUtf8 cut
  // shorter.
  if (text.size() < size) {
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
  }
  std::string_view cut = CutUtf8(text, size - 1);
  if (!cut.empty()) std::memcpy(buffer, cut.data(), cut.size());
  // Zero-fills from the cut to the end, which writes the terminator and clears bytes dropped by
  // CutUtf8.
  std::memset(buffer + cut.size(), 0, size - cut.size());
  return size - 1;
}

// Names, each terminated, plus a final terminator.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string list;
  for (const std::string& n : names) {
    list += n;
    list.push_back('\0');
  }
  // {"a","bc"} builds "a\0bc\0" (5 bytes); with the final terminator it needs size 6, and the
  // result is 5.
  if (list.size() + 1 <= size) {
    if (!list.empty()) std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
  }
  // Size 1 leaves room for a single terminator only.
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // At most size - 2 bytes are kept and at least two zero bytes follow. {"a","bc"} with size 4
  // leaves "a\0\0\0" and returns 2.
  std::string_view cut = CutUtf8(list, size - 2);
  if (!cut.empty()) std::memcpy(buffer, cut.data(), cut.size());
  std::memset(buffer + cut.size(), 0, size - cut.size());
  return size - 2;
}

std::string_view Unquoted(std::string_view v) {
  // Only a matching pair of the same quote at both ends is removed; "'a\"" and a lone "\"" stay as
  // they are.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// The value of section/key, if present.
bool FindValue(const IniText& ini, std::string_view section, std::string_view key, std::string* value) {
  // The first matching entry in file order wins, across all occurrences of the section; later
  // duplicates are never read.
  return ForEachInSection(ini, section, [&](std::size_t, const Line& l) {
    if (l.kind != Line::Kind::Entry || !EqualsNoCase(l.name, key)) return false;
    value->assign(Unquoted(l.value));
    return true;
  });
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidNames(const char* section, const char* key, const char* value) {
  std::string_view s(section);
  // Each check keeps the written line classified the same way on the next read: a ']' would end
  // the header early, '=' would move the key/value split, and a leading '[', ';' or '#' would turn
  // the entry into a header or a comment. The key is checked trimmed because it is written
  // trimmed.
  if (s.find(']') != s.npos || HasLineBreak(s)) return false;
  if (key) {
    std::string_view k = TrimBlanks(key);
    if (k.empty() || k.find('=') != k.npos || HasLineBreak(key) || k[0] == '[' || k[0] == ';' || k[0] == '#') {
      return false;
    }
  }
  if (value && HasLineBreak(value)) return false;
  return true;
}

void DeleteSection(IniText& ini, std::string_view section) {
  std::vector<Line> kept;
  bool inside = false;
  for (Line& l : ini.lines) {
    // Every occurrence of the section goes, together with all lines up to the next header,
    // including comments and blank lines inside it.
    if (l.kind == Line::Kind::Section) inside = EqualsNoCase(l.name, section);
    if (!inside) kept.push_back(std::move(l));
  }
  ini.lines = std::move(kept);
}

// Removes the matching entries from every occurrence of the section and reports whether any were
// removed.
bool DeleteKey(IniText& ini, std::string_view section, std::string_view key) {
  std::vector<Line> kept;
  bool inside = false;
  bool removed = false;
  for (Line& l : ini.lines) {
    if (l.kind == Line::Kind::Section) inside = EqualsNoCase(l.name, section);
    if (inside && l.kind == Line::Kind::Entry && EqualsNoCase(l.name, key)) {
      removed = true;
      continue;
    }
    kept.push_back(std::move(l));
  }
  ini.lines = std::move(kept);
  return removed;
}

// Returns false when the file already holds exactly this value.
bool SetKey(IniText& ini, std::string_view section, std::string_view key, std::string_view value) {
  bool changed = true;
  if (ForEachInSection(ini, section, [&](std::size_t i, const Line& l) {
        if (l.kind != Line::Kind::Entry || !EqualsNoCase(l.name, key)) return false;
        // The rewritten line keeps the name's spelling from the file and has no blanks around '=';
        // the value is written as given, without quotes.
        std::string text = l.name + "=" + std::string(value);
        // The whole line text is compared, so setting "1" over "a = 1" counts as a change and
        // rewrites the line as "a=1".
        changed = l.text != text;
        ini.lines[i] = Classify(std::move(text));
        return true;
      })) {
    return changed;
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  for (std::size_t i = 0; i < ini.lines.size(); ++i) {
    if (ini.lines[i].kind != Line::Kind::Section || !EqualsNoCase(ini.lines[i].name, section)) continue;
    // After the last non-blank line of the section, so blank separators stay between sections.
    std::size_t insert_at = i + 1;
    for (std::size_t j = i + 1; j < ini.lines.size() && ini.lines[j].kind != Line::Kind::Section; ++j) {
      // For lines "[s]", "x=1", "", "[t]", insert_at becomes 2, so the new entry goes before the
      // blank line.
      if (!TrimBlanks(ini.lines[j].text).empty()) insert_at = j + 1;
    }
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insert_at), Classify(entry));
    return true;
  }
  // When no section of that name exists, a new one is appended at the end of the file, using the
  // name as the caller passed it.
  ini.lines.push_back(Classify("[" + std::string(section) + "]"));
  ini.lines.push_back(Classify(entry));
  return true;
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer,
                              DWORD size, const char* file_name) {
  IniText ini;
  bool loaded = LoadIni(file_name, &ini);
  // The section list holds every header in order, duplicates included. A missing file gives an
  // empty list: one terminator and a result of 0. default_value is not used for either list.
  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : ini.lines)
      if (l.kind == Line::Kind::Section) names.push_back(l.name);
    return CopyList(names, buffer, size);
  }
  if (!key) {
    std::vector<std::string> names;
    ForEachInSection(ini, section, [&](std::size_t, const Line& l) {
      if (l.kind == Line::Kind::Entry) names.push_back(l.name);
      return false;
    });
    return CopyList(names, buffer, size);
  }
  std::string value;
  if (loaded && FindValue(ini, section, key, &value)) return CopyText(value, buffer, size);
  std::string_view fallback = default_value ? std::string_view(default_value) : std::string_view();
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) fallback.remove_suffix(1);
  return CopyText(fallback, buffer, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, int default_value, const char* file_name) {
  IniText ini;
  std::string value;
  // The value found is already trimmed and unquoted, so a quoted number such as "\"7\"" parses as
  // 7.
  if (!section || !key || !LoadIni(file_name, &ini) || !FindValue(ini, section, key, &value) || value.empty()) {
    return static_cast<UINT>(default_value);
  }
  std::string_view s = TrimBlanks(value);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint32_t result = 0;
  // Needs at least one character after "0x"; a bare "0x" takes the decimal path and gives 0.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (char c : s.substr(2)) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      result = result * 16 + static_cast<uint32_t>(d);
    }
  } else {
    for (char c : s) {
      if (c < '0' || c > '9') break;
      // Parsing stops at the first non-digit: "12abc" gives 12.
      result = result * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  // "-5" gives 5, and 0u - 5 is returned as 4294967291.
  return negative ? 0u - result : result;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file_name) {
  if (!section && !key && !value) return TRUE;  // "flush the cache": there is none
  if (!section || !file_name || !*file_name) {
    SetLastError(kErrorInvalidParameter, "WritePrivateProfileString: no section or file name");
    return FALSE;
  }
  if (!ValidNames(section, key, value)) {
    SetLastError(kErrorInvalidParameter,
                 Format("WritePrivateProfileString: [%s] %s: name or value would break the ini file's lines", section,
                        key ? key : "(section)"));
    return FALSE;
  }
  bool deleting = !key || !value;
  // Deleting a key or a section from a file that does not exist succeeds without creating the
  // file.
  if (deleting && !FileExists(file_name)) return TRUE;
  std::string trimmed_key = key ? std::string(TrimBlanks(key)) : std::string();
  std::string trimmed_section(TrimBlanks(section));
  // The edit runs on content read under the file lock, so changes made by another process since
  // any earlier read are kept; FileChange::Keep leaves the file untouched.
  int err = UpdateFileLocked(file_name, [&](std::string& content) {
    IniText ini = ParseIni(content);
    bool changed = true;
    if (!key) {
      std::size_t before = ini.lines.size();
      DeleteSection(ini, trimmed_section);
      // DeleteSection has no result of its own, so a change is detected by the drop in line count.
      changed = ini.lines.size() != before;
    } else if (!value) {
      changed = DeleteKey(ini, trimmed_section, trimmed_key);
    } else {
      changed = SetKey(ini, trimmed_section, trimmed_key, value);
    }
    if (!changed) return FileChange::Keep;
    content = SerializeIni(ini);
    return FileChange::Write;
  });
  return err == 0 ? TRUE : FALSE;
}

}  // namespace platform
