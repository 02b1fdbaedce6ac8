/*
 * Reads and writes a registry text format of bracketed key paths and name=value lines, held as a
 * Key tree of subkeys and values. Parse walks the text line by line, creating keys on demand and
 * rejecting malformed lines with a line number and a reason. Serialize writes a header comment and
 * then every key depth first. ReadQuoted and WriteQuoted are inverse pairs for quoted text, as are
 * ParseData and SerializeKey for the value encodings. Key and value names match without regard to
 * case and keep the spelling first stored.
 */
#include "platform/registry/hive.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace platform::hive {
namespace {

// Returns -1 for anything that is not a hex digit, so callers test for < 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at s[0] == '"'; on success `s` is left after the closing quote.
bool ReadQuoted(std::string_view& s, std::string* out, std::string* reason) {
  out->clear();
  std::size_t i = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      ++i;
      continue;
    }
    // A backslash as the last character breaks out of the loop into the missing-quote error.
    if (i + 1 >= s.size()) break;
    char e = s[i + 1];
    switch (e) {
      case '\\': out->push_back('\\'); i += 2; continue;
      case '"': out->push_back('"'); i += 2; continue;
      case 'n': out->push_back('\n'); i += 2; continue;
      case 'r': out->push_back('\r'); i += 2; continue;
      case 't': out->push_back('\t'); i += 2; continue;
      // \x takes exactly two hex digits, e.g. \x41 gives 'A' and advances by four; \x00 is refused
      // so that no escape can produce NUL.
      case 'x': {
        int hi = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        int lo = i + 3 < s.size() ? HexDigit(s[i + 3]) : -1;
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
          *reason = "\\x needs two hex digits and may not be \\x00";
          return false;
        }
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 4;
        continue;
      }
      default:
        *reason = std::string("unknown escape \\") + e + " in a quoted text";
        return false;
    }
  }
  *reason = "quoted text has no closing '\"'";
  return false;
}

void WriteQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other control bytes and DEL are written as \xNN with two lower-case digits, e.g. 0x01
        // becomes \x01; bytes from 0x80 up pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += Format("\\x%02x", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Accepts comma-separated two-digit bytes with blanks around them, e.g. " 01, 2a" gives 0x01 0x2a;
// empty input gives zero bytes, while a trailing comma fails because nothing valid follows it.
bool ParseHexBytes(std::string_view s, std::string* out, std::string* reason) {
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  for (;;) {
    s = Trim(s);
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
      *reason = "hex data must be two-digit bytes separated by commas";
      return false;
    }
    out->push_back(static_cast<char>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
    s.remove_prefix(2);
    s = Trim(s);
    if (s.empty()) return true;
    if (s[0] != ',') {
      *reason = "hex data must be two-digit bytes separated by commas";
      return false;
    }
    s.remove_prefix(1);
  }
}

// The data part after '=': fills type and data.
bool ParseData(std::string_view s, DWORD* type, std::string* data, std::string* reason) {
  // The form is chosen by the leading characters: quoted text, dword:, hex: or hex(type):;
  // anything else fails.
  s = Trim(s);
  if (!s.empty() && s[0] == '"') {
    if (!ReadQuoted(s, data, reason)) return false;
    if (!Trim(s).empty()) {
      *reason = "unexpected text after the closing '\"'";
      return false;
    }
    if (data->find('\0') != std::string::npos) {
      *reason = "a text value may not contain NUL";
      return false;
    }
    *type = REG_SZ;
    return true;
  }
  if (s.rfind("dword:", 0) == 0) {
    std::string_view digits = Trim(s.substr(6));
    // At most 8 digits, so the value fits 32 bits, e.g. "dword:2a" gives 42.
    if (digits.empty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; })) {
      *reason = "dword needs 1 to 8 hex digits";
      return false;
    }
    uint32_t v = 0;
    for (char c : digits) v = v * 16 + static_cast<uint32_t>(HexDigit(c));
    // The four bytes are copied from the uint32_t in host byte order, which is how SerializeKey
    // reads them back.
    data->assign(reinterpret_cast<const char*>(&v), 4);
    *type = REG_DWORD;
    return true;
  }
  if (s.rfind("hex:", 0) == 0) {
    *type = REG_BINARY;
    return ParseHexBytes(s.substr(4), data, reason);
  }
  if (s.rfind("hex(", 0) == 0) {
    std::size_t close = s.find("):");
    // When found, close is at least 4, because "hex(" holds no ')'; e.g. "hex(a):01" gives type 10
    // with the single byte 0x01.
    std::string_view num = s.substr(4, close == std::string_view::npos ? 0 : close - 4);
    if (close == std::string_view::npos || num.empty() || num.size() > 8 ||
        !std::all_of(num.begin(), num.end(), [](char c) { return HexDigit(c) >= 0; })) {
      *reason = "hex(type): needs the type as 1 to 8 hex digits";
      return false;
    }
    uint32_t t = 0;
    for (char c : num) t = t * 16 + static_cast<uint32_t>(HexDigit(c));
    *type = t;
    return ParseHexBytes(s.substr(close + 2), data, reason);
  }
  *reason = "a value must be \"text\", dword:, hex: or hex(type):";
  return false;
}

