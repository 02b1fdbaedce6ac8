/*
 * Builds WAV file bytes in a string: little-endian writers, a PCM format chunk, a sine tone, and
 * the RIFF wrapper around any list of chunks.
 */
#include "testing/TestWav.h"

#include <cmath>

namespace testing_sound {
namespace {

void PutU16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x12345678 is written as 78 56 34 12.
void PutU32(std::string& s, uint32_t v) {
  PutU16(s, v & 0xFFFF);
  PutU16(s, v >> 16);
}

}  // namespace

std::string PcmFormat(int channels, int rate, int bits) {
  std::string f;
  PutU16(f, 1);
  PutU16(f, static_cast<uint32_t>(channels));
  PutU32(f, static_cast<uint32_t>(rate));
  // Byte rate and block align: 2 channels at 44100 Hz and 16 bits give 176400 and 4.
  PutU32(f, static_cast<uint32_t>(rate * channels * bits / 8));
  PutU16(f, static_cast<uint32_t>(channels * bits / 8));
  PutU16(f, static_cast<uint32_t>(bits));
  return f;
}

std::string Tone(double hz, double seconds, int rate, int channels, double amplitude) {
  // The frame count is rounded, so 0.5 s at 44100 Hz gives 22050 frames, and every channel of a
  // frame holds the same sample.
  const long frames = std::lround(seconds * rate);
  std::string out;
  out.reserve(static_cast<std::size_t>(frames * channels * 2));
  for (long i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) PutU16(out, static_cast<uint16_t>(v));
  }
  return out;
}

std::string WavFile(const std::vector<WavChunk>& chunks, std::optional<uint32_t> riffSize) {
  std::string body = "WAVE";
  for (const WavChunk& c : chunks) {
    // Ids longer than four characters are cut; shorter ones are written as they are.
    body += c.id.substr(0, 4);
    PutU32(body, c.declaredSize.value_or(static_cast<uint32_t>(c.data.size())));
    body += c.data;
    if (c.data.size() % 2) body += '\0';
  }
  std::string out = "RIFF";
  // The RIFF size covers "WAVE" and every chunk with its pad byte, not the first eight bytes:
  // SimpleWav with 4 bytes of PCM gives 4 + 24 + 12 = 40.
  PutU32(out, riffSize.value_or(static_cast<uint32_t>(body.size())));
  return out + body;
}

std::string SimpleWav(const std::string& pcm, int channels, int rate, int bits) {
  return WavFile({{"fmt ", PcmFormat(channels, rate, bits)}, {"data", pcm}});
}

}  // namespace testing_sound
