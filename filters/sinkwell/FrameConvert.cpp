/*
 * Turns one uncompressed video frame into 24-bit blue-green-red rows. It handles YUY2/YUYV and
 * UYVY (packed, two pixels per 4-byte group) and I420/IYUV and YV12 (planar, chroma halved both
 * ways); RGB24 is copied. LayoutOf reads a media type into a FrameLayout of kind, visible size,
 * source strides and row order, and ConvertFrame checks the sample length against FrameBytes
 * before handing off to CopyRgb, ConvertPacked or ConvertPlanar. Where the CPU allows, each YUV
 * row runs through AVX-512 in 32-pixel steps, then AVX2 in 16-pixel steps, then the scalar pair
 * loop for the rest; every path gives exactly YuvToBgr's fixed-point results.
 */
#include "filters/sinkwell/FrameConvert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace platform;

namespace sinkwell {

namespace {

// Largest width or height LayoutOf accepts, for the target rectangle and the bitmap header alike.
constexpr int kMaxSide = 16384;

// Multipliers scaled by 2^16: every channel is worked out in 16.16 fixed point, and Clamp keeps
// the integer part.
constexpr int32_t kLuma = 76309;
constexpr int32_t kCrToR = 104597;
constexpr int32_t kCrToG = 53279;
constexpr int32_t kCbToG = 25675;
constexpr int32_t kCbToB = 132201;
// Added before the shift so that Clamp's >> 16 rounds to nearest instead of down.
constexpr int32_t kHalf = 1 << 15;

// Takes a 16.16 value to a byte. Example: y = 235 with neutral chroma gives 76309 * 219 + 32768 =
// 16744439, and 16744439 >> 16 = 255; y = 16 gives 32768 >> 16 = 0. Negative results become 0.
inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> 16, 0, 255)); }

// The conversion is done with arithmetic rather than lookup tables: plain multiplies let the
// compiler process many pixels per instruction, which a table lookup per sample prevents. The
// results are exactly those of the fixed-point formula.
//
// One row of a packed kind: `y0`, `u`, `y1`, `v` are the byte offsets inside each 4-byte group.
template <int kY0, int kU, int kY1, int kV>
void PackedRow(const uint8_t* __restrict src, uint8_t* __restrict dst, int width) {
  // Two pixels per 4-byte group share one cb and cr and give 6 output bytes, blue first.
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    const uint8_t* s = src + 4 * i;
    uint8_t* d = dst + 6 * i;
    // kHalf rides with each luma term, so every channel sum below includes it exactly once.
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
    // Only the first luma of the last group is used, but its chroma is read from the whole group,
    // so the source row must hold (width + 1) / 2 full groups, as FrameBytes requires.
    const uint8_t* s = src + 4 * pairs;
    YuvToBgr(s[kY0], s[kU], s[kV], dst + 6 * pairs);
  }
}

// One row of a planar kind: luma row, and the chroma rows that cover it.
void PlanarRow(const uint8_t* __restrict luma, const uint8_t* __restrict cb_row, const uint8_t* __restrict cr_row,
               uint8_t* __restrict dst, int width) {
  // Luma pixels 2i and 2i + 1 share chroma sample i.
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
  // An odd width ends with one pixel that uses chroma sample width / 2.
  if (width & 1) YuvToBgr(luma[2 * pairs], cb_row[pairs], cr_row[pairs], dst + 6 * pairs);
}


#if defined(__x86_64__)
// Sixteen pixels at a time with AVX2, with exactly the results of the formula above. The 16.16
// products are split so that every multiplier fits 16 bits:
//   76309 y = 65536 y + 10773 y       132201 u = 2 * 65536 u + 1129 u
//   104597 v = 2 * 65536 v - 26475 v  53279 v = 65536 v - 12257 v
// so each channel is a whole part (y + 2u, y - v, y + 2v) plus (fraction + 2^15) >> 16, where
// the fraction is a sum of 16-bit products that madd computes exactly in 32 bits.
#define SINKWELL_AVX2 __attribute__((target("avx2")))

