// Lyric files come with downloaded songs: any bytes must load or be refused without harm, and
// the state of any time must be a well-formed display record. Built twice, for KSC and for LRC.
// The input's last eight bytes also steer the times asked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Common/LogWriter.h"
#include "Common/LyricKsc.h"
#include "Common/LyricLrc.h"
#include "platform/base/text.h"

namespace {

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

void CheckText(const char (&field)[kLyricTextBytes]) {
  const void* end = std::memchr(field, '\0', kLyricTextBytes);
  CHECK(end != nullptr);
  CHECK(platform::Utf16Length(field) <= kLyricTextMaxUnits);
}

void CheckState(ILyricOperate& lyric, unsigned t) {
  LyricDisplayRecord r;
  std::memset(&r, 0x7F, sizeof r);
  const int result = lyric.GetState(&r, t);
  CHECK(result == 0 || result == 1);
  if (result == 0) return;
  CheckText(r.textA);
  CheckText(r.sungBefore);
  CheckText(r.sungThrough);
  CheckText(r.textB);
  CHECK(r.progress >= 0.0f && r.progress <= 1.0f);
  // Flags only from the known bits, and a line with flags holds a position or is centred.
  CHECK((r.flagsA & ~0x7Fu) == 0 && (r.flagsB & ~0x7Fu) == 0);
  if (r.flagsB) CHECK(r.flagsA != 0);
  CHECK(r.dots <= 5);
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    CLogWriter::Instance().SetDebuggerStream(nullptr);
    CLogWriter::Instance().SetOutputs(0);
    return true;
  }();
  (void)quiet;
#if defined(LYRIC_FUZZ_KSC)
  CLyricKsc lyric;
#else
  CLyricLrc lyric;
#endif
  const int loaded = lyric.Load(reinterpret_cast<const char*>(data), static_cast<int>(size));
  CHECK(loaded == 0 || loaded == 1);
  if (!loaded) {
    LyricDisplayRecord r;
    CHECK(lyric.GetState(&r, 0) <= 1);
    return 0;
  }
  const unsigned fixed[] = {0, 1, 999, 5000, 10000, 60000, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (unsigned t : fixed) CheckState(lyric, t);
  if (size >= 8) {
    CheckState(lyric, U32(data + size - 8));
    CheckState(lyric, U32(data + size - 4) % 600000);
  }
  char name[16], singer[3];
  CHECK(lyric.GetSongInfo(name, sizeof name, singer, sizeof singer) == 1);
  CHECK(std::strlen(name) < sizeof name && std::strlen(singer) < sizeof singer);
  lyric.Print();
  return 0;
}
