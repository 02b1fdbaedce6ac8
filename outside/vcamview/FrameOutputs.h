// What vcamview does with the frames it reads: PNG files, a YUV4MPEG2 stream that ffmpeg and
// ffplay read ("-f yuv4mpegpipe"), or a v4l2loopback device (V4l2Writer.h).
//
// Colour conversion for the stream: full-range BT.601 (JPEG) from the 8-bit blue-green-red
// pixels, as the header says (XCOLORRANGE=FULL):
//   Y  =       0.299    R + 0.587    G + 0.114    B
//   Cb = 128 - 0.168736 R - 0.331264 G + 0.5      B
//   Cr = 128 + 0.5      R - 0.418688 G - 0.081312 B
// rounded to the nearest integer and clamped to 0..255. With chroma "420jpeg" each Cb/Cr sample
// is the mean of a 2x2 block (the last column or row counts alone when the size is odd).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "outside/vcamview/VCamReader.h"

enum class Y4mChroma { C444, C420jpeg };

struct YuvPixel {
  uint8_t y, cb, cr;
};
YuvPixel BgrToYuv(uint8_t blue, uint8_t green, uint8_t red);

// Row `r` from the top of a frame, whichever order the block stored its rows in.
const uint8_t* FrameRowTopDown(const VCamFrame& frame, int r);

// Writes the stream header once (with the first frame's size) and then one FRAME per frame.
// Frames of another size than the first cannot go into the same stream and are skipped (false).
class CY4mWriter {
 public:
  CY4mWriter(FILE* out, Y4mChroma chroma, int fps = 15) : m_out(out), m_chroma(chroma), m_fps(fps) {}
  bool Write(const VCamFrame& frame);

 private:
  FILE* m_out;
  Y4mChroma m_chroma;
  int m_fps;
  int m_width = 0;
  int m_rows = 0;
  std::vector<uint8_t> m_planes;
};

// Writes the frame as "<folder>/frame-<sequence, 8 digits>.png"; false when encoding fails.
bool WriteFramePng(const VCamFrame& frame, const std::string& folder, std::string* written_path);