// (pairs of 16-bit a, b) . (ka, kb) + 2^15, shifted down 16 bits, for both halves, packed to 16
// bits in the original order.
SINKWELL_AVX2 inline __m256i Fraction(__m256i a, __m256i b, __m256i k) {
  const __m256i half = _mm256_set1_epi32(kHalf);
  // unpacklo and unpackhi interleave a and b word by word inside each 128-bit lane, so madd gives
  // ka * a + kb * b for pixels 0..3 and 4..7 of each lane; with k_b that is 10773 y + 1129 u.
  const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), half), 16);
  const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), half), 16);
  // Signed saturation packs the two halves back into eight words per lane in pixel order; the
  // shifted fractions stay within about a hundred, so nothing saturates.
  return _mm256_packs_epi32(lo, hi);
}

// Green needs three products; u is paired with zero words, so its madd adds only k_u's low word
// times u.
SINKWELL_AVX2 inline __m256i FractionOf3(__m256i y, __m256i u, __m256i v, __m256i k_yv, __m256i k_u) {
  const __m256i half = _mm256_set1_epi32(kHalf);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y, v), k_yv),
                                _mm256_madd_epi16(_mm256_unpacklo_epi16(u, zero), k_u));
  __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y, v), k_yv),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(u, zero), k_u));
  lo = _mm256_srai_epi32(_mm256_add_epi32(lo, half), 16);
  hi = _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16);
  return _mm256_packs_epi32(lo, hi);
}

// y, u, v: sixteen 16-bit samples (pixels 0..7 in the low lane, 8..15 in the high lane), already
// less 16 and 128. Writes 48 bytes of blue, green, red.
SINKWELL_AVX2 inline void Store16(__m256i y, __m256i u, __m256i v, uint8_t* dst) {
  // Each constant holds the y multiplier in the low word and the u or v multiplier in the high
  // word, matching the (y, u) or (y, v) word order Fraction builds.
  const __m256i k_b = _mm256_set1_epi32((1129 << 16) | 10773);
  const __m256i k_r = _mm256_set1_epi32((static_cast<int32_t>(-26475) << 16) | 10773);
  const __m256i k_g = _mm256_set1_epi32((12257 << 16) | 10773);
  // Only the low word matters, since it multiplies u and the high word meets the zero beside it.
  const __m256i k_gu = _mm256_set1_epi32(static_cast<uint16_t>(-25675));
  // Blue = y + 2u + fraction, red = y + 2v + fraction, green = y - v + fraction. These sums stay
  // within a few hundred of zero, so 16-bit arithmetic cannot overflow.
  const __m256i b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)), Fraction(y, u, k_b));
  const __m256i r = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(v, v)), Fraction(y, v, k_r));
  const __m256i g = _mm256_add_epi16(_mm256_sub_epi16(y, v), FractionOf3(y, u, v, k_g, k_gu));
  // Saturating packs clamp to 0..255. Per lane: bg = B0..7 G0..7, rr = R0..7 (twice).
  const __m256i bg = _mm256_packus_epi16(b, g);
  const __m256i rr = _mm256_packus_epi16(r, r);
  // Per lane, 24 bytes: B0 G0 R0 ... B5 G5 R5 B6 | G6 R6 B7 G7 R7.
  const __m256i m_bg1 = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8, -1, 1, 9, -1, 2,
                                         10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m256i m_r1 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1, -1, 1,
                                        -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m256i m_bg2 = _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1, 6, 14,
                                         -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i m_r2 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, -1, 6,
                                        -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  // Each lane's 24 output bytes come as 16 in `first` (blue of pixel 0 through blue of pixel 5)
  // and 8 in `second` (green of pixel 5 through red of pixel 7). Mask entries of -1 give zero
  // bytes, so OR-ing the bg and rr shuffles fills every place exactly once.
  const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(bg, m_bg1), _mm256_shuffle_epi8(rr, m_r1));
  const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(bg, m_bg2), _mm256_shuffle_epi8(rr, m_r2));
  // 48 bytes are written in all, the low lane at dst and the high lane at dst + 24, so nothing
  // beyond these 16 pixels' output is touched.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(first));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_castsi256_si128(second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm256_extracti128_si256(first, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 40), _mm256_extracti128_si256(second, 1));
}

