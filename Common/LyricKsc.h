// KSC lyrics: per-word timing for the karaoke wipe.
//
//   karaoke.songname := 'name';
//   karaoke.singer := 'singer';
//   karaoke.add('00:10.000', '00:12.500', '我爱你', '500,1000,1000');
//
// Sentences alternate between the upper and the lower display line; after a pause of ten
// seconds or more the next sentence starts on the upper line again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/Lyric.h"

struct LyricWord {
  uint32_t beginMs = 0;
  uint32_t endMs = 0;
  std::string text;
};

struct LyricSentence {
  uint32_t beginMs = 0;
  uint32_t endMs = 0;     // as written in the file, not recomputed from the words
  int perSpaceMs = 0;     // gap before the sentence (its begin for the first one)
  bool isUpper = true;    // display line
  std::string text;
  std::vector<LyricWord> words;
};

class CLyricKsc : public CLyricBase {
 public:
  int Load(const char* data, int length) override;
  int GetState(LyricDisplayRecord* out, unsigned timeMs) override;
  void Print() override;

  // One line of the file; parse errors drop the line (logged). Returns 1.
  int ParseLine(std::string_view line);

  // Word splitting of a sentence text: ASCII runs up to and including one blank, and every
  // character outside ASCII on its own ("我爱 you all" -> 我 | 爱 | "you " | all).
  static std::vector<std::string> SplitWords(std::string_view text);

  const std::vector<LyricSentence>& Sentences() const { return m_sentences; }
  uint32_t BeginMs() const { return m_beginMs; }
  uint32_t EndMs() const { return m_endMs; }

 private:
  // Logs a dropped line while the file has not had too many.
  void DropLine(const char* reason, const std::string& content);

  std::vector<LyricSentence> m_sentences;
  lyric::LineErrors m_lineErrors;
};
