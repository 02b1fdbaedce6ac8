// Lyric files of karaoke songs: the model the player loads and asks, at every frame, for the
// display state of the current playing time.
//
// Two formats: KSC (per-word timing, karaoke.add lines; CLyricKsc) and LRC (per-line timing,
// [mm:ss.xx] tags; CLyricLrc). A file is bytes in the ANSI code page (GB18030 unless set
// otherwise); a file that starts with a UTF-8 byte order mark or is valid UTF-8 as a whole is read
// as UTF-8. All texts of the model are UTF-8; times are milliseconds from the start of the song.
//
// Objects are created by CLyric::Load and destroyed by their own Release. They hold no lock: the
// owner must not query one while it replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interfaces/TextRecords.h"

class ILyricOperate {
 public:
  // Parses a whole file image; 1 when at least one sentence (KSC) or entry (LRC) was read.
  virtual int Load(const char* data, int length) = 0;
  // Fills `out` with the state at `timeMs`; 0 only before the lyric starts.
  virtual int GetState(LyricDisplayRecord* out, unsigned timeMs) = 0;
  // Copies the song name and the singer (UTF-8, cut on a character boundary to fit the buffer
  // sizes in bytes minus the terminator); a null buffer or a size below 1 is skipped. Returns 1.
  virtual int GetSongInfo(char* name, int nameSize, char* singer, int singerSize) = 0;
  // Writes the model to the log (level Say).
  virtual void Print() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~ILyricOperate() = default;
};

class CLyric {
 public:
  // Destroys the lyric in `lyric` (null afterwards even when loading fails), creates a KSC or
  // LRC model by the path's extension, stores it in `lyric` at once and fills it from the file.
  // 0 for an unknown extension (nothing stored), a missing or unreadable file or contents
  // without any sentence (the empty model stays in `lyric`).
  static int Load(const char* path, ILyricOperate*& lyric);
};

// What both formats share: the fields GetSongInfo reads and the helpers of the two parsers.
class CLyricBase : public ILyricOperate {
 public:
  int GetSongInfo(char* name, int nameSize, char* singer, int singerSize) override;
  void Release() override { delete this; }

 protected:
  uint32_t m_beginMs = 0;
  uint32_t m_endMs = 0;
  std::string m_songName;
  std::string m_singer;
};

namespace lyric {

// Longest line, in UTF-16 units, that the parsers take at once; a longer line continues as the
// next line.
inline constexpr std::size_t kMaxLineUnits = 1023;

// What a lyric file may hold. Real lyrics are a few kilobytes with lines of a few dozen
// characters; anything far beyond is not a lyric and is refused instead of parsed.
inline constexpr std::size_t kMaxFileBytes = std::size_t(8) << 20;
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;  // between two line breaks, before conversion

// True when `data` is within kMaxFileBytes and every line within kMaxLineBytes; else logs why
// `who` refuses it (level Error) and returns false.
bool WithinLimits(std::string_view data, const char* who);

// Broken lines of one file are logged one by one only up to this count; the rest are counted
// and summed up in one line, so a broken file cannot flood the log.
inline constexpr std::size_t kMaxLoggedLineErrors = 10;

class LineErrors {
 public:
  void Reset();
  // Counts one broken line; true while it should still be logged in full.
  bool Count();
  // Logs one line with the count when some went unlogged.
  void Summarize(const char* who) const;

 private:
  std::size_t m_count = 0;
};

// The file image as UTF-8 lines. Lines end at CR, LF or CR LF; the line break stays part of its
// line. Each line is converted on its own, so a line with bytes the code page cannot read keeps
// its readable characters (the others become U+FFFD) and the other lines are untouched.
std::vector<std::string> SplitLines(std::string_view data);

// "minutes:seconds[.fraction]" -> milliseconds. The fraction is read as a decimal fraction of a
// second (".5" = 500 ms, ".50" = 500 ms, ".005" = 5 ms; digits past the third are ignored).
// Leading blanks of each number are skipped. nullopt without ":" or digits for the minutes, or
// when the time does not fit in 32 bits.
std::optional<uint32_t> ParseTime(std::string_view text);

// A decimal integer after optional blanks and sign, stopping at the first other character
// (0 without digits), clamped to the int range.
long long ParseInteger(std::string_view text);

// Copies `text` into a record field, cut to the record's 255-character limit.
void CopyText(char (&field)[kLyricTextBytes], std::string_view text);

// The line without its trailing CR/LF.
std::string_view WithoutLineBreak(std::string_view line);

}  // namespace lyric