// Packed rows: 16 pixels (32 bytes) at a time; returns how many pixels were done.
template <bool kYFirst>
SINKWELL_AVX2 int PackedRowAvx2(const uint8_t* src, uint8_t* dst, int width) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i sixteen = _mm256_set1_epi16(16), centre = _mm256_set1_epi16(128);
  // From the 16-bit chroma samples C0 C1 C0 C1 ... (first, second of each pair): each one twice.
  const __m256i m_first = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4, 5, 8,
                                           9, 8, 9, 12, 13, 12, 13);
  // m_first copies the first chroma word of each pair into both of its pixels' slots, and m_second
  // copies the second; U comes first in both YUY2 and UYVY.
  const __m256i m_second = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6, 7, 6,
                                            7, 10, 11, 10, 11, 14, 15, 14, 15);
  int x = 0;
  // Only whole 16-pixel steps are taken; the count returned is a multiple of 16, and the caller
  // finishes the row.
  for (; x + 16 <= width; x += 16) {
    // 32 bytes of packed input hold 16 pixels.
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x));
    // lo holds the even-offset bytes and hi the odd-offset bytes, each zero-extended to 16 bits.
    const __m256i lo = _mm256_and_si256(in, low), hi = _mm256_srli_epi16(in, 8);
    // YUY2 keeps luma in the even bytes and UYVY in the odd ones; either way the chroma words run
    // C0 C1 C0 C1 for each lane's four pairs.
    const __m256i luma = kYFirst ? lo : hi, chroma = kYFirst ? hi : lo;
    const __m256i y = _mm256_sub_epi16(luma, sixteen);
    const __m256i u = _mm256_sub_epi16(_mm256_shuffle_epi8(chroma, m_first), centre);
    const __m256i v = _mm256_sub_epi16(_mm256_shuffle_epi8(chroma, m_second), centre);
    // 3 output bytes per pixel.
    Store16(y, u, v, dst + 3 * x);
  }
  return x;
}

SINKWELL_AVX2 int PlanarRowAvx2(const uint8_t* luma, const uint8_t* cb_row, const uint8_t* cr_row, uint8_t* dst,
                                int width) {
  const __m256i sixteen = _mm256_set1_epi16(16), centre = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
    // 8 chroma bytes cover the 16 pixels; unpacking each with itself below gives one copy per
    // pixel.
    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb_row + x / 2));
    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr_row + x / 2));
    // cvtepu8 widens 16 bytes to 16 words, putting pixels 0..7 in the low lane as Store16 expects.
    const __m256i y = _mm256_sub_epi16(_mm256_cvtepu8_epi16(l), sixteen);
    const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cb, cb)), centre);
    const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cr, cr)), centre);
    Store16(y, u, v, dst + 3 * x);
  }
  return x;
}

bool HasAvx2() {
  // Queried on the first call only; the static answer is reused afterwards.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The same with AVX-512 (byte and word instructions), thirty-two pixels at a time: four
// 128-bit lanes of eight pixels each, every step as in the AVX2 code.
#define SINKWELL_AVX512 __attribute__((target("avx512f,avx512bw")))

SINKWELL_AVX512 inline __m512i Fraction512(__m512i a, __m512i b, __m512i k) {
  const __m512i half = _mm512_set1_epi32(kHalf);
  const __m512i lo = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), k), half), 16);
  const __m512i hi = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), k), half), 16);
  return _mm512_packs_epi32(lo, hi);
}

