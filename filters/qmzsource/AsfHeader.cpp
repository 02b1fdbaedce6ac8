/*
 * Parses an ASF header object from a byte buffer into an AsfHeaderInfo. ParseAsfHeader checks the
 * fixed prefix through AsfHeaderSize, then hands the remaining bytes to Parse::Objects. Objects
 * steps from object to object by each stored size and picks a handler by GUID; each handler reads
 * the body through a bounds-checked Cursor. The header extension and extended stream properties
 * handlers call Objects again one level deeper. Handlers write straight into the shared
 * AsfHeaderInfo, while stream language indices wait in Parse and are resolved against the language
 * list only after every object has been read.
 */
#include "filters/qmzsource/AsfHeader.h"

#include <array>
#include <cstring>

namespace qmzsource {
namespace {

using GuidBytes = std::array<uint8_t, 16>;

// ASF stores GUIDs with the first three fields little-endian.
constexpr GuidBytes MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, std::array<uint8_t, 8> d4) {
  // Builds the on-disk byte order: for d1 = 0x75B22630 the first four bytes are 0x30, 0x26, 0xB2,
  // 0x75, and d4 is copied unchanged.
  GuidBytes g{};
  g[0] = uint8_t(d1), g[1] = uint8_t(d1 >> 8), g[2] = uint8_t(d1 >> 16), g[3] = uint8_t(d1 >> 24);
  g[4] = uint8_t(d2), g[5] = uint8_t(d2 >> 8), g[6] = uint8_t(d3), g[7] = uint8_t(d3 >> 8);
  for (int i = 0; i < 8; ++i) g[8 + i] = d4[i];
  return g;
}

// These arrays have the same layout that ReadGuid copies from the file, so identifying an object
// is a plain array equality.
constexpr GuidBytes kHeaderObject = MakeGuid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
constexpr GuidBytes kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr GuidBytes kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr GuidBytes kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr GuidBytes kLanguageList = MakeGuid(0x7C4346A9, 0xEFE0, 0x4BFC, {0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85});
constexpr GuidBytes kExtendedStreamProperties = MakeGuid(0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A});
constexpr GuidBytes kMutualExclusion = MakeGuid(0xD6E229DC, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE});
constexpr GuidBytes kAdvancedMutualExclusion = MakeGuid(0xA08649CF, 0x4775, 0x4670, {0x8A, 0x16, 0x6E, 0x35, 0x35, 0x75, 0x66, 0xCD});
constexpr GuidBytes kAudioMedia = MakeGuid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr GuidBytes kVideoMedia = MakeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr GuidBytes kJfifMedia = MakeGuid(0xB61BE100, 0x5B4E, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr GuidBytes kDegradableJpegMedia = MakeGuid(0x35907DE0, 0xE415, 0x11CF, {0xA9, 0x17, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr GuidBytes kCommandMedia = MakeGuid(0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6});
constexpr GuidBytes kScriptCommand = MakeGuid(0x1EFB1A30, 0x0B62, 0x11D0, {0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6});

// Every object starts with this prefix, so a stored object size below 24 cannot even cover its own
// header.
constexpr std::size_t kObjectPrefix = 24;  // GUID + 64-bit size
constexpr int kMaxStreamNumber = 127;
// Header extensions may nest objects only one level deep; more is malformed.
constexpr int kMaxDepth = 2;

// A bounds-checked little-endian reader over one object's body.
class Cursor {
 public:
  Cursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Written as a subtraction rather than pos_ + n so that a huge n cannot wrap around; pos_ never
  // exceeds size_, so size_ - pos_ cannot underflow.
  bool Has(std::size_t n) const { return n <= size_ - pos_; }
  bool Skip(std::size_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  template <typename T>
  bool Read(T* out) {
    if (!Has(sizeof(T))) return false;
    T v = 0;
    // Assembles the value little-endian byte by byte, so the result does not depend on host byte
    // order or alignment.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(data_[pos_ + i]) << (8 * i);
    pos_ += sizeof(T);
    *out = v;
    return true;
  }
  bool ReadGuid(GuidBytes* out) {
    if (!Has(16)) return false;
    std::memcpy(out->data(), data_ + pos_, 16);
    pos_ += 16;
    return true;
  }
  const uint8_t* Here() const { return data_ + pos_; }
  std::size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// RFC 1766 tags are ASCII; anything else in a tag is replaced so callers never see raw bytes
// they would have to validate again.
std::string TagFromUtf16(const uint8_t* p, std::size_t bytes) {
  std::string tag;
  // Reads the bytes in pairs and drops an odd trailing byte; for the bytes 'e',0,'n',0 the result
  // is "en", a code unit 0xE9 becomes '?', and a zero unit ends the tag early.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t c = uint16_t(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    tag.push_back(c < 0x80 && c >= 0x20 ? char(c) : '?');
  }
  return tag;
}

// Shared state for one parse: the output, the optional error string, and the facts that are
// checked or resolved only after the whole walk.
struct Parse {
  AsfHeaderInfo* info;
  std::string* error;
  bool sawFileProperties = false;
  // Language index of each stream number from the extended stream properties (-1 = none).
  std::array<int, kMaxStreamNumber + 1> languageIndex;

  // Returns false so that handlers can write return Fail(...); a null error pointer just drops the
  // reason.
  bool Fail(const char* why) {
    if (error) *error = why;
    return false;
  }

  bool FileProperties(Cursor c) {
    uint64_t playDuration = 0, preroll = 0;
    uint32_t flags = 0;
    // file id, file size, creation date, packet count precede the durations.
    if (!c.Skip(16 + 8 + 8 + 8) || !c.Read(&playDuration) || !c.Skip(8) || !c.Read(&preroll) || !c.Read(&flags))
      return Fail("truncated file properties object");
    info->playDuration = playDuration;
    info->prerollMs = preroll;
    // Bit 0 of the flags is broadcast and bit 1 is seekable; a flags value of 2 gives a seekable
    // file that is not broadcast.
    info->broadcast = (flags & 1) != 0;
    info->seekable = (flags & 2) != 0;
    sawFileProperties = true;
    return true;
  }

  bool StreamProperties(Cursor c) {
    GuidBytes type;
    uint16_t flags = 0;
    // Skips 32 bytes of fields between the type GUID and the flags word.
    if (!c.ReadGuid(&type) || !c.Skip(16 + 8 + 4 + 4) || !c.Read(&flags)) return Fail("truncated stream properties object");
    // The stream number is the low seven bits, so flags 0x8003 gives stream 3; this also keeps the
    // number within languageIndex.
    uint16_t number = flags & 0x7F;
    if (number == 0) return Fail("stream number 0");
    AsfStreamType kind = AsfStreamType::Other;
    if (type == kAudioMedia) kind = AsfStreamType::Audio;
    else if (type == kVideoMedia) kind = AsfStreamType::Video;
    else if (type == kJfifMedia || type == kDegradableJpegMedia) kind = AsfStreamType::Image;
    else if (type == kCommandMedia) kind = AsfStreamType::Command;
    for (AsfStream& s : info->streams) {
      // An extended stream properties object may embed the same stream again.
      if (s.number == number) {
        s.type = kind;
        return true;
      }
    }
    info->streams.push_back({number, kind, {}});
    return true;
  }

  bool LanguageList(Cursor c) {
    uint16_t count = 0;
    if (!c.Read(&count)) return Fail("truncated language list");
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t bytes = 0;
      // The length is a byte count of UTF-16 text, checked against what is left before the tag is
      // built.
      if (!c.Read(&bytes) || !c.Has(bytes)) return Fail("truncated language list");
      info->languages.push_back(TagFromUtf16(c.Here(), bytes));
      // Cannot fail, because Has(bytes) was checked above.
      c.Skip(bytes);
    }
    return true;
  }

  bool ExtendedStreamProperties(Cursor c, int depth) {
    uint16_t number = 0, language = 0, nameCount = 0, extensionCount = 0;
    // Skips 48 bytes of fields before the stream number and 8 more between the language index and
    // the name count.
    if (!c.Skip(8 + 8 + 4 * 8) || !c.Read(&number) || !c.Read(&language) || !c.Skip(8) || !c.Read(&nameCount) ||
        !c.Read(&extensionCount))
      return Fail("truncated extended stream properties object");
    number &= 0x7F;
    if (number == 0) return Fail("stream number 0");
    // Stores the raw index; whether it points into the language list is only checked in
    // ParseAsfHeader, once the list is known.
    languageIndex[number] = language;
    for (uint16_t i = 0; i < nameCount; ++i) {
      uint16_t nameBytes = 0;
      if (!c.Skip(2) || !c.Read(&nameBytes) || !c.Skip(nameBytes)) return Fail("truncated stream name");
    }
    for (uint16_t i = 0; i < extensionCount; ++i) {
      uint32_t infoBytes = 0;
      if (!c.Skip(16 + 2) || !c.Read(&infoBytes) || !c.Skip(infoBytes)) return Fail("truncated payload extension");
    }
    // What is left is an optional embedded stream properties object.
    if (c.Left() == 0) return true;
    // Expected is ~0u, so the embedded objects must fill the remaining bytes exactly.
    return Objects(c.Here(), c.Left(), depth + 1, ~0u);
  }

  bool MutualExclusion(Cursor c) {
    uint16_t count = 0;
    // Skips a 16-byte GUID before the stream count.
    if (!c.Skip(16) || !c.Read(&count)) return Fail("truncated mutual exclusion object");
    std::vector<uint16_t> group;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t number = 0;
      if (!c.Read(&number)) return Fail("truncated mutual exclusion object");
      // Masked like other stream numbers; a count of zero still adds an empty group.
      group.push_back(number & 0x7F);
    }
    info->exclusionGroups.push_back(std::move(group));
    return true;
  }

  // Only the counts are read: the commands themselves are the player's business, not ours.
  bool ScriptCommand(Cursor c) {
    uint16_t commands = 0, types = 0;
    if (!c.Skip(16) || !c.Read(&commands) || !c.Read(&types)) return Fail("truncated script command object");
    // Counts add up across several script command objects.
    info->scriptCommands += commands;
    return true;
  }

  bool HeaderExtension(Cursor c, int depth) {
    uint32_t dataBytes = 0;
    if (!c.Skip(16 + 2) || !c.Read(&dataBytes)) return Fail("truncated header extension object");
    // The inner length must match the object body exactly, so the nested walk covers exactly that
    // body.
    if (dataBytes != c.Left()) return Fail("header extension size does not match its object");
    return Objects(c.Here(), dataBytes, depth + 1, ~0u);
  }

  // Walks `expected` objects (~0u: as many as fit exactly).
  bool Objects(const uint8_t* data, std::size_t size, int depth, uint32_t expected) {
    // Top-level objects are at depth 0; a header extension body is at 1 and an extended stream
    // properties body inside it is at 2, so a third level is refused.
    if (depth > kMaxDepth) return Fail("objects nested too deeply");
    std::size_t pos = 0;
    uint32_t seen = 0;
    while (pos < size && seen < expected) {
      Cursor head(data + pos, size - pos);
      GuidBytes id;
      uint64_t objectSize = 0;
      if (!head.ReadGuid(&id) || !head.Read(&objectSize)) return Fail("truncated object header");
      // pos < size holds here, so size - pos cannot underflow; with size 100, pos 40 and
      // objectSize 70, 70 > 60 fails.
      if (objectSize < kObjectPrefix || objectSize > size - pos) return Fail("object size out of range");
      Cursor body(data + pos + kObjectPrefix, std::size_t(objectSize) - kObjectPrefix);
      bool ok = true;
      // File properties, header extension and script command are accepted only at the top level,
      // while the other known objects may also appear nested; unknown GUIDs are skipped by their
      // size.
      if (id == kFileProperties && depth == 0) ok = FileProperties(body);
      else if (id == kStreamProperties) ok = StreamProperties(body);
      else if (id == kHeaderExtension && depth == 0) ok = HeaderExtension(body, depth);
      else if (id == kLanguageList) ok = LanguageList(body);
      else if (id == kExtendedStreamProperties) ok = ExtendedStreamProperties(body, depth);
      else if (id == kMutualExclusion || id == kAdvancedMutualExclusion) ok = MutualExclusion(body);
      else if (id == kScriptCommand && depth == 0) ok = ScriptCommand(body);
      if (!ok) return false;
      pos += std::size_t(objectSize);
      ++seen;
    }
    // Running out of bytes before the announced count fails, and extra trailing bytes after the
    // count is reached are ignored.
    if (expected != ~0u && seen != expected) return Fail("fewer objects than the header announces");
    return true;
  }
};

}  // namespace

