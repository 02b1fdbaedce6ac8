#include "audio/chimebox/WavReader.h"

#include <algorithm>
#include <cstring>

namespace chimebox {
namespace {

uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Position-keeping reader: every step says whether it got all it asked for.
class Cursor {
 public:
  explicit Cursor(IWavSource& source) : m_source(source) {}

  // Exactly `length` bytes, or false (end of data or failure).
  bool ReadExact(void* buffer, std::size_t length) {
    std::size_t got = 0;
    if (m_failed || !m_source.Read(buffer, length, &got)) {
      m_failed = true;
      return false;
    }
    m_pos += got;
    return got == length;
  }

  // Reads `length` bytes into `sink` (or drops them when null) in blocks; false when the data
  // ended or failed first.
  bool Take(uint64_t length, std::vector<char>* sink) {
    char block[64 * 1024];
    while (length > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(length, sizeof block));
      std::size_t got = 0;
      if (m_failed || !m_source.Read(block, want, &got)) {
        m_failed = true;
        return false;
      }
      m_pos += got;
      if (sink) {
        const std::size_t room = kMaxSoundBytes - std::min(kMaxSoundBytes, sink->size());
        sink->insert(sink->end(), block, block + std::min(got, room));
      }
      if (got < want) return false;
      length -= got;
    }
    return true;
  }

  uint64_t Position() const { return m_pos; }

 private:
  IWavSource& m_source;
  uint64_t m_pos = 0;  // from where reading started
  bool m_failed = false;
};

}  // namespace

bool ReadWav(IWavSource& source, WavSound& out) {
  out = WavSound();
  Cursor in(source);
  if (!in.ReadExact(out.riff, sizeof out.riff)) return false;
  if (std::memcmp(out.riff + 8, "WAVE", 4) != 0) return false;
  const uint64_t riffEnd = 8 + static_cast<uint64_t>(U32(out.riff + 4));

  uint8_t header[8];
  if (!in.ReadExact(header, sizeof header) || std::memcmp(header, "fmt", 3) != 0) return false;
  const uint32_t formatSize = U32(header + 4);
  // Shorter than the plain format: the fields the device needs are not all there.
  if (formatSize < 16) return false;
  const std::size_t keep = std::min<std::size_t>(formatSize, sizeof out.format);
  if (!in.ReadExact(&out.format, keep)) return false;
  // The extension counts only what the chunk holds.
  const std::size_t extension = keep > sizeof(platform::WAVEFORMATEX) ? keep - sizeof(platform::WAVEFORMATEX) : 0;
  out.format.Format.cbSize = static_cast<platform::WORD>(std::min<std::size_t>(out.format.Format.cbSize, extension));
  if (!in.Take(formatSize - keep + (formatSize & 1), nullptr)) return true;

  while (in.Position() + sizeof header <= riffEnd) {
    if (!in.ReadExact(header, sizeof header)) break;
    const uint32_t size = U32(header + 4);
    const uint64_t length = std::min<uint64_t>(size, riffEnd - in.Position());
    const bool isData = std::memcmp(header, "data", 4) == 0;
    if (!in.Take(length, isData ? &out.data : nullptr)) break;
    if ((size & 1) && in.Position() < riffEnd && !in.Take(1, nullptr)) break;
  }
  return true;
}

}  // namespace chimebox
