#include "formats/qmzfile/QMZFormat.h"

#include <cstring>

#include "platform/base/text.h"

namespace qmz {
namespace {

// Every file written or read by the suite uses this key; changing it makes existing files
// unreadable.
constexpr char kKey[] =
    ")>+ERrB~d)qs>#F31]8:Bx226/O9OLs8`#V*qtt,YE5~@pIz/V1*8_CIA+e23=UO"
    "riTc.tOwmTZ(Yzl(zKi7CBHp1QmW[`F~dE@DI,X~1%F4n=fl%rkW;_x?bEt,w@/I";
static_assert(sizeof(kKey) - 1 == kHeadSize, "the key covers the scrambled head exactly");

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kUnmappable = '?';

// The UTF-8 text converted character by character, keeping whole characters only, up to
// `max_bytes` bytes of the code page. A character the code page lacks becomes '?'.
std::string Utf8ToAnsiField(const char* utf8, std::size_t max_bytes) {
  std::string out;
  if (!utf8) return out;
  // Round-tripping through UTF-16 turns invalid UTF-8 into U+FFFD, one character at a time.
  std::u16string units = platform::Utf8ToUtf16(utf8);
  for (std::size_t i = 0; i < units.size();) {
    std::size_t n = (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
    std::string one = platform::Utf16ToUtf8(std::u16string_view(units).substr(i, n));
    i += n;
    std::string ansi = platform::Utf8ToAnsi(one).value_or(std::string(1, kUnmappable));
    if (out.size() + ansi.size() > max_bytes) break;
    out += ansi;
  }
  return out;
}

void PutField(std::string& header, std::size_t offset, const std::string& bytes) {
  std::memcpy(header.data() + offset, bytes.data(), bytes.size());
}

}  // namespace

void ScrambleHead(uint8_t* data, std::size_t size) {
  std::size_t n = size < kHeadSize ? size : kHeadSize;
  for (std::size_t i = 0; i < n; ++i) data[i] ^= static_cast<uint8_t>(kKey[i]);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::optional<std::string> BuildFileImage(const Texts& texts, std::string_view payload) {
  if (payload.size() < kHeadSize || payload.size() > UINT32_MAX) return std::nullopt;
  std::string text1 = texts.text1 ? platform::Utf8ToUtf16LeBytes(texts.text1) : std::string();
  std::string text2 = texts.text2 ? platform::Utf8ToUtf16LeBytes(texts.text2) : std::string();
  // A longer text would wrap its i16 length negative and make the file unreadable.
  if (text1.size() > kMaxTextBytesStored || text2.size() > kMaxTextBytesStored) return std::nullopt;

  std::string image(kHeaderSize, '\0');
  auto* header = reinterpret_cast<uint8_t*>(image.data());
  std::memcpy(header, kMagic, kMagicSize);
  PutField(image, kOffAttribute, Utf8ToAnsiField(texts.attribute, kAttributeBytes));
  PutField(image, kOffCodeB, Utf8ToAnsiField(texts.code_b, kCodeBytes));
  PutField(image, kOffCodeA, Utf8ToAnsiField(texts.code_a, kCodeBytes));
  WriteU32(header + kOffExtraLength, 0);
  WriteU32(header + kOffVersion, 1);
  WriteU32(header + kOffPayloadLength, static_cast<uint32_t>(payload.size()));
  WriteU16(header + kOffText1Length, static_cast<uint16_t>(text1.size()));
  WriteU16(header + kOffText2Length, static_cast<uint16_t>(text2.size()));

  std::size_t data_start = kHeaderSize + text1.size() + text2.size();
  image.reserve(data_start + payload.size());
  image += text1;
  image += text2;
  image += payload;
  ScrambleHead(reinterpret_cast<uint8_t*>(image.data() + data_start), kHeadSize);
  return image;
}

std::string AnsiFieldToUtf8(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  if (auto whole = platform::AnsiToUtf8(field)) return *whole;
  // GB18030 characters are 1, 2 or 4 bytes long: take the shortest valid one at each byte.
  std::string out;
  for (std::size_t i = 0; i < field.size();) {
    std::size_t taken = 0;
    for (std::size_t len : {1u, 2u, 4u}) {
      if (i + len > field.size()) break;
      auto one = platform::AnsiToUtf8(field.substr(i, len));
      if (one && !one->empty()) {
        out += *one;
        taken = len;
        break;
      }
    }
    if (taken == 0) {
      out += kReplacement;
      taken = 1;
    }
    i += taken;
  }
  return out;
}

}  // namespace qmz
