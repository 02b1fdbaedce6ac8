#include "filters/sinkwell/FrameConvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace platform;

namespace sinkwell {

namespace {

constexpr int kMaxSide = 16384;

constexpr int32_t kLuma = 76309;
constexpr int32_t kCrToR = 104597;
constexpr int32_t kCrToG = 53279;
constexpr int32_t kCbToG = 25675;
constexpr int32_t kCbToB = 132201;
constexpr int32_t kHalf = 1 << 15;

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> 16, 0, 255)); }

// The conversion is done with arithmetic rather than lookup tables: plain multiplies let the
// compiler process many pixels per instruction, which a table lookup per sample prevents. The
// results are exactly those of the fixed-point formula.
//
// One row of a packed kind: `y0`, `u`, `y1`, `v` are the byte offsets inside each 4-byte group.
template <int kY0, int kU, int kY1, int kV>
void PackedRow(const uint8_t* __restrict src, uint8_t* __restrict dst, int width) {
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    const uint8_t* s = src + 4 * i;
    uint8_t* d = dst + 6 * i;
    const int32_t l0 = kLuma * (s[kY0] - 16) + kHalf;
    const int32_t l1 = kLuma * (s[kY1] - 16) + kHalf;
    const int32_t cb = s[kU] - 128, cr = s[kV] - 128;
    const int32_t b = kCbToB * cb;
    const int32_t g = -kCrToG * cr - kCbToG * cb;
    const int32_t r = kCrToR * cr;
    d[0] = Clamp(l0 + b);
    d[1] = Clamp(l0 + g);
    d[2] = Clamp(l0 + r);
    d[3] = Clamp(l1 + b);
    d[4] = Clamp(l1 + g);
    d[5] = Clamp(l1 + r);
  }
  if (width & 1) {  // the last group's second pixel lies outside the picture
    const uint8_t* s = src + 4 * pairs;
    YuvToBgr(s[kY0], s[kU], s[kV], dst + 6 * pairs);
  }
}

// One row of a planar kind: luma row, and the chroma rows that cover it.
void PlanarRow(const uint8_t* __restrict luma, const uint8_t* __restrict cb_row, const uint8_t* __restrict cr_row,
               uint8_t* __restrict dst, int width) {
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    uint8_t* d = dst + 6 * i;
    const int32_t l0 = kLuma * (luma[2 * i] - 16) + kHalf;
    const int32_t l1 = kLuma * (luma[2 * i + 1] - 16) + kHalf;
    const int32_t cb = cb_row[i] - 128, cr = cr_row[i] - 128;
    const int32_t b = kCbToB * cb;
    const int32_t g = -kCrToG * cr - kCbToG * cb;
    const int32_t r = kCrToR * cr;
    d[0] = Clamp(l0 + b);
    d[1] = Clamp(l0 + g);
    d[2] = Clamp(l0 + r);
    d[3] = Clamp(l1 + b);
    d[4] = Clamp(l1 + g);
    d[5] = Clamp(l1 + r);
  }
  if (width & 1) YuvToBgr(luma[2 * pairs], cb_row[pairs], cr_row[pairs], dst + 6 * pairs);
}

// Row `row` of the picture (0 = top) lands here in the destination.
uint8_t* DestRow(const FrameLayout& layout, uint8_t* dst, int64_t dst_stride, int row) {
  const int rows = layout.AbsHeight();
  const int index = layout.height < 0 ? row : rows - 1 - row;
  return dst + static_cast<int64_t>(index) * dst_stride;
}

void ConvertPacked(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  for (int row = 0; row < rows; ++row) {
    const uint8_t* s = src + row * layout.src_stride;
    uint8_t* d = DestRow(layout, dst, dst_stride, row);
    if (layout.kind == kKindYuy2)
      PackedRow<0, 1, 2, 3>(s, d, layout.width);
    else
      PackedRow<1, 0, 3, 2>(s, d, layout.width);
  }
}

void ConvertPlanar(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  const uint8_t* first_chroma = src + layout.src_stride * layout.src_rows;
  const uint8_t* second_chroma = first_chroma + layout.chroma_stride * layout.chroma_rows;
  const uint8_t* cb_plane = layout.kind == kKindI420 ? first_chroma : second_chroma;
  const uint8_t* cr_plane = layout.kind == kKindI420 ? second_chroma : first_chroma;
  for (int row = 0; row < rows; ++row) {
    const int64_t c = (row / 2) * layout.chroma_stride;
    PlanarRow(src + row * layout.src_stride, cb_plane + c, cr_plane + c, DestRow(layout, dst, dst_stride, row),
              layout.width);
  }
}