SINKWELL_AVX512 inline void Store32(__m512i y, __m512i u, __m512i v, uint8_t* dst) {
  const __m512i k_b = _mm512_set1_epi32((1129 << 16) | 10773);
  const __m512i k_r = _mm512_set1_epi32((static_cast<int32_t>(-26475) << 16) | 10773);
  const __m512i k_g = _mm512_set1_epi32((12257 << 16) | 10773);
  // (u, 2) . (-25675, 16384) also adds the rounding half.
  const __m512i k_gu = _mm512_set1_epi32((16384 << 16) | static_cast<uint16_t>(-25675));
  // `two` meets 16384 in k_gu, so 2 * 16384 = kHalf enters green through madd; g_lo and g_hi are
  // therefore shifted with no separate add.
  const __m512i two = _mm512_set1_epi16(2);
  const __m512i b = _mm512_add_epi16(_mm512_add_epi16(y, _mm512_add_epi16(u, u)), Fraction512(y, u, k_b));
  const __m512i r = _mm512_add_epi16(_mm512_add_epi16(y, _mm512_add_epi16(v, v)), Fraction512(y, v, k_r));
  __m512i g_lo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(y, v), k_g),
                                  _mm512_madd_epi16(_mm512_unpacklo_epi16(u, two), k_gu));
  __m512i g_hi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(y, v), k_g),
                                  _mm512_madd_epi16(_mm512_unpackhi_epi16(u, two), k_gu));
  const __m512i g = _mm512_add_epi16(_mm512_sub_epi16(y, v),
                                     _mm512_packs_epi32(_mm512_srai_epi32(g_lo, 16), _mm512_srai_epi32(g_hi, 16)));
  // Per 128-bit lane the packs and shuffles are those of Store16, with eight pixels in each lane.
  const __m512i bg = _mm512_packus_epi16(b, g);
  const __m512i rr = _mm512_packus_epi16(r, r);
  // The 16-byte masks are copied to all four lanes, because the byte shuffle never crosses a lane.
  const __m512i m_bg1 = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5));
  const __m512i m_r1 = _mm512_broadcast_i32x4(_mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1));
  const __m512i m_bg2 = _mm512_broadcast_i32x4(_mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m512i m_r2 = _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m512i first = _mm512_or_si512(_mm512_shuffle_epi8(bg, m_bg1), _mm512_shuffle_epi8(rr, m_r1));
  const __m512i second = _mm512_or_si512(_mm512_shuffle_epi8(bg, m_bg2), _mm512_shuffle_epi8(rr, m_r2));
  // Four lanes of 24 bytes each: 96 bytes for 32 pixels.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_extracti32x4_epi32(first, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm512_extracti32x4_epi32(second, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 24), _mm512_extracti32x4_epi32(first, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 40), _mm512_extracti32x4_epi32(second, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), _mm512_extracti32x4_epi32(first, 2));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 64), _mm512_extracti32x4_epi32(second, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 72), _mm512_extracti32x4_epi32(first, 3));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 88), _mm512_extracti32x4_epi32(second, 3));
}

template <bool kYFirst>
SINKWELL_AVX512 int PackedRowAvx512(const uint8_t* src, uint8_t* dst, int width) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  const __m512i sixteen = _mm512_set1_epi16(16), centre = _mm512_set1_epi16(128);
  const __m512i m_first =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
  const __m512i m_second =
      _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
  int x = 0;
  // 32-pixel steps; the count returned is a multiple of 32.
  for (; x + 32 <= width; x += 32) {
    // 64 bytes in; lane k holds pixels 8k to 8k + 7.
    const __m512i in = _mm512_loadu_si512(src + 2 * x);
    const __m512i lo = _mm512_and_si512(in, low), hi = _mm512_srli_epi16(in, 8);
    const __m512i luma = kYFirst ? lo : hi, chroma = kYFirst ? hi : lo;
    Store32(_mm512_sub_epi16(luma, sixteen), _mm512_sub_epi16(_mm512_shuffle_epi8(chroma, m_first), centre),
            _mm512_sub_epi16(_mm512_shuffle_epi8(chroma, m_second), centre), dst + 3 * x);
  }
  return x;
}

