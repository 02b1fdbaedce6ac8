// Karaoke songs made at test time: an ASF file with one wmav2 audio stream per entry of
// `languages` (ASF stream numbers 1, 2, ...), each a sequence of 100 ms tone blocks whose
// frequency tells the stream and the block apart (ToneHz). The language list object carries
// the given RFC 1766 tags and a mutual-exclusion object groups the audio streams, as songs
// with a lead-vocal and an accompaniment stream have them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmztest {

struct SongSpec {
  std::vector<std::string> languages = {"en-us", "zh-cn"};
  int sampleRate = 22050;
  int channels = 1;
  int blocks = 40;  // 100 ms each
  int bitRate = 64000;
  bool exclusionGroup = true;
  // Stream numbers of the mutual-exclusion group; empty: every audio stream.
  std::vector<int> exclusionStreams;
  // A JPEG picture stream (numbered after the audio streams, no data) and script commands in
  // the header, as songs with album art and lyric cues carry them.
  bool pictureStream = false;
  int scriptCommands = 0;
  bool seekable = true;  // false clears the file's seekable flag
  bool zeroDuration = false;  // true writes a play duration of 0 into the header
  bool garbageAudio = false;  // true overwrites everything after the header with noise
};

inline constexpr int kBlockMs = 100;

// Frequency of block `block` of stream index `stream` (0-based).
inline double ToneHz(int stream, int block) { return (stream == 0 ? 500.0 : stream == 1 ? 3100.0 : 5700.0) + 45.0 * block; }

// Writes the ASF file; false with a message in *error.
bool WriteSong(const std::string& path, const SongSpec& spec, std::string* error);

// Energy of `hz` in `samples` (Goertzel), normalised to the squared amplitude of a pure tone.
double ToneEnergy(const int16_t* samples, std::size_t count, int channels, int sampleRate, double hz);

// The block of stream `stream` whose tone is strongest in `samples` (-1 when none stands out).
int DetectBlock(const int16_t* samples, std::size_t count, int channels, int sampleRate, int stream, int blocks);

}  // namespace qmztest