uint64_t AsfHeaderInfo::Duration() const {
  // Converts milliseconds to 100 ns units: a preroll of 3000 ms is 30,000,000, so a playDuration
  // of 100,000,000 gives 70,000,000.
  uint64_t preroll = prerollMs * 10000;
  return playDuration > preroll ? playDuration - preroll : 0;
}

const AsfStream* AsfHeaderInfo::FindStream(uint16_t number) const {
  // Returns the first stream with that number, or null if there is none.
  for (const AsfStream& s : streams)
    if (s.number == number) return &s;
  return nullptr;
}

int AsfHeaderInfo::AudioStreamCount() const {
  int n = 0;
  for (const AsfStream& s : streams) n += s.type == AsfStreamType::Audio;
  return n;
}

bool AsfHeaderInfo::Has(AsfStreamType type) const {
  for (const AsfStream& s : streams)
    if (s.type == type) return true;
  return false;
}

const std::vector<uint16_t>* AsfHeaderInfo::ExclusionGroupOf(uint16_t number) const {
  // Returns the first group that lists the number.
  for (const std::vector<uint16_t>& group : exclusionGroups)
    for (uint16_t n : group)
      if (n == number) return &group;
  return nullptr;
}

uint64_t AsfHeaderSize(const uint8_t* data, std::size_t size) {
  if (!data || size < kAsfHeaderPrefixBytes) return 0;
  Cursor c(data, size);
  GuidBytes id;
  uint64_t total = 0;
  // The return values are not checked because size is at least kAsfHeaderPrefixBytes, so both
  // reads fit.
  c.ReadGuid(&id);
  c.Read(&total);
  if (id != kHeaderObject || total < kAsfHeaderPrefixBytes || total > kAsfMaxHeaderBytes) return 0;
  return total;
}