SINKWELL_AVX512 int PlanarRowAvx512(const uint8_t* luma, const uint8_t* cb_row, const uint8_t* cr_row, uint8_t* dst,
                                    int width) {
  const __m512i sixteen = _mm512_set1_epi16(16), centre = _mm512_set1_epi16(128);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x));
    // 16 chroma bytes per plane cover 32 pixels.
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb_row + x / 2));
    const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr_row + x / 2));
    // Each chroma byte is doubled; the low 16 bytes, from the first 8 samples, serve pixels 0..15
    // and the high ones serve 16..31.
    const __m256i cb2 = _mm256_set_m128i(_mm_unpackhi_epi8(cb, cb), _mm_unpacklo_epi8(cb, cb));
    const __m256i cr2 = _mm256_set_m128i(_mm_unpackhi_epi8(cr, cr), _mm_unpacklo_epi8(cr, cr));
    Store32(_mm512_sub_epi16(_mm512_cvtepu8_epi16(l), sixteen), _mm512_sub_epi16(_mm512_cvtepu8_epi16(cb2), centre),
            _mm512_sub_epi16(_mm512_cvtepu8_epi16(cr2), centre), dst + 3 * x);
  }
  return x;
}

bool HasAvx512() {
  // Both feature flags must be present; the answer is cached like HasAvx2's.
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}
#else
// Off x86-64 both checks are false, and every row goes through the scalar loops alone.
bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
#endif

// Row `row` of the picture (0 = top) lands here in the destination.
uint8_t* DestRow(const FrameLayout& layout, uint8_t* dst, int64_t dst_stride, int row) {
  const int rows = layout.AbsHeight();
  // A negative layout height writes rows top-down, so picture row r goes to buffer row r. A
  // positive height reverses them: with 480 rows, row 0 lands in buffer row 479.
  const int index = layout.height < 0 ? row : rows - 1 - row;
  return dst + static_cast<int64_t>(index) * dst_stride;
}

void ConvertPacked(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  // CPU support is looked up once per frame, not once per row.
  const bool avx2 = HasAvx2(), avx512 = HasAvx512();
  for (int row = 0; row < rows; ++row) {
    const uint8_t* s = src + row * layout.src_stride;
    uint8_t* d = DestRow(layout, dst, dst_stride, row);
    const bool yuy2 = layout.kind == kKindYuy2;
    int done = 0;
#if defined(__x86_64__)
    // Example, width 120: AVX-512 converts 96 pixels, AVX2 16 more, and the scalar loop the last
    // 8. `done` is always a multiple of 16, so the remainder starts on a whole 4-byte group at 2 *
    // done.
    if (avx512) done = yuy2 ? PackedRowAvx512<true>(s, d, layout.width) : PackedRowAvx512<false>(s, d, layout.width);
    if (avx2)
      done += yuy2 ? PackedRowAvx2<true>(s + 2 * done, d + 3 * done, layout.width - done)
                   : PackedRowAvx2<false>(s + 2 * done, d + 3 * done, layout.width - done);
#endif
    // The rest of the row (and whole rows without AVX2) one pair at a time.
    if (yuy2)
      PackedRow<0, 1, 2, 3>(s + 2 * done, d + 3 * done, layout.width - done);
    else
      PackedRow<1, 0, 3, 2>(s + 2 * done, d + 3 * done, layout.width - done);
  }
}

