// Fixtures of the text processor tests: flat canvases, pixel access by display row, colour
// classes, a capture of the log, and PNG copies of rendered frames for people to look at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Common/MyBmpData.h"
#include "engine/interfaces/TextRecords.h"

namespace text_test {

struct Bgr {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

using Bmp = std::unique_ptr<CMyBmpData>;

// A canvas of width x height (negative = top-down) filled with one colour.
Bmp Flat(int width, int height, Bgr colour);
// Pixel at column x of display row y (row 0 is the top whatever the memory order).
Bgr At(const CMyBmpData& bmp, int x, int y);
// True when every pixel of display rows [top, bottom) equals `colour`.
bool RowsAre(const CMyBmpData& bmp, int top, int bottom, Bgr colour);
// Leftmost column of display rows [top, bottom) whose pixel differs from `background`; -1 if none.
int LeftmostInk(const CMyBmpData& bmp, int top, int bottom, Bgr background);
// Byte equality of the pixels (not the row padding) of two records of one size.
bool SamePixels(const CMyBmpData& a, const CMyBmpData& b);

inline TextColor Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return TextColor{a, r, g, b}; }

// Writes `bmp` as <artefact folder>/<name>.png (the build folder's artifacts/text) and returns
// the path; empty when it could not be written.
std::string SaveArtifact(const CMyBmpData& bmp, const std::string& name);

// Copies the log writer's debugger output into a temporary file while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string Text();

 private:
  FILE* m_file;
};

// A lyric display record with the given lines.
LyricDisplayRecord Record(uint32_t flagsA, const char* textA, uint32_t flagsB = 0, const char* textB = "",
                          const char* sungBefore = "", const char* sungThrough = "", float progress = 0,
                          uint32_t dots = 0);

}  // namespace text_test