// Splits a section path; "" is the root.
bool SplitSectionPath(std::string_view path, std::vector<std::string>* parts, std::string* reason) {
  parts->clear();
  if (path.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    // Splits on backslashes, so "A\B" gives A and B; an empty part, as in a doubled or trailing
    // backslash, fails through IsValidKeyName.
    std::size_t sep = path.find('\\', start);
    std::string_view part = path.substr(start, sep == std::string_view::npos ? path.npos : sep - start);
    if (!IsValidKeyName(part)) {
      *reason = "key path has an empty or unusable part";
      return false;
    }
    parts->emplace_back(part);
    if (sep == std::string_view::npos) return true;
    start = sep + 1;
  }
}

void SerializeKey(const Key& key, const std::string& path, bool is_root, std::string& out) {
  // The root gets a "[]" header only when it holds values, and Parse reads that header back as the
  // root; other keys always get one, even when empty, so empty keys survive a round trip.
  if (!is_root || !key.values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : key.values) {
      if (v.name.empty()) {
        out += '@';
      } else {
        WriteQuoted(out, v.name);
      }
      out += '=';
      if (v.type == REG_SZ) {
        WriteQuoted(out, v.data);
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t d = 0;
        std::copy(v.data.begin(), v.data.end(), reinterpret_cast<char*>(&d));
        out += Format("dword:%08x", d);
      } else {
        out += v.type == REG_BINARY ? std::string("hex:") : Format("hex(%x):", v.type);
        for (std::size_t i = 0; i < v.data.size(); ++i) {
          if (i) out += ',';
          out += Format("%02x", static_cast<unsigned char>(v.data[i]));
        }
      }
      out += '\n';
    }
    out += '\n';
  }
  for (const auto& sub : key.subkeys) {
    // The root's children use their bare name as their path; deeper keys join names with a
    // backslash, e.g. A, then A\B.
    SerializeKey(*sub, is_root ? sub->name : path + "\\" + sub->name, false, out);
  }
}

}  // namespace

// Rejects empty names, backslashes (the path separator) and control bytes including DEL.
bool IsValidKeyName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

Key* Key::FindSubkey(std::string_view n) const {
  // A linear scan with EqualsNoCase, so "Foo" finds "FOO"; the first match wins.
  for (const auto& k : subkeys)
    if (EqualsNoCase(k->name, n)) return k.get();
  return nullptr;
}

Value* Key::FindValue(std::string_view n) {
  for (Value& v : values)
    if (EqualsNoCase(v.name, n)) return &v;
  return nullptr;
}

Key& Key::SubkeyOrNew(std::string_view n, bool* created) {
  if (Key* k = FindSubkey(n)) {
    if (created) *created = false;
    return *k;
  }
  // New subkeys go at the end, so serialisation keeps insertion order; the name keeps the caller's
  // spelling.
  subkeys.push_back(std::make_unique<Key>());
  subkeys.back()->name.assign(n);
  if (created) *created = true;
  return *subkeys.back();
}

