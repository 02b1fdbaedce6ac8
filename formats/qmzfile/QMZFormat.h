// The QMZ file layout (little-endian) and the helpers shared by the reader and the writer.
//
//   0  magic "Orvane"          6   i32 extra length     10  u32 version (1)
//   14 code A, 3 ANSI bytes    17  code B, 3 bytes      20  u32 payload length
//   24 attribute, 16 bytes     40  i16 text 1 bytes     42  i16 text 2 bytes
//   44 text 1 (UTF-16LE), text 2, extra bytes, then the payload, whose first 128 bytes are
//   XORed with the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmz {

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::size_t kHeadSize = 128;  // scrambled payload bytes, also the minimum payload
inline constexpr std::size_t kMagicSize = 6;
inline constexpr char kMagic[kMagicSize + 1] = "Orvane";

inline constexpr std::size_t kOffExtraLength = 6;
inline constexpr std::size_t kOffVersion = 10;
inline constexpr std::size_t kOffCodeA = 14;
inline constexpr std::size_t kOffCodeB = 17;
inline constexpr std::size_t kOffPayloadLength = 20;
inline constexpr std::size_t kOffAttribute = 24;
inline constexpr std::size_t kOffText1Length = 40;
inline constexpr std::size_t kOffText2Length = 42;

inline constexpr std::size_t kCodeBytes = 3;
inline constexpr std::size_t kAttributeBytes = 16;
// An opened file keeps at most 259 UTF-16 units of each text; longer texts are cut when read.
inline constexpr std::size_t kMaxTextUnits = 259;
inline constexpr std::size_t kMaxTextBytesKept = 2 * kMaxTextUnits;
// A text length is an i16 byte count.
inline constexpr std::size_t kMaxTextBytesStored = 32766;

// XORs bytes [0, min(size, 128)) with the key; the same call scrambles and unscrambles.
void ScrambleHead(uint8_t* data, std::size_t size);

uint16_t ReadU16(const uint8_t* p);
uint32_t ReadU32(const uint8_t* p);
void WriteU16(uint8_t* p, uint16_t v);
void WriteU32(uint8_t* p, uint32_t v);

// Descriptive fields of a file, UTF-8; null pointers stand for empty fields.
struct Texts {
  const char* text1 = nullptr;
  const char* text2 = nullptr;
  const char* attribute = nullptr;
  const char* code_b = nullptr;
  const char* code_a = nullptr;
};

// The whole file image for `payload` (header, texts, payload with its head scrambled), or
// nullopt when the payload is shorter than 128 bytes, longer than a u32 can count, or a text
// needs more UTF-16 units than its i16 length can hold.
std::optional<std::string> BuildFileImage(const Texts& texts, std::string_view payload);

// An ANSI field (up to its first zero byte) as UTF-8. Bytes that are not valid in the code page
// become U+FFFD each, so a damaged field still reads as text of bounded size.
std::string AnsiFieldToUtf8(std::string_view field);

}  // namespace qmz
