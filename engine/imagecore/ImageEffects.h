// The pixel operations of the image core, on matrix views of CMyBmpData memory.
//
// A view wraps a record's pixels without copying: rows = |height|, columns = width, 8-bit,
// 3 channels (blue, green, red), row step = the record's stride. Row 0 is the first row in
// memory (the top of a top-down record). Results are written in place into the destination's
// memory. Records that cannot be viewed (null, no pixels, a capacity smaller than their
// header's size) make an operation do nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include <opencv2/core.hpp>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ImageParams.h"
#include "platform/base/types.h"

namespace pictoria {

// The matrix view of a record, or an empty matrix when the record cannot be viewed.
cv::Mat View(const CMyBmpData* bmp);
inline bool SameSize(const cv::Mat& a, const cv::Mat& b) { return a.rows == b.rows && a.cols == b.cols; }

// The scaled copy behind CopyImage: `src` into all of `dst` with the fit mode; `flip` turns the
// rows of the result over (source and destination of opposite orientation).
void CopyScaled(cv::Mat& dst, const cv::Mat& src, int fitMode, bool flip);

void FlipVertical(CMyBmpData* image);
void CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode);
void DrawPIP(CMyBmpData* frame, const platform::RECT* rect, const CMyBmpData* pip, int border);
void CropZoom(CMyBmpData* dst, const CMyBmpData* src, const platform::RECT* rect);
void AddColor(CMyBmpData* image, int16_t red, int16_t green, int16_t blue);
void OverlayNonBlack(CMyBmpData* dst, const CMyBmpData* overlay);
void AddImage(CMyBmpData* dst, const CMyBmpData* src);

void TransitionFade(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step);
void TransitionSlide(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn, int dir);
void TransitionBlinds(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int dir);
void TransitionQuadrants(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                         int pattern);

// The two images the mask transition keeps between calls (the rotated mask and its inverse).
// The lock serialises mask transitions that share the scratch.
struct MaskScratch {
  std::mutex lock;
  cv::Mat rotated;  // guarded by lock
  cv::Mat inverse;  // guarded by lock
};
void TransitionMask(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                    const CMyBmpData* mask, MaskScratch& scratch);

void TintImage(CMyBmpData* dst, const CMyBmpData* src, uint8_t red, uint8_t green, uint8_t blue);
void MakeGammaTable(uint8_t table[256], float gamma);
// The contrast step of the whitening filter as a table: v -> (v - 128) * (1 + contrast) + 128,
// clamped to 0 .. 255 and truncated.
void MakeContrastTable(uint8_t table[256], float contrast);
void SkinWhitening(CMyBmpData* dst, CMyBmpData* src, const SkinWhiteningParam* param, const uint8_t table[256],
                   const CMyBmpData* mask);

}  // namespace pictoria