void CopyRgb(const FrameLayout& layout, const uint8_t* src, int64_t length, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  const int64_t row_bytes = static_cast<int64_t>(layout.width) * 3;
  // The sample's rows in their own order; the picture keeps that order (its height says which).
  // Only rows the sample holds completely are copied.
  const int64_t whole_rows =
      length < row_bytes ? 0 : std::min<int64_t>(rows, (length - row_bytes) / layout.src_stride + 1);
  if (layout.src_stride == dst_stride) {
    std::memcpy(dst, src, static_cast<size_t>(std::min<int64_t>(length, dst_stride * rows)));
    return;
  }
  for (int64_t i = 0; i < whole_rows; ++i)
    std::memcpy(dst + i * dst_stride, src + i * layout.src_stride, static_cast<size_t>(row_bytes));
}

}  // namespace

void YuvToBgr(int y, int cb, int cr, uint8_t out[3]) {
  const int32_t l = kLuma * (y - 16) + kHalf;
  out[0] = Clamp(l + kCbToB * (cb - 128));
  out[1] = Clamp(l - kCrToG * (cr - 128) - kCbToG * (cb - 128));
  out[2] = Clamp(l + kCrToR * (cr - 128));
}

int KindOfSubtype(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return kKindRgb24;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YUYV) return kKindYuy2;
  if (subtype == MEDIASUBTYPE_UYVY) return kKindUyvy;
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return kKindI420;
  if (subtype == MEDIASUBTYPE_YV12) return kKindYv12;
  return 0;
}

int64_t FrameLayout::FrameBytes() const {
  switch (kind) {
    case kKindI420:
    case kKindYv12:
      return src_stride * src_rows + 2 * chroma_stride * chroma_rows;
    case kKindYuy2:
    case kKindUyvy:
      return src_stride * (src_rows - 1) + static_cast<int64_t>((width + 1) / 2) * 4;
    default:
      return src_stride * (src_rows - 1) + static_cast<int64_t>(width) * 3;
  }
}

bool LayoutOf(const AM_MEDIA_TYPE& mt, FrameLayout* layout) {
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(mt);
  if (!bih || mt.majortype != MEDIATYPE_Video) return false;
  const bool info2 = mt.formattype == FORMAT_VideoInfo2;
  const RECT& target = info2 ? reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->rcTarget
                             : reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->rcTarget;
  FrameLayout l;
  l.kind = KindOfSubtype(mt.subtype);
  if (l.kind == 0) l.kind = kKindRgb24;
  const int64_t header_width = bih->biWidth;
  const int64_t header_rows = std::llabs(static_cast<int64_t>(bih->biHeight));
  int64_t width = header_width, rows = header_rows;
  if (target.right > 0 && target.bottom > 0) {
    width = static_cast<int64_t>(target.right) - target.left;
    rows = static_cast<int64_t>(target.bottom) - target.top;
  }
  if (width <= 0 || rows <= 0 || width > kMaxSide || rows > kMaxSide || header_width > kMaxSide ||
      header_rows > kMaxSide)
    return false;
  // The picture cannot be larger than the buffer the header describes.
  width = std::min(width, header_width);
  rows = std::min(rows, header_rows);
  if (width <= 0 || rows <= 0) return false;
  l.width = static_cast<int>(width);
  l.src_rows = header_rows;
  switch (l.kind) {
    case kKindYuy2:
    case kKindUyvy:
      l.src_stride = DibWidthBytes(static_cast<LONG>(header_width), 16);
      l.height = -static_cast<int>(rows);
      break;
    case kKindI420:
    case kKindYv12:
      l.src_stride = header_width;
      l.chroma_stride = (header_width + 1) / 2;
      l.chroma_rows = (header_rows + 1) / 2;
      l.height = static_cast<int>(rows);
      break;
    default:
      l.src_stride = DibWidthBytes(static_cast<LONG>(header_width), 24);
      // The sign says the row order of the source; an extended header is always top-down.
      l.src_bottom_up = !info2 && bih->biHeight > 0;
      l.height = l.src_bottom_up ? static_cast<int>(rows) : -static_cast<int>(rows);
      break;
  }
  *layout = l;
  return true;
}

bool ConvertFrame(const FrameLayout& layout, const uint8_t* src, int64_t length, uint8_t* dst, int64_t dst_stride) {
  if (!src || !dst || layout.width <= 0 || layout.height == 0 || length <= 0) return false;
  if (layout.kind == kKindRgb24) {
    CopyRgb(layout, src, length, dst, dst_stride);
    return true;
  }
  if (length < layout.FrameBytes()) return false;
  if (layout.kind == kKindYuy2 || layout.kind == kKindUyvy)
    ConvertPacked(layout, src, dst, dst_stride);
  else
    ConvertPlanar(layout, src, dst, dst_stride);
  return true;
}

}  // namespace sinkwell
