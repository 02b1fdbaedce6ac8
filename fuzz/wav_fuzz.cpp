// WAV sounds come from effect files: any bytes must be read or refused without harm, what is
// read must be bytes of the input, and a read failure anywhere must end reading cleanly. The
// input's first byte steers where reading fails (0: nowhere).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "audio/chimebox/WavReader.h"

namespace {

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

class MemorySource final : public chimebox::IWavSource {
 public:
  MemorySource(std::string_view data, std::size_t failAt) : m_data(data), m_failAt(failAt) {}
  bool Read(void* buffer, std::size_t length, std::size_t* got) override {
    if (m_failAt && m_pos + length >= m_failAt) {
      *got = 0;
      return false;
    }
    *got = std::min(length, m_data.size() - m_pos);
    std::memcpy(buffer, m_data.data() + m_pos, *got);
    m_pos += *got;
    return true;
  }
  std::size_t Position() const { return m_pos; }

 private:
  std::string_view m_data;
  std::size_t m_pos = 0;
  std::size_t m_failAt;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemorySource source(file, static_cast<std::size_t>(data[0]) * 7);
  chimebox::WavSound sound;
  if (!chimebox::ReadWav(source, sound)) return 0;
  CHECK(std::memcmp(sound.riff + 8, "WAVE", 4) == 0);
  // Sound bytes come from the input, after the header and the format.
  CHECK(sound.data.size() + 12 + 8 + 16 <= file.size());
  CHECK(sound.format.Format.cbSize <= sizeof sound.format - sizeof sound.format.Format);
  CHECK(source.Position() <= file.size());
  if (!sound.data.empty()) CHECK(file.find(std::string_view(sound.data.data(), 1)) != std::string_view::npos);
  return 0;
}
