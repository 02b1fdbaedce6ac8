/*
 * Turns frames copied from the channel into outputs: one PNG file per frame, or frames of a
 * YUV4MPEG2 stream. FrameRowTopDown hides each frame's stored row order, so every converter reads
 * row 0 as the top. CY4mWriter takes its size from the first frame it gets and reuses one plane
 * buffer for every later frame. BgrToYuv converts each pixel, and Write averages its chroma into
 * the planes.
 */
#include "outside/vcamview/FrameOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/imagecore/PngFile.h"
#include "platform/base/paths.h"

namespace {

// Rounds to the nearest integer before clamping, so 255.4 gives 255 and -0.3 gives 0.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

YuvPixel BgrToYuv(uint8_t blue, uint8_t green, uint8_t red) {
  const double r = red, g = green, b = blue;
  return {Clamp(0.299 * r + 0.587 * g + 0.114 * b), Clamp(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b),
          Clamp(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

const uint8_t* FrameRowTopDown(const VCamFrame& frame, int r) {
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  // A negative height means the rows are stored top-down, so row r is stored row r. Otherwise
  // storage is bottom-up: with 4 rows, r = 0 reads stored row 3.
  const int stored = frame.height < 0 ? r : rows - 1 - r;
  return frame.pixels.data() + static_cast<std::size_t>(stored) * frame.stride;
}

bool CY4mWriter::Write(const VCamFrame& frame) {
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  // A zero m_width means no header has gone out yet, so the first frame sets the stream's size.
  if (m_width == 0) {
    m_width = frame.width;
    m_rows = rows;
    std::fprintf(m_out, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 %s XCOLORRANGE=FULL\n", m_width, m_rows, m_fps,
                 m_chroma == Y4mChroma::C444 ? "C444" : "C420jpeg");
  } else if (frame.width != m_width || rows != m_rows) {
    return false;
  }
  const std::size_t luma = static_cast<std::size_t>(m_width) * m_rows;
  const int cw = m_chroma == Y4mChroma::C444 ? m_width : (m_width + 1) / 2;
  const int ch = m_chroma == Y4mChroma::C444 ? m_rows : (m_rows + 1) / 2;
  const std::size_t chroma = static_cast<std::size_t>(cw) * ch;
  // Y, Cb and Cr planes sit back to back in one buffer, which is written out whole as the frame's
  // payload.
  m_planes.assign(luma + 2 * chroma, 0);
  uint8_t* y_plane = m_planes.data();
  uint8_t* cb_plane = y_plane + luma;
  uint8_t* cr_plane = cb_plane + chroma;
  std::vector<uint32_t> cb_sum(chroma, 0), cr_sum(chroma, 0), count(chroma, 0);
  for (int r = 0; r < m_rows; ++r) {
    const uint8_t* row = FrameRowTopDown(frame, r);
    for (int c = 0; c < m_width; ++c) {
      YuvPixel p = BgrToYuv(row[3 * c], row[3 * c + 1], row[3 * c + 2]);
      y_plane[static_cast<std::size_t>(r) * m_width + c] = p.y;
      const std::size_t k = m_chroma == Y4mChroma::C444 ? static_cast<std::size_t>(r) * cw + c
                                                         : static_cast<std::size_t>(r / 2) * cw + c / 2;
      cb_sum[k] += p.cb;
      cr_sum[k] += p.cr;
      ++count[k];
    }
  }
  for (std::size_t k = 0; k < chroma; ++k) {
    // This is a rounded mean: Cb values summing to 403 over 4 pixels give (403 + 2) / 4 = 101.
    // Every cell receives at least one pixel, so count is never zero.
    cb_plane[k] = static_cast<uint8_t>((cb_sum[k] + count[k] / 2) / count[k]);
    cr_plane[k] = static_cast<uint8_t>((cr_sum[k] + count[k] / 2) / count[k]);
  }
  std::fputs("FRAME\n", m_out);
  std::fwrite(m_planes.data(), 1, m_planes.size(), m_out);
  // Flushes so that a reader on a pipe gets each frame as soon as it is written.
  std::fflush(m_out);
  return true;
}

bool WriteFramePng(const VCamFrame& frame, const std::string& folder, std::string* written_path) {
  const int rows = frame.height < 0 ? -frame.height : frame.height;
  const size_t row_bytes = static_cast<size_t>(frame.width) * 3;
  std::vector<uint8_t> upright(row_bytes * static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) std::memcpy(upright.data() + r * row_bytes, FrameRowTopDown(frame, r), row_bytes);
  std::string encoded;
  if (!pictoria::EncodePng(upright.data(), frame.width, rows, row_bytes, &encoded)) return false;
  char name[64];
  // Sequence 42 gives frame-00000042.png, and 64 bytes hold the longest 64-bit number.
  std::snprintf(name, sizeof name, "frame-%08llu.png", static_cast<unsigned long long>(frame.sequence));
  const std::string path = folder + "/" + name;
  // Readers of the folder never see a half-written frame.
  if (!platform::WriteFileAtomic(path, encoded)) return false;
  if (written_path) *written_path = path;
  return true;
}
