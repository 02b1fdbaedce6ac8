// WAV files for tests, built chunk by chunk so tests can make them as odd as they need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_sound {

struct WavChunk {
  std::string id;    // four characters
  std::string data;  // written as is, followed by a pad byte when its size is odd
  std::optional<uint32_t> declaredSize = std::nullopt;  // size field to write instead of data.size()
};

// The 16 bytes of a plain PCM "fmt " chunk.
std::string PcmFormat(int channels, int rate, int bits);

// 16-bit little-endian PCM of a sine tone (same on every channel).
std::string Tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);

// "RIFF" size "WAVE" and the chunks; the RIFF size is the real one unless given.
std::string WavFile(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riffSize = std::nullopt);

// The usual file: fmt + one data chunk.
std::string SimpleWav(const std::string& pcm, int channels, int rate, int bits = 16);

}  // namespace testing_sound
