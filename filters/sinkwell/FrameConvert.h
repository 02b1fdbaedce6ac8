// The frame sink's pixel work: what a video media type says about the frames that will arrive,
// and the conversion of one frame into a 24-bit BGR picture (CMyBmpData rows).
//
// YUV is BT.601 limited range, in 16.16 fixed point with rounding:
//   Y' = 76309 (Y - 16)
//   R = (Y' + 104597 (Cr - 128) + 2^15) >> 16
//   G = (Y' - 53279 (Cr - 128) - 25675 (Cb - 128) + 2^15) >> 16
//   B = (Y' + 132201 (Cb - 128) + 2^15) >> 16
// each clamped to 0..255, so Y 16 is black (0) and Y 235 white (255).
//
// Thread: every function here is pure; callers serialise use of the buffers they pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/graph/mediatype.h"

namespace sinkwell {

// The five kinds of input, as the bits of the accepted-formats set.
enum ConversionKind : int {
  kKindRgb24 = 1,  // RGB24 (bytes B, G, R)
  kKindYuy2 = 2,   // YUY2 / YUYV: bytes Y0 U Y1 V
  kKindUyvy = 4,   // UYVY: bytes U Y0 V Y1
  kKindI420 = 8,   // I420 / IYUV: planes Y, Cb, Cr (4:2:0)
  kKindYv12 = 16,  // YV12: planes Y, Cr, Cb (4:2:0)
};
inline constexpr int kAllKinds = 31;

// The kind bit a subtype belongs to, or 0 for a subtype the sink cannot take.
int KindOfSubtype(const platform::GUID& subtype);

// How the frames of one media type are laid out and what picture they make.
struct FrameLayout {
  int kind = kKindRgb24;
  int width = 0;           // pixels of the picture
  int height = 0;          // signed height of the picture record (negative: rows top-down)
  int64_t src_stride = 0;  // bytes per source row (luma plane for planar kinds)
  int64_t src_rows = 0;    // rows of the source (luma rows for planar kinds)
  int64_t chroma_stride = 0;  // planar kinds: bytes per row of each chroma plane
  int64_t chroma_rows = 0;    // planar kinds: rows of each chroma plane
  bool src_bottom_up = false;  // RGB24 only: source rows stored bottom-up

  int AbsHeight() const { return height < 0 ? -height : height; }
  // Bytes a sample must hold for a whole picture.
  int64_t FrameBytes() const;
};

// Reads a video media type (FORMAT_VideoInfo or FORMAT_VideoInfo2). False for any other type,
// a format block too short for its header, or a size that is empty or too large (more than
// 16384 pixels either way).
bool LayoutOf(const platform::AM_MEDIA_TYPE& mt, FrameLayout* layout);

// Converts one sample of `length` bytes into `dst` (rows of `dst_stride` bytes, |height| rows,
// in the row order that layout.height gives). False, leaving dst untouched, when the sample is
// shorter than a whole picture (FrameBytes); an RGB24 sample copies the whole rows it holds.
bool ConvertFrame(const FrameLayout& layout, const uint8_t* src, int64_t length, uint8_t* dst, int64_t dst_stride);

// One pixel of the conversion above: out[0] blue, out[1] green, out[2] red.
void YuvToBgr(int y, int cb, int cr, uint8_t out[3]);

}  // namespace sinkwell
