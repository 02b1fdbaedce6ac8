// Records that the text processor draws from: the colour of its text operations and the lyric
// display record (the two lyric lines of the current moment, filled by the media player's lyric
// model and passed through the core unchanged).
//
// Text is UTF-8. Where the lyric model limits a text to 255 characters, the limit counts UTF-16
// units and the text is cut on a character boundary; a UTF-16 unit never needs more than three
// UTF-8 bytes, so a buffer of 255 * 3 bytes plus the terminator holds any such text.
#pragma once

#include <cstddef>
#include <cstdint>

// Four bytes in the order alpha, red, green, blue. The text operations take a pointer to one; the
// drawing colour is (alpha << 24) | (red << 16) | (green << 8) | blue.
struct TextColor {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

inline constexpr uint32_t TextColorToArgb(const TextColor& c) {
  return (uint32_t{c.alpha} << 24) | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | uint32_t{c.blue};
}

// Line flags of the lyric display record.
enum : uint32_t {
  LRC_LINE_PRESENT = 0x01,   // the line holds text
  LRC_LINE_SINGING = 0x02,   // line A is being sung: karaoke wipe up to the current word
  LRC_LINE_SUNG = 0x04,      // line B has been sung: drawn entirely in past colours
  LRC_LINE_NEXT = 0x08,      // the line comes next
  LRC_LINE_UPPER = 0x10,     // the line sits in the upper slot (left-aligned)
  LRC_LINE_LOWER = 0x20,     // the line sits in the lower slot (right-aligned)
  LRC_LINE_CENTRED = 0x40,   // line A is centred in the lower row
};

// Most UTF-16 units a lyric text may hold, and the UTF-8 buffer that holds them with the
// terminator (rounded up to keep the following fields aligned).
inline constexpr size_t kLyricTextMaxUnits = 255;
inline constexpr size_t kLyricTextBytes = 768;
static_assert(kLyricTextBytes >= kLyricTextMaxUnits * 3 + 1);

// The lyric state of one moment. Flags 0 mean the line is empty. Texts are zero-terminated UTF-8.
// In-process only: filled by the player (GetLyricState) and read by the text processor (DrawLrc).
struct LyricDisplayRecord {
  uint32_t dots;                       // count-down dots to draw before line A starts; 0 = none
  uint32_t flagsA;                     // LRC_LINE_* of line A (the current sentence)
  char textA[kLyricTextBytes];         // line A
  char sungBefore[kLyricTextBytes];    // the part of line A sung before the current word
  char sungThrough[kLyricTextBytes];   // the part of line A sung up to and including the current word
  float progress;                      // progress through the current word, 0 .. 1
  uint32_t flagsB;                     // LRC_LINE_* of line B (the other line)
  char textB[kLyricTextBytes];         // line B
};
