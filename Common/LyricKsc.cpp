/*
 * Turns KSC lyric lines into sentences with per-word times and, for a playing time, works out the
 * display record: the sentence being sung or awaited, its wipe progress, a countdown and the
 * second display line. Load resets the model and feeds each line to ParseLine in file order.
 * ParseLine needs that order, because a sentence's gap and display line depend on the sentence
 * parsed before it. GetState only reads the finished model.
 */
#include "Common/LyricKsc.h"

#include <climits>
#include <cstring>

#include "Common/LogWriter.h"
#include "platform/base/text.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Position of the n-th (1-based) occurrence of `c` at or after `from`, or npos.
std::size_t FindNth(std::string_view s, char c, int n, std::size_t from = 0) {
  std::size_t pos = from;
  for (int i = 0; i < n; ++i) {
    pos = s.find(c, i == 0 ? pos : pos + 1);
    if (pos == npos) return npos;
  }
  return pos;
}

uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// Length of the UTF-8 character starting with byte `c` (1 for a stray continuation byte).
std::size_t CharLength(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Leading and repeated blanks are dropped, and an ASCII run right before a non-ASCII character
// ends without a blank: "a  b我" gives "a " | "b" | 我.
std::vector<std::string> CLyricKsc::SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == ' ') {
        if (!current.empty()) {
          current += ' ';
          words.push_back(std::move(current));
          current.clear();
        }
      } else {
        current += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
    std::size_t n = CharLength(c);
    // A character cut off by the end of the text keeps only the bytes that are present, so no read
    // goes past the text.
    if (i + n > text.size()) n = text.size() - i;
    words.emplace_back(text.substr(i, n));
    i += n;
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

int CLyricKsc::ParseLine(std::string_view line) {
  const std::string content(line);
  // Any line containing karaoke.add is taken as a sentence. Otherwise a songname or singer line
  // sets its field from between its first and last apostrophe, which must be different ones, and
  // every other line is ignored.
  if (line.find("karaoke.add") == npos) {
    std::string* field = nullptr;
    if (line.find("karaoke.songname") != npos) field = &m_songName;
    else if (line.find("karaoke.singer") != npos) field = &m_singer;
    if (field) {
      const std::size_t first = line.find('\'');
      const std::size_t last = line.rfind('\'');
      if (first != npos && last > first) *field = std::string(line.substr(first + 1, last - first - 1));
    }
    return 1;
  }

  // a. begin between the 1st and 2nd apostrophe
  const std::size_t q1 = FindNth(line, '\'', 1);
  const std::size_t q2 = q1 == npos ? npos : line.find('\'', q1 + 1);
  std::optional<uint32_t> begin;
  if (q1 != npos && q2 != npos && q2 > q1 + 1) begin = lyric::ParseTime(line.substr(q1 + 1, q2 - q1 - 1));
  if (!begin) {
    DropLine("解析开始时间错误", content);
    return 1;
  }
  // b. end between the 3rd and 4th
  const std::size_t q3 = line.find('\'', q2 + 1);
  const std::size_t q4 = q3 == npos ? npos : line.find('\'', q3 + 1);
  std::optional<uint32_t> end;
  if (q3 != npos && q4 != npos) end = lyric::ParseTime(line.substr(q3 + 1, q4 - q3 - 1));
  if (!end) {
    DropLine("解析结束时间错误", content);
    return 1;
  }
  // c. the text field between the next two commas, the sentence between its outer apostrophes
  const std::size_t c1 = line.find(',', q4 + 1);
  const std::size_t c2 = c1 == npos ? npos : line.find(',', c1 + 1);
  if (c1 == npos || c2 == npos) {
    DropLine("解析歌词错误1", content);
    return 1;
  }
  const std::string_view field = line.substr(c1 + 1, c2 - c1 - 1);
  const std::size_t t1 = field.find('\'');
  const std::size_t t2 = field.rfind('\'');
  if (t1 == npos || t2 == t1) {
    DropLine("解析歌词错误2", content);
    return 1;
  }
  LyricSentence sentence;
  sentence.text = std::string(field.substr(t1 + 1, t2 - t1 - 1));
  // d. words
  const std::vector<std::string> words = SplitWords(sentence.text);
  // e. durations
  const std::size_t d1 = line.find('\'', c2 + 1);
  const std::size_t d2 = d1 == npos ? npos : line.find('\'', d1 + 1);
  if (d1 == npos || d2 == npos) {
    DropLine("解析时间错误", content);
    return 1;
  }
  std::vector<long long> durations;
  std::string_view list = line.substr(d1 + 1, d2 - d1 - 1);
  // Empty items are skipped, so "500,,1000" gives two durations, and ParseInteger reads a
  // non-numeric item as 0.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (!item.empty()) durations.push_back(lyric::ParseInteger(item));
    if (comma == npos) break;
    list.remove_prefix(comma + 1);
  }
  // f.
  if (durations.size() != words.size()) {
    DropLine("歌词和时间数量不等", content);
    return 1;
  }
  // g. words back to back from the sentence begin; a negative duration counts as none
  uint64_t at = *begin;
  for (std::size_t i = 0; i < words.size(); ++i) {
    LyricWord w;
    w.beginMs = Clamp32(at);
    at += durations[i] > 0 ? static_cast<uint64_t>(durations[i]) : 0;
    w.endMs = Clamp32(at);
    w.text = words[i];
    sentence.words.push_back(std::move(w));
  }
  sentence.beginMs = *begin;
  sentence.endMs = *end;
  // h. display line
  if (m_sentences.empty()) {
    sentence.perSpaceMs = static_cast<int>(sentence.beginMs > INT_MAX ? INT_MAX : sentence.beginMs);
    sentence.isUpper = true;
  } else {
    const LyricSentence& previous = m_sentences.back();
    long long gap = static_cast<long long>(sentence.beginMs) - previous.endMs;
    sentence.perSpaceMs = static_cast<int>(gap > INT_MAX ? INT_MAX : gap < INT_MIN ? INT_MIN : gap);
    sentence.isUpper = sentence.perSpaceMs > 9999 || !previous.isUpper;
  }
  m_sentences.push_back(std::move(sentence));
  return 1;
}

