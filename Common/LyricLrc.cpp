/*
 * Reads LRC lyrics into time-stamped text entries and reports, for a playing time, the one line to
 * show. Load resets the model and passes each line to ParseLine, which adds one entry per valid
 * time tag or fills a metadata field. Load then sorts the entries by time, and GetState relies on
 * that order for its binary search.
 */
#include "Common/LyricLrc.h"

#include <algorithm>
#include <cstring>

#include "Common/LogWriter.h"
#include "platform/base/text.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && platform::EqualsNoCase(line.substr(0, prefix.size()), prefix);
}

}  // namespace

void CLyricLrc::ParseLine(std::string_view rawLine) {
  // The text of an entry never carries the line break.
  const std::string_view line = lyric::WithoutLineBreak(rawLine);
  // A digit as second character marks a time-tag line. The text is everything after the last ']',
  // and each of the consecutive tags from the start adds an entry with it:
  // "[00:12.50][00:30.10]Hello" gives 12500 and 30100. A tag that ParseTime refuses is skipped.
  if (line.size() >= 2 && line[1] >= '0' && line[1] <= '9') {
    const std::size_t close = line.rfind(']');
    if (close == npos) return;
    const std::string text(line.substr(close + 1));
    std::size_t pos = 0;
    while (pos < line.size() && line[pos] == '[') {
      const std::size_t end = line.find(']', pos);
      if (end == npos) break;
      if (auto time = lyric::ParseTime(line.substr(pos + 1, end - pos - 1))) m_entries.push_back({*time, text});
      pos = end + 1;
    }
    return;
  }
  struct Tag {
    std::string_view prefix;
    std::string* field;
  };
  // Prefixes match without regard to case. The value runs to the first ']', and a line without one
  // is ignored, as is any line no prefix matches.
  const Tag tags[] = {{"[ar:", &m_singer}, {"[ti:", &m_songName}, {"[al:", &m_album}, {"[offset:", nullptr}};
  for (const Tag& tag : tags) {
    if (!StartsWithNoCase(line, tag.prefix)) continue;
    const std::size_t end = line.find(']', tag.prefix.size());
    if (end == npos) return;
    const std::string_view value = line.substr(tag.prefix.size(), end - tag.prefix.size());
    if (tag.field) *tag.field = std::string(value);
    else m_offsetMs = static_cast<int>(lyric::ParseInteger(value));
    return;
  }
}

int CLyricLrc::Load(const char* data, int length) {
  m_entries.clear();
  m_songName.clear();
  m_singer.clear();
  m_album.clear();
  m_offsetMs = 0;
  m_beginMs = m_endMs = 0;
  if (!data || length <= 0) return 0;
  const std::string_view image(data, static_cast<std::size_t>(length));
  if (!lyric::WithinLimits(image, "CLyricLrc::Load")) return 0;
  for (const std::string& line : lyric::SplitLines(image)) ParseLine(line);
  if (m_entries.empty()) return 0;
  // The sort is stable, so entries with equal times keep file order and the later one in the file
  // wins in GetState.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const LyricEntry& a, const LyricEntry& b) { return a.timeMs < b.timeMs; });
  m_beginMs = m_entries.front().timeMs;
  return 1;
}

int CLyricLrc::GetState(LyricDisplayRecord* out, unsigned t) {
  // Before the first entry nothing is written to `out`, not even zeros.
  if (!out || m_entries.empty() || t < m_beginMs) return 0;
  std::memset(out, 0, sizeof *out);
  // The first entry after t is found, so the one before it is the last at or before t; t >=
  // m_beginMs keeps it inside the list. Entries 12500 and 30100 at t = 20000 give the first.
  auto after = std::upper_bound(m_entries.begin(), m_entries.end(), t,
                                [](unsigned time, const LyricEntry& e) { return time < e.timeMs; });
  const LyricEntry& entry = *(after - 1);
  // A blank entry clears the display.
  if (!entry.text.empty()) {
    lyric::CopyText(out->textA, entry.text);
    out->flagsA = LRC_LINE_PRESENT | LRC_LINE_NEXT | LRC_LINE_CENTRED;
  }
  return 1;
}

void CLyricLrc::Print() {
  LOG_WRITE(LOG_LEVEL_SAY, "==========================CLyricLrc::Print()==========================\n");
  LOG_WRITE(LOG_LEVEL_SAY, "SongName: %s\n", m_songName.c_str());
  LOG_WRITE(LOG_LEVEL_SAY, "Singer:   %s\n", m_singer.c_str());
  LOG_WRITE(LOG_LEVEL_SAY, "%s\n", m_album.c_str());
  LOG_WRITE(LOG_LEVEL_SAY, "BeginMsec:%d\n", static_cast<int>(m_beginMs));
  LOG_WRITE(LOG_LEVEL_SAY, "Sentences:%d\n", static_cast<int>(m_entries.size()));
  for (const LyricEntry& e : m_entries) LOG_WRITE(LOG_LEVEL_SAY, "[%d]%s\n", static_cast<int>(e.timeMs), e.text.c_str());
}