bool ParseAsfHeader(const uint8_t* data, std::size_t size, AsfHeaderInfo* info, std::string* error) {
  *info = AsfHeaderInfo{};
  uint64_t total = AsfHeaderSize(data, size);
  if (total == 0) {
    if (error) *error = "not an ASF header";
    return false;
  }
  if (total > size) {
    if (error) *error = "header larger than the data given";
    return false;
  }
  // The object count sits right after the 24-byte prefix; AsfHeaderSize has already ensured that
  // at least 30 bytes are present.
  uint32_t count = uint32_t(data[24] | (data[25] << 8) | (data[26] << 16) | (uint32_t(data[27]) << 24));
  Parse p{info, error, false, {}};
  p.languageIndex.fill(-1);
  if (!p.Objects(data + kAsfHeaderPrefixBytes, std::size_t(total) - kAsfHeaderPrefixBytes, 0, count)) {
    *info = AsfHeaderInfo{};
    return false;
  }
  if (!p.sawFileProperties) {
    *info = AsfHeaderInfo{};
    return p.Fail("no file properties object");
  }
  // Resolved only here because the language list may come after the extended stream properties
  // that index it; an index outside the list leaves the language empty.
  for (AsfStream& s : info->streams) {
    int index = p.languageIndex[s.number];
    if (index >= 0 && std::size_t(index) < info->languages.size()) s.language = info->languages[index];
  }
  return true;
}

}  // namespace qmzsource