void CLyricKsc::DropLine(const char* reason, const std::string& content) {
  if (m_lineErrors.Count()) LOG_WRITE(LOG_LEVEL_ERROR, "CKscLyric::ParseLine %s，content=%s\n", reason, content.c_str());
}

// State is reset before any check, so a refused or empty file leaves an empty model that shows
// nothing.
int CLyricKsc::Load(const char* data, int length) {
  m_sentences.clear();
  m_songName.clear();
  m_singer.clear();
  m_beginMs = m_endMs = 0;
  m_lineErrors.Reset();
  if (!data || length <= 0) return 0;
  const std::string_view image(data, static_cast<std::size_t>(length));
  if (!lyric::WithinLimits(image, "CKscLyric::Load")) return 0;
  for (const std::string& line : lyric::SplitLines(image)) ParseLine(line);
  m_lineErrors.Summarize("CKscLyric::Load");
  if (m_sentences.empty()) return 0;
  m_beginMs = m_sentences.front().beginMs;
  m_endMs = m_sentences.back().endMs;
  return 1;
}

int CLyricKsc::GetState(LyricDisplayRecord* out, unsigned t) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  // Within 5 s before the first sentence the lyric already counts as started, so a countdown can
  // show. The 64-bit sum keeps t near the 32-bit limit from wrapping.
  if (static_cast<uint64_t>(t) + 5000 < m_beginMs) return 0;
  if (t > m_endMs) return 1;
  // The first sentence still running at t. None at the very end time, or when sentences are
  // out of order in the file: nothing to show then.
  std::size_t index = 0;
  while (index < m_sentences.size() && !(t < m_sentences[index].endMs)) ++index;
  if (index == m_sentences.size()) return 1;
  const LyricSentence& s = m_sentences[index];

  // Strictly after its begin the sentence is being sung; the current word is the first one not
  // ended before t. With words 10000-10500 and 10500-11500, t = 11000 gives sung "我", through "我爱"
  // and progress (11000-10500)/1000 = 0.5.
  if (s.beginMs < t) {
    std::string sung;
    const LyricWord* current = nullptr;
    for (const LyricWord& w : s.words) {
      if (w.endMs >= t) {
        current = &w;
        break;
      }
      sung += w.text;
    }
    std::string through = sung;
    float progress = 1.0f;
    if (current) {
      through += current->text;
      const uint32_t length = current->endMs - current->beginMs;
      progress = length == 0 || t >= current->endMs ? 1.0f
                 : t <= current->beginMs            ? 0.0f
                                                    : static_cast<float>(t - current->beginMs) / length;
    } else {
      // The words ended before the sentence's own end: the whole text is sung.
      sung.clear();
      for (std::size_t i = 0; i + 1 < s.words.size(); ++i) sung += s.words[i].text;
    }
    if (through.size() > 1 && through.back() == ' ') through.pop_back();
    lyric::CopyText(out->sungBefore, sung);
    lyric::CopyText(out->sungThrough, through);
    out->progress = progress;
    out->flagsA = LRC_LINE_PRESENT | LRC_LINE_SINGING;
  } else {
    // Before its begin, after a gap above 10000 ms, a whole-second countdown shows only in the
    // last 5 s and nothing shows earlier: begin 20000 at t = 16500 gives 3.
    if (s.perSpaceMs > 10000) {
      if (s.beginMs - t > 5000) return 1;
      out->dots = (s.beginMs - t) / 1000;
    }
    out->flagsA = LRC_LINE_PRESENT | LRC_LINE_NEXT;
  }
  lyric::CopyText(out->textA, s.text);

  // The second line keeps the previous sentence for 1 s after its end. Otherwise it shows the next
  // sentence, unless that one follows a gap of 10000 ms or more.
  if (index > 0 && static_cast<long long>(t) - m_sentences[index - 1].endMs < 1000) {
    lyric::CopyText(out->textB, m_sentences[index - 1].text);
    out->flagsB = LRC_LINE_PRESENT | LRC_LINE_SUNG;
  } else if (index + 1 < m_sentences.size() && m_sentences[index + 1].perSpaceMs < 10000) {
    lyric::CopyText(out->textB, m_sentences[index + 1].text);
    out->flagsB = LRC_LINE_PRESENT | LRC_LINE_NEXT;
  }
  out->flagsA |= s.isUpper ? LRC_LINE_UPPER : LRC_LINE_LOWER;
  // The other line sits in the other half; an empty line stays all zero.
  if (out->flagsB) out->flagsB |= s.isUpper ? LRC_LINE_LOWER : LRC_LINE_UPPER;
  return 1;
}