void ConvertPlanar(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  // The chroma planes follow the luma plane's full src_rows rows, one after the other, each
  // chroma_rows rows of chroma_stride bytes.
  const uint8_t* first_chroma = src + layout.src_stride * layout.src_rows;
  const uint8_t* second_chroma = first_chroma + layout.chroma_stride * layout.chroma_rows;
  // I420 stores Cb first and YV12 stores Cr first.
  const uint8_t* cb_plane = layout.kind == kKindI420 ? first_chroma : second_chroma;
  const uint8_t* cr_plane = layout.kind == kKindI420 ? second_chroma : first_chroma;
  const bool avx2 = HasAvx2(), avx512 = HasAvx512();
  for (int row = 0; row < rows; ++row) {
    // Two luma rows share one chroma row: rows 4 and 5 both read chroma row 2.
    const int64_t c = (row / 2) * layout.chroma_stride;
    const uint8_t* luma = src + row * layout.src_stride;
    uint8_t* d = DestRow(layout, dst, dst_stride, row);
    int done = 0;
#if defined(__x86_64__)
    // The chroma pointers advance by done / 2 below, one sample per converted pair.
    if (avx512) done = PlanarRowAvx512(luma, cb_plane + c, cr_plane + c, d, layout.width);
    if (avx2)
      done += PlanarRowAvx2(luma + done, cb_plane + c + done / 2, cr_plane + c + done / 2, d + 3 * done,
                            layout.width - done);
#endif
    PlanarRow(luma + done, cb_plane + c + done / 2, cr_plane + c + done / 2, d + 3 * done, layout.width - done);
  }
}

void CopyRgb(const FrameLayout& layout, const uint8_t* src, int64_t length, uint8_t* dst, int64_t dst_stride) {
  const int rows = layout.AbsHeight();
  const int64_t row_bytes = static_cast<int64_t>(layout.width) * 3;
  // The sample's rows in their own order; the picture keeps that order (its height says which).
  // Only rows the sample holds completely are copied.
  const int64_t whole_rows =
      length < row_bytes ? 0 : std::min<int64_t>(rows, (length - row_bytes) / layout.src_stride + 1);
  // With equal strides, one copy moves the sample up to rows * dst_stride bytes, a partly filled
  // last row included; otherwise only whole_rows rows are copied, one by one. Example: width 100
  // gives row_bytes 300, and with a 320-byte stride and length 1000, whole_rows = (1000 - 300) /
  // 320 + 1 = 3.
  if (layout.src_stride == dst_stride) {
    std::memcpy(dst, src, static_cast<size_t>(std::min<int64_t>(length, dst_stride * rows)));
    return;
  }
  // Rows keep their order: source row i goes to destination row i, with no DestRow reversal.
  for (int64_t i = 0; i < whole_rows; ++i)
    std::memcpy(dst + i * dst_stride, src + i * layout.src_stride, static_cast<size_t>(row_bytes));
}

}  // namespace

// Scalar form of the formula, also used for the odd last pixel of a row; out receives blue, green
// and red in that order.
void YuvToBgr(int y, int cb, int cr, uint8_t out[3]) {
  const int32_t l = kLuma * (y - 16) + kHalf;
  out[0] = Clamp(l + kCbToB * (cb - 128));
  out[1] = Clamp(l - kCrToG * (cr - 128) - kCbToG * (cb - 128));
  out[2] = Clamp(l + kCrToR * (cr - 128));
}

// 0 stands for a subtype not recognised here.
int KindOfSubtype(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return kKindRgb24;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YUYV) return kKindYuy2;
  if (subtype == MEDIASUBTYPE_UYVY) return kKindUyvy;
  if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV) return kKindI420;
  if (subtype == MEDIASUBTYPE_YV12) return kKindYv12;
  return 0;
}