bool Key::RemoveSubkey(std::string_view n) {
  auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) { return EqualsNoCase(k->name, n); });
  if (it == subkeys.end()) return false;
  subkeys.erase(it);
  return true;
}

bool Key::RemoveValue(std::string_view n) {
  auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return EqualsNoCase(v.name, n); });
  if (it == values.end()) return false;
  values.erase(it);
  return true;
}

bool Key::SetValue(std::string_view n, DWORD type, std::string data) {
  if (Value* v = FindValue(n)) {
    // Returns false when the value already has this type and data, so a caller can tell that an
    // edit changed nothing; a differently-cased name updates the existing value without renaming
    // it.
    if (v->type == type && v->data == data) return false;
    v->type = type;
    v->data = std::move(data);
    return true;
  }
  values.push_back(Value{std::string(n), type, std::move(data)});
  return true;
}

Key* Key::Find(const std::vector<std::string>& path) {
  // An empty path returns this key itself; any missing part gives nullptr.
  Key* k = this;
  for (const std::string& part : path) {
    k = k->FindSubkey(part);
    if (!k) return nullptr;
  }
  return k;
}

bool Parse(std::string_view text, Key& root, ParseError* error) {
  // A UTF-8 byte order mark at the start is skipped.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  Key* current = nullptr;
  std::string current_path;
  int line_no = 0;
  std::vector<std::string> parts;
  auto fail = [&](std::string reason) {
    if (error) *error = ParseError{line_no, std::move(reason)};
    return false;
  };
  while (!text.empty()) {
    ++line_no;
    std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // The last line may lack a newline, in which case the whole rest is consumed.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Blank lines and lines starting with ';' or '#' are skipped before the NUL check but are
    // still counted in line_no.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.find('\0') != std::string_view::npos) return fail("line contains a NUL byte");
    if (line[0] == '[') {
      if (line.back() != ']') return fail("a key line must end with ']'");
      std::string reason;
      std::string_view path = line.substr(1, line.size() - 2);
      if (!SplitSectionPath(path, &parts, &reason)) return fail(reason);
      current = &root;
      // Keys on the path are created as needed, and a key header repeated later reopens the same
      // Key, so its values merge.
      for (const std::string& p : parts) current = &current->SubkeyOrNew(p);
      current_path.assign(path);
      continue;
    }
    std::string name;
    std::string_view rest = line;
    if (rest[0] == '@') {
      rest.remove_prefix(1);
    } else if (rest[0] == '"') {
      std::string reason;
      if (!ReadQuoted(rest, &name, &reason)) return fail(reason);
      // The default value has one spelling, @=, so ""= is refused rather than stored under an
      // empty name.
      if (name.empty()) return fail("the default value is written @=, not \"\"=");
      if (name.find('\0') != std::string::npos) return fail("a value name may not contain NUL");
    } else {
      return fail("expected a [key] line or a \"name\"=value line");
    }
    rest = Trim(rest);
    if (rest.empty() || rest[0] != '=') return fail("expected '=' after the value name");
    if (!current) return fail("value before the first [key] line");
    DWORD type = 0;
    std::string data;
    std::string reason;
    if (!ParseData(rest.substr(1), &type, &data, &reason)) return fail(reason);
    // Duplicates are found case-insensitively and across repeated headers of the same key, e.g.
    // "X" after "x" in [A\B] fails with: value "X" appears twice in [A\B].
    if (current->FindValue(name)) {
      return fail(Format("value %s appears twice in [%s]", name.empty() ? "@" : ("\"" + name + "\"").c_str(),
                         current_path.c_str()));
    }
    current->values.push_back(Value{std::move(name), type, std::move(data)});
  }
  return true;
}

std::string Serialize(const Key& root, std::string_view title) {
  std::string out;
  // Header lines start with "; ", so Parse skips them as comments when the file is read back.
  out += "; ";
  out.append(title);
  out +=
      " (UTF-8). Edit only while no program of the suite writes it.\n"
      "; [Key\\Path] starts a key; values: \"name\"=\"text\", \"name\"=dword:0000002a, "
      "\"name\"=hex:01,02, @= is the default value.\n\n";
  SerializeKey(root, std::string(), true, out);
  return out;
}

}  // namespace platform::hive