void CLyricKsc::Print() {
  LOG_WRITE(LOG_LEVEL_SAY, "==========================CKscLyric::Print()==========================\n");
  LOG_WRITE(LOG_LEVEL_SAY, "SongName: %s\n", m_songName.c_str());
  LOG_WRITE(LOG_LEVEL_SAY, "Singer:   %s\n", m_singer.c_str());
  LOG_WRITE(LOG_LEVEL_SAY, "BeginMsec:%d\n", static_cast<int>(m_beginMs));
  LOG_WRITE(LOG_LEVEL_SAY, "EndMsec:  %d\n", static_cast<int>(m_endMs));
  LOG_WRITE(LOG_LEVEL_SAY, "Sentences:%d\n", static_cast<int>(m_sentences.size()));
  for (const LyricSentence& s : m_sentences) {
    std::string line = platform::Format("<%d-%d><PerSpace:%d>", static_cast<int>(s.beginMs),
                                        static_cast<int>(s.endMs), s.perSpaceMs);
    line += s.isUpper ? "<UP>" : "<DOWN>";
    for (const LyricWord& w : s.words) line += w.text;
    line += "(";
    for (const LyricWord& w : s.words) line += platform::Format("%d,", static_cast<int>(w.endMs));
    line += ")";
    LOG_WRITE(LOG_LEVEL_SAY, "%s\n", line.c_str());
  }
}
