/*
 * Converts GUIDs between the struct and the 38-character braced text form. GuidFromString checks
 * the fixed layout (length, braces, dash positions) first, then reads each hex field at a fixed
 * offset with ReadHex. CLSIDFromString and IIDFromString wrap it and differ only in their failure
 * code. StringFromGUID2 copies GuidToString's output into a caller's buffer.
 */
#include <cstdio>
#include <cstring>

#include "platform/com/combase.h"

namespace platform {
namespace {

// Only ASCII hex digits give 0..15; anything else gives -1, so a sign, blank or "0x" prefix fails
// where a number parser would accept it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when any is not a hex digit.
bool ReadHex(std::string_view text, std::size_t pos, int digits, uint64_t* out) {
  // Digits accumulate most significant first, e.g. "5D01" gives 0x5D01. Callers keep pos+digits
  // inside the text because the length was checked to be 38.
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexValue(text[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace

// GUID_NULL is stored before any check, so every early false leaves *guid null.
bool GuidFromString(std::string_view text, GUID* guid) {
  *guid = GUID_NULL;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return false;
  }
  // Fields go into a local and reach *guid only after all of them parsed, so a half-parsed value
  // never escapes.
  GUID g{};
  uint64_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // The fourth group holds Data4[0..1] at offsets 20 and 22; after the dash at 24, the last group
  // holds Data4[2..7] in two-digit steps.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *guid = g;
  return true;
}

std::string GuidToString(const GUID& g) {
  // 38 characters plus the terminator; the fixed field widths fill it exactly, so nothing is cut
  // off.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

int StringFromGUID2(const GUID& guid, char* buffer, int size) {
  // A null buffer counts as too small.
  if (!buffer || size < 39) return 0;
  std::string s = GuidToString(guid);
  // Copies 39 bytes, the 38 characters and the terminator that c_str provides.
  std::memcpy(buffer, s.c_str(), 39);
  return 39;
}

HRESULT CLSIDFromString(const char* text, CLSID* clsid) {
  // The output pointer is checked first, so even null text needs somewhere to store GUID_NULL.
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(const char* text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = GUID_NULL;
    return S_OK;
  }
  return GuidFromString(text, iid) ? S_OK : E_INVALIDARG;
}

}  // namespace platform
