// LRC lyrics: per-line timing, shown one line at a time, centred.
//
//   [ti:name]  [ar:singer]  [al:album]  [offset:+200]
//   [00:12.50][00:30.10]Hello
//
// A line with several time tags gives one entry per tag. The offset is kept but applied to no
// time. A time tag with no text after it is a blank entry: it clears the display at its time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/Lyric.h"

struct LyricEntry {
  uint32_t timeMs = 0;
  std::string text;
};

class CLyricLrc : public CLyricBase {
 public:
  int Load(const char* data, int length) override;
  int GetState(LyricDisplayRecord* out, unsigned timeMs) override;
  void Print() override;

  void ParseLine(std::string_view line);

  const std::vector<LyricEntry>& Entries() const { return m_entries; }
  uint32_t BeginMs() const { return m_beginMs; }
  int OffsetMs() const { return m_offsetMs; }
  const std::string& Album() const { return m_album; }

 private:
  int m_offsetMs = 0;
  std::string m_album;
  std::vector<LyricEntry> m_entries;  // sorted by time once loaded
};
