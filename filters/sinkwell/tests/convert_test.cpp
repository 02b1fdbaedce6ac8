// The frame sink's pixel conversion against a reference written independently here: each output
// pixel looks up its own Y, Cb and Cr by position and applies the BT.601 formula in floating
// point, rounded to nearest.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Common/MyBmpData.h"
#include "filters/sinkwell/FrameConvert.h"
#include "filters/sinkwell/tests/reference.h"

using namespace platform;
using namespace sinkwell;
using namespace sinkwell_test;

namespace {

// Checks all 256 × 256 × 256 = 16,777,216 (Y, Cb, Cr) triples against RefPixel. Mismatches are
// counted instead of asserted, so one run reports the total while the log stays short.
TEST(SinkwellConvert, EveryYuvTripleMatchesTheFormulaRoundedToNearest) {
  uint8_t got[3];
  int mismatches = 0;
  for (int y = 0; y < 256; ++y)
    for (int cb = 0; cb < 256; ++cb)
      for (int cr = 0; cr < 256; ++cr) {
        // YuvToBgr writes blue, green, red into got, which is the same channel order RefPixel
        // returns, so the three bytes compare index by index.
        YuvToBgr(y, cb, cr, got);
        auto want = RefPixel(y, cb, cr);
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
          // The pre-increment with < 5 prints a message only for the first four mismatches; later
          // ones are only counted.
          if (++mismatches < 5) ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr;
        }
      }
  EXPECT_EQ(mismatches, 0);
}