// Smallest sample that holds the whole frame the layout describes; the last row needs only its
// pixel bytes, not its padding.
int64_t FrameLayout::FrameBytes() const {
  switch (kind) {
    case kKindI420:
    case kKindYv12:
      // The luma plane plus two chroma planes.
      return src_stride * src_rows + 2 * chroma_stride * chroma_rows;
    case kKindYuy2:
    case kKindUyvy:
      // Example: width 7, 2 rows, stride 16 gives 16 + 4 * 4 = 32.
      return src_stride * (src_rows - 1) + static_cast<int64_t>((width + 1) / 2) * 4;
    default:
      // RGB: full rows for all but the last, which needs width * 3 bytes.
      return src_stride * (src_rows - 1) + static_cast<int64_t>(width) * 3;
  }
}

bool LayoutOf(const AM_MEDIA_TYPE& mt, FrameLayout* layout) {
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(mt);
  // Only video types that carry a bitmap header are accepted.
  if (!bih || mt.majortype != MEDIATYPE_Video) return false;
  const bool info2 = mt.formattype == FORMAT_VideoInfo2;
  // pbFormat is read as VIDEOINFOHEADER2 for FORMAT_VideoInfo2 and as VIDEOINFOHEADER for anything
  // else.
  const RECT& target = info2 ? reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->rcTarget
                             : reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->rcTarget;
  FrameLayout l;
  l.kind = KindOfSubtype(mt.subtype);
  // An unrecognised subtype is handled as RGB24.
  if (l.kind == 0) l.kind = kKindRgb24;
  const int64_t header_width = bih->biWidth;
  // The sign of the height gives only the row order; its magnitude is the buffer's row count.
  const int64_t header_rows = std::llabs(static_cast<int64_t>(bih->biHeight));
  int64_t width = header_width, rows = header_rows;
  // The target rectangle sets the visible size only when its right and bottom are positive;
  // otherwise the header's size is used.
  if (target.right > 0 && target.bottom > 0) {
    width = static_cast<int64_t>(target.right) - target.left;
    rows = static_cast<int64_t>(target.bottom) - target.top;
  }
  // Rejects an empty or oversized picture and an oversized header.
  if (width <= 0 || rows <= 0 || width > kMaxSide || rows > kMaxSide || header_width > kMaxSide ||
      header_rows > kMaxSide)
    return false;
  // The picture cannot be larger than the buffer the header describes.
  width = std::min(width, header_width);
  rows = std::min(rows, header_rows);
  // Catches a non-positive header width behind a valid target: biWidth = -5 with a 640-wide target
  // gives min(640, -5) = -5.
  if (width <= 0 || rows <= 0) return false;
  l.width = static_cast<int>(width);
  // src_rows is the full buffer height, which locates the planar chroma; height carries only the
  // visible rows.
  l.src_rows = header_rows;
  switch (l.kind) {
    case kKindYuy2:
    case kKindUyvy:
      // Packed sources are always read top-down, so their height is negative.
      l.src_stride = DibWidthBytes(static_cast<LONG>(header_width), 16);
      l.height = -static_cast<int>(rows);
      break;
    case kKindI420:
    case kKindYv12:
      // Planar luma rows have no padding; the chroma planes are half width and half height,
      // rounded up, so 641 x 481 gives 321 x 241.
      l.src_stride = header_width;
      l.chroma_stride = (header_width + 1) / 2;
      l.chroma_rows = (header_rows + 1) / 2;
      // A positive height makes DestRow write planar rows bottom-up.
      l.height = static_cast<int>(rows);
      break;
    default:
      l.src_stride = DibWidthBytes(static_cast<LONG>(header_width), 24);
      // The sign says the row order of the source; an extended header is always top-down.
      l.src_bottom_up = !info2 && bih->biHeight > 0;
      // A bottom-up source gets a positive height and a top-down one a negative height.
      l.height = l.src_bottom_up ? static_cast<int>(rows) : -static_cast<int>(rows);
      break;
  }
  *layout = l;
  return true;
}

// dst must hold AbsHeight rows of width * 3 bytes, dst_stride apart. Returns false for null
// pointers, an empty layout or sample, or a YUV sample shorter than FrameBytes; RGB24 returns true
// even when it copies only part of the frame.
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
