// WAV reading: which bytes end up in the sound for well-formed and for damaged files.
#include "audio/chimebox/WavReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "testing/TestWav.h"

using namespace chimebox;
using namespace testing_sound;

namespace {

// Bytes from memory; optionally failing once `failAt` bytes have been read.
class MemorySource final : public IWavSource {
 public:
  // failAt counts bytes from the start of the data; without it, reads never fail.
  explicit MemorySource(std::string data, std::optional<std::size_t> failAt = std::nullopt)
      : m_data(std::move(data)), m_failAt(failAt) {}
  bool Read(void* buffer, std::size_t length, std::size_t* got) override {
    // A read that would reach past failAt fails whole and delivers nothing. Example from the
    // failure row, with failAt 44 + 70000 = 70044: the first 64 KiB block of the data chunk starts
    // at byte 44 and ends at 65580, within the limit. The next block asks for 100000 - 65536 =
    // 34464 bytes, which would end at 100044, so it fails and only 65536 'a' bytes are kept.
    if (m_failAt && m_pos + length > *m_failAt) {
      *got = 0;
      return false;
    }
    *got = std::min(length, m_data.size() - m_pos);
    std::memcpy(buffer, m_data.data() + m_pos, *got);
    m_pos += *got;
    return true;
  }

 private:
  std::string m_data;
  std::size_t m_pos = 0;
  std::optional<std::size_t> m_failAt;
};

std::string Bytes(std::size_t n, char c) { return std::string(n, c); }

// Little-endian bytes of v, as RIFF stores sizes: 20 gives 0x14 followed by three zero bytes.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(WavReader, WhatIsPlayed) {
  const std::string fmt = PcmFormat(1, 8000, 16);
  // A 50-byte fmt chunk: the reader keeps what fits its format struct and skips the rest before
  // the data chunk.
  std::string fmt50 = fmt + Bytes(34, 'x');  // a long fmt chunk: only the known part is kept
  fmt50[16] = 2;                             // cbSize 2 of the 34 extra bytes
  const struct Row {
    const char* name;
    std::string file;
    // The bytes expected in the sound; nullopt means ReadWav must return false.
    std::optional<std::string> data;  // nullopt: refused
    std::optional<std::size_t> failAt = std::nullopt;
  } rows[] = {
      {"plain", WavFile({{"fmt ", fmt}, {"data", "abcd"}}), "abcd"},
      {"LIST between fmt and data", WavFile({{"fmt ", fmt}, {"LIST", "INFOxxxx"}, {"data", "abcd"}}), "abcd"},
      {"two data chunks", WavFile({{"fmt ", fmt}, {"data", "ab"}, {"data", "cdef"}}), "abcdef"},
      {"odd chunks are padded", WavFile({{"fmt ", fmt}, {"LIST", "odd"}, {"data", "abc"}, {"data", "de"}}),
       "abcde"},
      {"short last chunk", WavFile({{"fmt ", fmt}, {"data", "abcd"}, {"data", "e"}}), "abcde"},
      {"long fmt chunk", WavFile({{"fmt ", fmt50}, {"data", "abcd"}}), "abcd"},
      {"data claims more than the file holds", WavFile({{"fmt ", fmt}, {"data", "abcd", 1000000}}), "abcd"},
      {"chunk beyond the RIFF size is not read",
       WavFile({{"fmt ", fmt}, {"data", "abcd"}, {"data", "efgh"}}, 4 + 24 + 12), "abcd"},
      {"RIFF size larger than the file", WavFile({{"fmt ", fmt}, {"data", "abcd"}}, 0xFFFFFFF0u), "abcd"},
      {"no data chunk", WavFile({{"fmt ", fmt}}), ""},
      {"read failure keeps what was read",
       WavFile({{"fmt ", fmt}, {"data", Bytes(100000, 'a')}, {"data", "zz"}}), Bytes(65536, 'a'), 44 + 70000},
      {"not WAVE", "RIFF" + U32(20) + "AVI " + "fmt " + U32(16) + fmt, std::nullopt},
      {"no fmt", WavFile({{"data", "abcd"}, {"fmt ", fmt}}), std::nullopt},
      {"fmt too short", WavFile({{"fmt ", fmt.substr(0, 14)}, {"data", "abcd"}}), std::nullopt},
      {"fmt cut by the file end", WavFile({{"fmt ", fmt}}).substr(0, 30), std::nullopt},
      {"header only", "RIFF" + U32(4) + "WAVE", std::nullopt},
      {"empty", "", std::nullopt},
      {"failure in the header", WavFile({{"fmt ", fmt}, {"data", "abcd"}}), std::nullopt, 10},
  };
  for (const Row& row : rows) {
    MemorySource source(row.file, row.failAt);
    WavSound sound;
    const bool ok = ReadWav(source, sound);
    // Refusal must match exactly the rows with no expected data.
    ASSERT_EQ(ok, row.data.has_value()) << row.name;
    if (!ok) continue;
    EXPECT_EQ(std::string(sound.data.begin(), sound.data.end()), *row.data) << row.name;
    // Every accepted row is built on the 8000 Hz format, so this checks that the format was read
    // from the right place.
    EXPECT_EQ(sound.format.Format.nSamplesPerSec, 8000u) << row.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sound.riff), 4), "RIFF") << row.name;
  }
}

TEST(WavReader, ExtensionIsCountedOnlyAsFarAsTheChunkHoldsIt) {
  std::string fmt = PcmFormat(2, 44100, 16);
  // Tag 0xFFFE, stored little-endian in the first two bytes.
  fmt[0] = static_cast<char>(0xFE), fmt[1] = static_cast<char>(0xFF);  // extensible
  // A 22-byte chunk: keep is 22, and 22 minus the 18 bytes of the plain WAVEFORMATEX leaves 4, so
  // the claimed cbSize of 22 is cut to 4.
  fmt += std::string("\x16\x00", 2) + Bytes(4, '\0');                  // claims 22 bytes, holds 4
  MemorySource source(WavFile({{"fmt ", fmt}, {"data", "abcd"}}));
  WavSound sound;
  ASSERT_TRUE(ReadWav(source, sound));
  EXPECT_EQ(sound.format.Format.cbSize, 4);
  EXPECT_EQ(sound.format.Format.wFormatTag, 0xFFFE);
}

}  // namespace