// The frame conversion works many pixels at a time where the processor allows; one frame holding
// every (Y, Cb, Cr) triple must give the formula's value for each of them.
TEST(SinkwellConvert, EveryYuvTripleInAFrameMatchesThePixelFormula) {
  // 4096 × 4096 YUY2 is 4096 × 4096 × 2 = 33,554,432 bytes, or 8,388,608 four-byte groups of two
  // pixels. That is 2^23: 65,536 (Cb, Cr) pairs for each of 128 luma pairs, so every triple occurs
  // exactly once. A row is 8192 bytes, already a multiple of 4, so source rows carry no padding.
  constexpr int kWidth = 4096, kRows = 4096;  // 2048 pairs a row: 256 x 256 chroma x 128 luma pairs
  FrameLayout layout;
  // YUY2 comes out top-down, so layout.height is negative here, and the record below then stores
  // rows in source order.
  ASSERT_TRUE(LayoutOf(MakeVideoInfoType(MEDIASUBTYPE_YUY2, kWidth, kRows, 16, MakeFourcc('Y', 'U', 'Y', '2'), 0),
                       &layout));
  std::vector<uint8_t> src(static_cast<size_t>(kWidth) * kRows * 2);
  // Each group is laid out Y0, Cb, Y1, Cr. The low 16 bits of k give Cb (k) and Cr (k >> 8), and j
  // = k >> 16 runs 0..127, so its two lumas 2j and 2j + 1 cover 0..255. For example, k = 0x7F0102
  // gives Y 254 and 255, Cb 2, Cr 1.
  for (size_t k = 0; k < src.size() / 4; ++k) {
    const uint8_t j = static_cast<uint8_t>(k >> 16);
    src[4 * k] = static_cast<uint8_t>(2 * j);
    src[4 * k + 1] = static_cast<uint8_t>(k);
    src[4 * k + 2] = static_cast<uint8_t>(2 * j + 1);
    src[4 * k + 3] = static_cast<uint8_t>(k >> 8);
  }
  CMyBmpData record;
  ASSERT_NE(record.Alloc(layout.width, layout.height), nullptr);
  ASSERT_TRUE(ConvertFrame(layout, src.data(), static_cast<int64_t>(src.size()), record.Bits(), record.Stride()));
  int mismatches = 0;
  for (size_t k = 0; k < src.size() / 4; ++k) {
    // Each 4-byte source group becomes two 3-byte BGR pixels, hence k * 6. This holds only because
    // the record is top-down and has no row padding.
    const uint8_t* out = record.Bits() + k * 6;  // rows are 4096 * 3 bytes: no padding
    for (int half = 0; half < 2; ++half) {
      uint8_t want[3];
      // The frame path is compared with the single-pixel YuvToBgr rather than RefPixel. The first
      // test already ties YuvToBgr to the formula, so a mismatch here points at the frame
      // conversion itself.
      YuvToBgr(src[4 * k + 2 * half], src[4 * k + 1], src[4 * k + 3], want);
      // The && short-circuits, so mismatches is incremented only when the pixel differs.
      if (std::memcmp(out + 3 * half, want, 3) != 0 && ++mismatches < 5)
        ADD_FAILURE() << "Y " << int(src[4 * k + 2 * half]) << " Cb " << int(src[4 * k + 1]) << " Cr "
                      << int(src[4 * k + 3]);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// With Cb = Cr = 128 the chroma terms vanish, so all three channels equal 76309/65536 × (Y − 16),
// rounded and clamped. For Y = 235 that is 16,711,671 / 65,536 ≈ 254.9999, which rounds to 255 but
// truncates to 254. For Y = 126 it is ≈ 128.08 → 128. For Y = 0 it is ≈ −18.6 → 0, and for Y = 255
// it is ≈ 278.3 → 255.
TEST(SinkwellConvert, LimitedRangeEndsGiveBlackAndWhite) {
  struct Case {
    int y, cb, cr;
    uint8_t b, g, r;
  } cases[] = {
      {16, 128, 128, 0, 0, 0},        // black stays black
      {235, 128, 128, 255, 255, 255}, // white reaches 255 (truncating gave 254)
      {126, 128, 128, 128, 128, 128}, // middle grey
      {0, 128, 128, 0, 0, 0},         // below black clamps
      {255, 128, 128, 255, 255, 255}, // above white clamps
  };
  for (const Case& c : cases) {
    uint8_t got[3];
    YuvToBgr(c.y, c.cb, c.cr, got);
    // Each channel is checked on its own, so a failure shows which of blue, green or red is off.
    EXPECT_EQ(got[0], c.b) << "Y " << c.y;
    EXPECT_EQ(got[1], c.g) << "Y " << c.y;
    EXPECT_EQ(got[2], c.r) << "Y " << c.y;
  }
}

// Builds a VIDEOINFOHEADER type with frame time 333333 and then overwrites its target rectangle.
// The default empty rectangle makes the layout use the header's own size.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD fourcc, RECT target = {}) {
  CMediaType mt = MakeVideoInfoType(subtype, width, height, bits, fourcc, 333333);
  reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->rcTarget = target;
  return mt;
}

// Maps a kind to its subtype, bit depth and fourcc. Any other value, kKindRgb24 included, gives
// 24-bit BI_RGB.
CMediaType TypeOfKind(int kind, int width, int height, RECT target = {}) {
  switch (kind) {
    case kKindYuy2:
      return VideoType(MEDIASUBTYPE_YUY2, width, height, 16, MakeFourcc('Y', 'U', 'Y', '2'), target);
    case kKindUyvy:
      return VideoType(MEDIASUBTYPE_UYVY, width, height, 16, MakeFourcc('U', 'Y', 'V', 'Y'), target);
    case kKindI420:
      return VideoType(MEDIASUBTYPE_I420, width, height, 12, MakeFourcc('I', '4', '2', '0'), target);
    case kKindYv12:
      return VideoType(MEDIASUBTYPE_YV12, width, height, 12, MakeFourcc('Y', 'V', '1', '2'), target);
    default:
      return VideoType(MEDIASUBTYPE_RGB24, width, height, 24, BI_RGB, target);
  }
}


// One frame shape per case. The buffer size sets the source strides, and the picture size sets
// what is compared.
struct FrameCase {
  const char* name;
  int kind;
  int buffer_width, buffer_rows;  // the header's size
  int width, rows;                // the picture (target rectangle), 0 = the header's
};

class SinkwellFrames : public ::testing::TestWithParam<FrameCase> {};

// The record is pre-filled with 0xCD so that both wrong pixels and bytes written into row padding
// show up.
TEST_P(SinkwellFrames, EachPixelComesFromItsOwnSamplesAndRowsKeepBothStrides) {
  const FrameCase& c = GetParam();
  // A zero width means no target rectangle at all; otherwise the target is the picture rectangle
  // starting at the origin.
  const int width = c.width ? c.width : c.buffer_width, rows = c.rows ? c.rows : c.buffer_rows;
  RECT target = c.width ? RECT{0, 0, width, rows} : RECT{};
  CMediaType mt = TypeOfKind(c.kind, c.buffer_width, c.buffer_rows, target);
  FrameLayout layout;
  ASSERT_TRUE(LayoutOf(mt, &layout));
  ASSERT_EQ(layout.kind, c.kind);
  ASSERT_EQ(layout.width, width);
  ASSERT_EQ(layout.AbsHeight(), rows);
  // The noise covers the whole buffer as the header sizes it, and the seed 7 + kind gives each
  // kind different bytes. The following assert makes sure the conversion is never given a sample
  // shorter than the layout needs.
  const std::vector<uint8_t> src = Noise(GetBitmapSize(*VideoBitmapHeader(mt)), 7u + c.kind);
  ASSERT_GE(static_cast<int64_t>(src.size()), layout.FrameBytes());

  CMyBmpData record;
  ASSERT_NE(record.Alloc(layout.width, layout.height), nullptr);
  std::memset(record.Bits(), 0xCD, record.ImageSize());
  ASSERT_TRUE(ConvertFrame(layout, src.data(), static_cast<int64_t>(src.size()), record.Bits(), record.Stride()));

  // Expected reads the source with the buffer's strides. For a packed width of 5, a row is ((5 ×
  // 16 + 31) / 32) × 4 = 12 bytes, not 10, and each chroma plane is (5 + 1) / 2 = 3 samples wide.
  const std::vector<uint8_t> want = Expected(c.kind, c.buffer_width, c.buffer_rows, width, rows, src);
  // Packed kinds are stored top-down, planar kinds bottom-up; either way the picture is upright.
  EXPECT_EQ(record.IsTopDown(), c.kind == kKindYuy2 || c.kind == kKindUyvy);
  int bad = 0;
  for (int y = 0; y < rows; ++y) {
    // In a bottom-up record, picture row y sits at stored row rows − 1 − y.
    const int stored = record.IsTopDown() ? y : rows - 1 - y;
    const uint8_t* row = record.Bits() + static_cast<size_t>(stored) * record.Stride();
    if (std::memcmp(row, &want[static_cast<size_t>(y) * width * 3], static_cast<size_t>(width) * 3) != 0 &&
        ++bad < 4)
      ADD_FAILURE() << c.name << ": picture row " << y << " differs";
    // The row's padding is not written: rows start at the record's stride, not at width * 3.
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < record.Stride(); ++pad)
      if (row[pad] != 0xCD && ++bad < 4) ADD_FAILURE() << c.name << ": padding of row " << y << " written";
  }
  // bad counts both differing rows and written padding bytes.
  EXPECT_EQ(bad, 0) << c.name;
}

// A width of 854 gives 2562-byte picture rows, which the record pads to 2564. Odd widths and row
// counts leave half-used chroma pairs. The target cases read 854 pixels out of 864-wide source
// rows.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SinkwellFrames,
    ::testing::Values(FrameCase{"yuy2_854", kKindYuy2, 854, 4, 0, 0}, FrameCase{"uyvy_854", kKindUyvy, 854, 3, 0, 0},
                      FrameCase{"yuy2_odd", kKindYuy2, 5, 3, 0, 0}, FrameCase{"uyvy_odd", kKindUyvy, 7, 2, 0, 0},
                      FrameCase{"i420_854", kKindI420, 854, 4, 0, 0}, FrameCase{"yv12_854", kKindYv12, 854, 6, 0, 0},
                      FrameCase{"i420_odd", kKindI420, 5, 3, 0, 0}, FrameCase{"yv12_odd", kKindYv12, 7, 5, 0, 0},
                      // A picture narrower than the buffer: the source rows keep the buffer's stride.
                      FrameCase{"yuy2_target", kKindYuy2, 864, 4, 854, 4},
                      FrameCase{"i420_target", kKindI420, 864, 6, 854, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A YUV sample one byte short of FrameBytes must be refused without writing anything. The same
// call at full length must then succeed, which shows the refusal came from the length alone.
TEST(SinkwellConvert, ASampleShorterThanAPictureLeavesTheRecordAlone) {
  for (int kind : {kKindYuy2, kKindUyvy, kKindI420, kKindYv12}) {
    FrameLayout layout;
    ASSERT_TRUE(LayoutOf(TypeOfKind(kind, 854, 4), &layout));
    std::vector<uint8_t> src = Noise(static_cast<size_t>(layout.FrameBytes()), 3);
    CMyBmpData record;
    record.Alloc(layout.width, layout.height);
    std::memset(record.Bits(), 0xCD, record.ImageSize());
    EXPECT_FALSE(ConvertFrame(layout, src.data(), layout.FrameBytes() - 1, record.Bits(), record.Stride()))
        << "kind " << kind;
    bool untouched = true;
    for (uint32_t i = 0; i < record.ImageSize(); ++i) untouched = untouched && record.Bits()[i] == 0xCD;
    EXPECT_TRUE(untouched) << "kind " << kind;
    EXPECT_TRUE(ConvertFrame(layout, src.data(), layout.FrameBytes(), record.Bits(), record.Stride()));
  }
}

// 6 pixels × 3 = 18 bytes, rounded up to 20, so a full frame is 80 bytes. The 45 bytes given are
// two whole rows plus 5 bytes of the third. All 45 must arrive and byte 45 must stay 0xCD; unlike
// the YUV kinds, a short RGB sample is not refused.
TEST(SinkwellConvert, ShortRgbSampleCopiesOnlyTheRowsItHolds) {
  FrameLayout layout;
  ASSERT_TRUE(LayoutOf(TypeOfKind(kKindRgb24, 6, 4), &layout));  // stride 20 both sides
  std::vector<uint8_t> src = Noise(80, 9);
  CMyBmpData record;
  record.Alloc(layout.width, layout.height);
  std::memset(record.Bits(), 0xCD, record.ImageSize());
  ASSERT_TRUE(ConvertFrame(layout, src.data(), 45, record.Bits(), record.Stride()));
  EXPECT_EQ(std::memcmp(record.Bits(), src.data(), 45), 0);
  EXPECT_EQ(record.Bits()[45], 0xCD);
}

// The header is 10 × −3 (top-down): 30 bytes a row, padded to 32, and 96 bytes in all. The 5-pixel
// target needs 15 bytes a row, padded to 16 in the record. Each row copies 15 bytes from source
// offset row × 32 to record offset row × 16.
TEST(SinkwellConvert, RgbRowsWiderInTheSampleThanInThePictureAreCutPerRow) {
  FrameLayout layout;
  ASSERT_TRUE(LayoutOf(TypeOfKind(kKindRgb24, 10, -3, RECT{0, 0, 5, 3}), &layout));
  EXPECT_EQ(layout.src_stride, 32);
  std::vector<uint8_t> src = Noise(96, 4);
  CMyBmpData record;
  record.Alloc(layout.width, layout.height);
  ASSERT_EQ(record.Stride(), 16u);
  ASSERT_TRUE(ConvertFrame(layout, src.data(), 96, record.Bits(), record.Stride()));
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(std::memcmp(record.Bits() + row * 16, src.data() + row * 32, 15), 0) << "row " << row;
}

// The expected height's sign is the row order. It is negative (top-down) for the packed YUV kinds
// and positive for I420. RGB24 follows the header's sign, also when a target rectangle sets the
// size.
TEST(SinkwellLayout, SizeAndRowOrderFollowTheTypeAndKind) {
  struct Case {
    const char* name;
    CMediaType mt;
    int width, height;
  };
  CMediaType info2 = VideoType(MEDIASUBTYPE_RGB24, 320, 240, 24, BI_RGB);
  {
    // The same picture described by an extended header.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(info2.pbFormat);
    // Only the frame time and the bitmap header are carried over; every other field, including
    // rcTarget, stays zero.
    VIDEOINFOHEADER2 v2{};
    v2.AvgTimePerFrame = vih->AvgTimePerFrame;
    v2.bmiHeader = vih->bmiHeader;
    info2.SetFormatType(FORMAT_VideoInfo2);
    info2.SetFormat(reinterpret_cast<const BYTE*>(&v2), sizeof(v2));
  }
  Case cases[] = {
      {"yuy2 640x480", TypeOfKind(kKindYuy2, 640, 480), 640, -480},
      {"rgb24 bottom-up", TypeOfKind(kKindRgb24, 640, 480), 640, 480},
      {"rgb24 top-down", TypeOfKind(kKindRgb24, 640, -480), 640, -480},
      {"rgb24 extended header", info2, 320, -240},
      {"i420", TypeOfKind(kKindI420, 1280, 720), 1280, 720},
      {"uyvy target", TypeOfKind(kKindUyvy, 720, 576, RECT{0, 0, 704, 576}), 704, -576},
      // The target's size counts, but never beyond the buffer the header describes.
      {"rgb24 target", TypeOfKind(kKindRgb24, 640, -480, RECT{0, 0, 320, 240}), 320, -240},
      {"rgb24 target keeps the row order", TypeOfKind(kKindRgb24, 640, -480, RECT{0, 0, 640, 480}), 640, -480},
  };
  for (const Case& c : cases) {
    FrameLayout l;
    ASSERT_TRUE(LayoutOf(c.mt, &l)) << c.name;
    EXPECT_EQ(l.width, c.width) << c.name;
    EXPECT_EQ(l.height, c.height) << c.name;
  }
}

// The refused types are: audio, a video type with no format block, and a block cut to 60 bytes,
// which is shorter than a full VIDEOINFOHEADER.
TEST(SinkwellLayout, UnusableTypesAreRefused) {
  CMediaType audio = MakePcmType(44100, 2, 16);
  CMediaType no_block = TypeOfKind(kKindYuy2, 640, 480);
  no_block.ResetFormatBuffer();
  CMediaType short_block = TypeOfKind(kKindYuy2, 640, 480);
  {
    // head keeps the first 60 bytes of the block, and these then become the whole format block.
    std::vector<BYTE> head(short_block.pbFormat, short_block.pbFormat + 60);
    short_block.SetFormat(head.data(), 60);
  }
  const CMediaType* bad[] = {&audio, &no_block, &short_block};
  for (const CMediaType* mt : bad) {
    FrameLayout l;
    EXPECT_FALSE(LayoutOf(*mt, &l));
  }
  struct Size {
    LONG w, h;
  } sizes[] = {{0, 480}, {640, 0}, {-640, 480}, {100000, 2}, {2, 100000}};
  for (const Size& s : sizes) {
    FrameLayout l;
    EXPECT_FALSE(LayoutOf(TypeOfKind(kKindYuy2, s.w, s.h), &l)) << s.w << "x" << s.h;
  }
}

}  // namespace
