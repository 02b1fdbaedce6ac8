// What the Windows Media reader reports about an ASF file that libavformat keeps to itself:
// the ASF stream numbers, each stream's RFC 1766 language tag (for instance "zh-cn"), the
// mutual-exclusion groups, the play duration less the preroll, the seekable and broadcast
// flags and what kinds of content the file has (audio, video, pictures, script commands). Only the header object is read; the parser never trusts a size field it has not
// checked against the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmzsource {

// Headers larger than this are refused rather than read into memory.
inline constexpr uint64_t kAsfMaxHeaderBytes = 16u * 1024 * 1024;
// Size of the fixed part of the header object (GUID, size, object count, two reserved bytes).
inline constexpr std::size_t kAsfHeaderPrefixBytes = 30;

// Image: a JPEG picture stream (not video); Command: a stream of script commands.
enum class AsfStreamType { Audio, Video, Image, Command, Other };

struct AsfStream {
  uint16_t number = 0;  // 1..127
  AsfStreamType type = AsfStreamType::Other;
  std::string language;  // empty when the file names none
};

struct AsfHeaderInfo {
  uint64_t playDuration = 0;  // 100 ns units, preroll included (as stored)
  uint64_t prerollMs = 0;
  bool seekable = false;
  bool broadcast = false;
  std::vector<AsfStream> streams;                     // in header order
  std::vector<std::vector<uint16_t>> exclusionGroups;  // stream numbers of each mutual-exclusion object
  std::vector<std::string> languages;                  // the language list object, in order
  uint32_t scriptCommands = 0;                         // commands of the script command object

  // Play duration less preroll, in 100 ns units (never below zero).
  uint64_t Duration() const;
  const AsfStream* FindStream(uint16_t number) const;
  int AudioStreamCount() const;
  bool Has(AsfStreamType type) const;
  // The file attributes: any audio stream, any video stream, any picture stream, script
  // commands in a command stream or in the header's script command object.
  bool HasAudio() const { return Has(AsfStreamType::Audio); }
  bool HasVideo() const { return Has(AsfStreamType::Video); }
  bool HasImage() const { return Has(AsfStreamType::Image); }
  bool HasScript() const { return scriptCommands > 0 || Has(AsfStreamType::Command); }
  // The mutual-exclusion group that holds stream `number`; null when it is in none.
  const std::vector<uint16_t>* ExclusionGroupOf(uint16_t number) const;
};

// The header object's total size from its first kAsfHeaderPrefixBytes bytes; 0 when they do not
// start an ASF header or the size is out of range.
uint64_t AsfHeaderSize(const uint8_t* data, std::size_t size);

// Parses a whole header object. False with a reason in *error for anything malformed.
bool ParseAsfHeader(const uint8_t* data, std::size_t size, AsfHeaderInfo* info, std::string* error);

}  // namespace qmzsource
