// Reading a WAV sound for playing: the RIFF header, the format and the bytes of every "data"
// chunk, in order. Shared by the sound player and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/waveout.h"

namespace chimebox {

// Where the bytes come from (a file or a stream), read from its current position on.
class IWavSource {
 public:
  // Reads up to `length` bytes; *got receives the count (less at the end of the data). False
  // when reading failed.
  virtual bool Read(void* buffer, std::size_t length, std::size_t* got) = 0;

 protected:
  ~IWavSource() = default;
};

struct WavSound {
  uint8_t riff[12] = {};
  // The format as stored, at most the extensible size; cbSize counts only the extension bytes
  // the chunk really holds.
  platform::WAVEFORMATEXTENSIBLE format = {};
  std::vector<char> data;  // all "data" chunks back to back
};

// The sound data handed to the device is one buffer with a 32-bit length.
inline constexpr std::size_t kMaxSoundBytes = 0xFFFFFFFFu;

// Reads the RIFF header ("WAVE" required), a "fmt" chunk right after it (at least the 16 bytes
// of a plain format) and then chunk after chunk up to the end of the RIFF data or the real end of
// the source, whichever comes first: "data" chunks are appended, others skipped, the pad byte
// after an odd-sized chunk is skipped, a chunk claiming more than is left is taken as far as it
// goes. A read failure ends the reading; what was read until then stays. False when the header
// or the format cannot be read or are not a WAV format.
bool ReadWav(IWavSource& source, WavSound& out);

}  // namespace chimebox
