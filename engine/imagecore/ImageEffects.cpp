/*
 * Carries out the image core's pixel work on cv::Mat views that alias CMyBmpData memory, so each
 * result lands straight in the destination record. Every public operation first builds its views
 * and returns quietly if a view is empty or the sizes disagree. The transitions share one pattern:
 * TransitionViews checks the three images, and EndStep handles the end steps. Between them, each
 * effect copies one picture whole and then copies growing or shrinking regions of the other over
 * it. The whitening filter runs in order: gamma on luma, smoothing, mask blend, colour shift, then
 * a contrast table.
 */
#include "engine/imagecore/ImageEffects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace pictoria {

namespace {

// Transitions run from step 0, the old picture, to kSteps, the new picture. Steps outside that
// range are treated as the nearer end.
constexpr int kSteps = kTransitionSteps;

// Copies the whole pixel memory of one view into another of the same size.
void CopyAll(cv::Mat& dst, const cv::Mat& src) {
  // The two views share memory, so there is nothing to copy. A memcpy onto itself would also be an
  // overlapping copy.
  if (dst.data == src.data) return;
  // Copies rows × stride bytes, padding included. Views from View with the same width share one
  // stride, so equal sizes mean equal byte counts.
  std::memcpy(dst.data, src.data, static_cast<size_t>(src.rows) * src.step[0]);
}

// Copies region `from_rect` of `from` into region `to_rect` of `to` (same size). Empty regions
// are skipped; so is anything outside either image, which the region tables never produce for
// steps 1 .. 29.
void Blit(cv::Mat& to, const cv::Rect& to_rect, const cv::Mat& from, const cv::Rect& from_rect) {
  if (to_rect.width <= 0 || to_rect.height <= 0 || to_rect.size() != from_rect.size()) return;
  const cv::Rect to_bounds(0, 0, to.cols, to.rows);
  const cv::Rect from_bounds(0, 0, from.cols, from.rows);
  // The intersection equals the region only when the region lies wholly inside the image. A region
  // that is partly outside is skipped whole, not clipped.
  if ((to_rect & to_bounds) != to_rect || (from_rect & from_bounds) != from_rect) return;
  cv::Mat target = to(to_rect);
  from(from_rect).copyTo(target);
}

// dst is a header that shares the caller's pixels. Its size and type already match, so cv::resize
// writes into that memory rather than allocating new memory.
void Resize(const cv::Mat& src, cv::Mat dst) { cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR); }

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Views of the three images of a transition when all exist and have one size.
bool TransitionViews(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, cv::Mat& o, cv::Mat& f,
                     cv::Mat& t) {
  o = View(out);
  f = View(from);
  t = View(to);
  // Only rows and columns are compared, which is enough because every view is CV_8UC3.
  return !o.empty() && !f.empty() && !t.empty() && SameSize(o, f) && SameSize(o, t);
}

// The end steps of every transition. Returns true when the step was one of them.
bool EndStep(cv::Mat& o, const cv::Mat& f, const cv::Mat& t, int step) {
  // Step 0 or below shows the old picture and kSteps or above shows the new one, so callers never
  // compute regions for those steps.
  if (step <= 0) {
    CopyAll(o, f);
    return true;
  }
  if (step >= kSteps) {
    CopyAll(o, t);
    return true;
  }
  return false;
}

float PowBySquaring(float base, int n) {
  float result = 1.0f;
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

}  // namespace

// A negative height marks a top-down record. The view uses its absolute value, so row 0 is always
// the first row in memory.
cv::Mat View(const CMyBmpData* bmp) {
  if (bmp == nullptr || bmp->m_pBits == nullptr) return {};
  const int64_t width = bmp->bmiHeader.biWidth;
  int64_t rows = bmp->bmiHeader.biHeight;
  rows = rows < 0 ? -rows : rows;
  // Mat rows are int, so taller records are refused. The rows × stride check against m_dwCapacity
  // is done in 64 bits so the product cannot overflow.
  if (width <= 0 || rows <= 0 || rows > INT_MAX) return {};
  const uint64_t stride = CMyBmpData::StrideFor(width);
  if (static_cast<uint64_t>(rows) * stride > bmp->m_dwCapacity) return {};
  // The const_cast makes even const records writable through the view. The functions here only
  // read their const sources.
  return cv::Mat(static_cast<int>(rows), static_cast<int>(width), CV_8UC3, const_cast<uint8_t*>(bmp->m_pBits),
                 static_cast<size_t>(stride));
}

// Equal sizes are copied directly. Otherwise fitMode 1 stretches, fitMode 0 letterboxes on black,
// and any other mode crops the source centre to the destination's shape.
void CopyScaled(cv::Mat& dst, const cv::Mat& src, int fitMode, bool flip) {
  const int64_t sw = src.cols, sh = src.rows, dw = dst.cols, dh = dst.rows;
  if (sw == dw && sh == dh) {
    if (flip) {
      cv::flip(src, dst, 0);
    } else if (src.step[0] == dst.step[0]) {
      CopyAll(dst, src);
    } else {
      src.copyTo(dst);
    }
    return;
  }
  // These compare the aspect ratios dh/dw and sh/sw by cross-multiplying. For a 400×200 source and
  // a 100×100 destination, m = 40000 and l = 20000.
  const int64_t m = dh * sw;
  const int64_t l = dw * sh;
  // Extreme aspect ratios would make a bar or a crop zero pixels wide; the picture keeps at
  // least one row or column instead.
  if (fitMode == 1 || m == l) {
    Resize(src, dst);
  } else if (fitMode == 0) {
    std::memset(dst.data, 0, static_cast<size_t>(dst.rows) * dst.step[0]);
    // The destination is relatively taller, so the picture fills the width. In the example, rows =
    // 100·200/400 = 50 and top = 25, which leaves black bands of 25 rows.
    if (l < m) {
      const int64_t rows = Clamp64(dw * sh / sw, 1, dh);
      const int64_t top = (dh - rows) / 2;
      Resize(src, dst.rowRange(static_cast<int>(top), static_cast<int>(top + rows)));
    } else {
      const int64_t cols = Clamp64(dh * sw / sh, 1, dw);
      const int64_t left = (dw - cols) / 2;
      Resize(src, dst.colRange(static_cast<int>(left), static_cast<int>(left + cols)));
    }
  } else {
    // The source is relatively wider, so its centre columns are cropped. In the example, cols =
    // 100·200/100 = 200 and left = 100, so source columns 100 to 299 fill the destination.
    if (m < l) {
      const int64_t rows = Clamp64(dh * sw / dw, 1, sh);
      const int64_t top = (sh - rows) / 2;
      Resize(src.rowRange(static_cast<int>(top), static_cast<int>(top + rows)), dst);
    } else {
      const int64_t cols = Clamp64(dw * sh / dh, 1, sw);
      const int64_t left = (sw - cols) / 2;
      Resize(src.colRange(static_cast<int>(left), static_cast<int>(left + cols)), dst);
    }
  }
  // Flipping after scaling makes the turn-over apply to the finished picture, bands included, in
  // every fit mode.
  if (flip) cv::flip(dst, dst, 0);
}

void FlipVertical(CMyBmpData* image) {
  cv::Mat v = View(image);
  if (!v.empty()) cv::flip(v, v, 0);
}

void CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode) {
  cv::Mat d = View(dst);
  const cv::Mat s = View(src);
  if (d.empty() || s.empty()) return;
  // Scaling cannot read and write one buffer, so only a same-size flip between records of opposite
  // row order is done.
  if (d.data == s.data) {
    // The same memory: only a turn-over can be asked for.
    if (SameSize(d, s) && ((dst->Height() < 0) != (src->Height() < 0))) cv::flip(d, d, 0);
    return;
  }
  CopyScaled(d, s, fitMode, (dst->Height() < 0) != (src->Height() < 0));
}

// Scales pip into rect of frame, then draws a frame border unless border is 0. Rect edges run from
// left/top, inclusive, to right/bottom, exclusive.
void DrawPIP(CMyBmpData* frame, const platform::RECT* rect, const CMyBmpData* pip, int border) {
  if (frame == nullptr || rect == nullptr || pip == nullptr) return;
  cv::Mat f = View(frame);
  const cv::Mat p = View(pip);
  if (f.empty() || p.empty()) return;
  const int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
  if (right <= left || bottom <= top) return;
  const int64_t box_w = right - left, box_h = bottom - top;

  // The box may reach outside the frame (the core does not clamp its left and top edges):
  // only the visible part of the scaled picture is drawn.
  const int64_t vis_l = std::max<int64_t>(left, 0), vis_t = std::max<int64_t>(top, 0);
  const int64_t vis_r = std::min<int64_t>(right, f.cols), vis_b = std::min<int64_t>(bottom, f.rows);
  if (vis_r > vis_l && vis_b > vis_t) {
    const cv::Rect visible(static_cast<int>(vis_l), static_cast<int>(vis_t), static_cast<int>(vis_r - vis_l),
                           static_cast<int>(vis_b - vis_t));
    cv::Mat target = f(visible);
    // The box is fully inside the frame, so the picture is resized straight into the frame's
    // memory.
    if (vis_l == left && vis_t == top && vis_r == right && vis_b == bottom) {
      Resize(p, target);
    } else if (box_w * box_h <= 4 * static_cast<int64_t>(f.cols) * f.rows) {
      cv::Mat scaled(static_cast<int>(box_h), static_cast<int>(box_w), CV_8UC3);
      Resize(p, scaled);
      scaled(cv::Rect(static_cast<int>(vis_l - left), static_cast<int>(vis_t - top), visible.width,
                      visible.height))
          .copyTo(target);
    } else {
      // A box far larger than the frame: sample only the visible part, with the same mapping
      // as the bilinear resize (pixel centres aligned).
      const double sx = static_cast<double>(p.cols) / static_cast<double>(box_w);
      const double sy = static_cast<double>(p.rows) / static_cast<double>(box_h);
      const cv::Matx23d to_source(sx, 0, (static_cast<double>(vis_l - left) + 0.5) * sx - 0.5, 0, sy,
                                  (static_cast<double>(vis_t - top) + 0.5) * sy - 0.5);
      // WARP_INVERSE_MAP treats the matrix as a map from frame pixel to source pixel.
      // BORDER_REPLICATE repeats edge pixels where samples fall just outside the picture.
      cv::warpAffine(p, target, to_source, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                     cv::BORDER_REPLICATE);
    }
  }
  if (border == 0) return;
  // Edges far outside the frame are pulled in to just outside it, where their lines stay
  // invisible, so the drawing coordinates fit in an int.
  auto cx = [&](int64_t x) { return static_cast<int>(Clamp64(x, -8, static_cast<int64_t>(f.cols) + 8)); };
  auto cy = [&](int64_t y) { return static_cast<int>(Clamp64(y, -8, static_cast<int64_t>(f.rows) + 8)); };
  // A 1-pixel black outline sits on the box edge, with a 2-pixel white line drawn 2 pixels inside
  // it.
  const cv::Rect outer(cx(left), cy(top), cx(right) - cx(left), cy(bottom) - cy(top));
  const cv::Rect inner(cx(left + 2), cy(top + 2), cx(right - 2) - cx(left + 2), cy(bottom - 2) - cy(top + 2));
  cv::rectangle(f, outer, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
  cv::rectangle(f, inner, cv::Scalar(255, 255, 255), 2, cv::LINE_8);
}

// The rect is clamped to the source. The clamped region is stretched over the whole destination.
void CropZoom(CMyBmpData* dst, const CMyBmpData* src, const platform::RECT* rect) {
  if (rect == nullptr) return;
  cv::Mat d = View(dst);
  const cv::Mat s = View(src);
  // Refused when both records share memory, because the resize would read what it overwrites.
  if (d.empty() || s.empty() || d.data == s.data) return;
  const int64_t left = std::max<int64_t>(rect->left, 0), top = std::max<int64_t>(rect->top, 0);
  const int64_t right = std::min<int64_t>(rect->right, s.cols), bottom = std::min<int64_t>(rect->bottom, s.rows);
  if (right <= left || bottom <= top) return;
  Resize(s(cv::Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top))),
         d);
}

void AddColor(CMyBmpData* image, int16_t red, int16_t green, int16_t blue) {
  cv::Mat v = View(image);
  if (v.empty()) return;
  // The scalar lists blue, green, red to match the bytes in memory. cv::add saturates, so negative
  // values darken down to 0 and positive ones stop at 255.
  cv::add(v, cv::Scalar(blue, green, red), v);
}

void OverlayNonBlack(CMyBmpData* dst, const CMyBmpData* overlay) {
  cv::Mat d = View(dst);
  const cv::Mat o = View(overlay);
  if (d.empty() || o.empty() || !SameSize(d, o)) return;
  const int row_bytes = d.cols * 3;
  for (int y = 0; y < d.rows; ++y) {
    uint8_t* dp = d.ptr<uint8_t>(y);
    const uint8_t* op = o.ptr<uint8_t>(y);
    for (int x = 0; x < row_bytes; x += 3) {
      // Only a pixel with all three channels at 0 counts as transparent. Any nonzero channel
      // copies the whole pixel.
      if ((op[x] | op[x + 1] | op[x + 2]) != 0) {
        dp[x] = op[x];
        dp[x + 1] = op[x + 1];
        dp[x + 2] = op[x + 2];
      }
    }
  }
}

void AddImage(CMyBmpData* dst, const CMyBmpData* src) {
  cv::Mat d = View(dst);
  const cv::Mat s = View(src);
  if (d.empty() || s.empty() || !SameSize(d, s)) return;
  // A saturating per-channel sum, so bright areas clip at 255.
  cv::add(d, s, d);
}

void TransitionFade(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step) {
  cv::Mat o, f, t;
  if (!TransitionViews(out, from, to, o, f, t) || EndStep(o, f, t, step)) return;
  // Weight is step/kSteps, so half way through each picture contributes 0.5.
  const float weight = static_cast<float>(step) / static_cast<float>(kSteps);
  cv::addWeighted(f, 1.0f - weight, t, weight, 0.0, o);
}

void TransitionSlide(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn, int dir) {
  cv::Mat o, f, t;
  if (!TransitionViews(out, from, to, o, f, t) || EndStep(o, f, t, step)) return;
  const int W = o.cols, H = o.rows;
  // Offsets grow in proportion to step, truncated, from 0 towards the full width and height.
  const int dx = W * step / kSteps, dy = H * step / kSteps;
  using R = cv::Rect;
  // With newIn 1 the new picture slides in over the old one. Otherwise the old picture slides out
  // and uncovers the new one. An unknown dir leaves a plain copy of the base picture.
  if (newIn == 1) {
    CopyAll(o, f);
    switch (dir) {
      // From the right: the new picture's left dx columns fill the output's right dx columns.
      case DIRECTION_FROM_RIGHT: Blit(o, R(W - dx, 0, dx, H), t, R(0, 0, dx, H)); break;
      case DIRECTION_FROM_LEFT: Blit(o, R(0, 0, dx, H), t, R(W - dx, 0, dx, H)); break;
      case DIRECTION_FROM_BOTTOM: Blit(o, R(0, H - dy, W, dy), t, R(0, 0, W, dy)); break;
      case DIRECTION_FROM_TOP: Blit(o, R(0, 0, W, dy), t, R(0, H - dy, W, dy)); break;
      case DIRECTION_FROM_BOTTOM_RIGHT: Blit(o, R(W - dx, H - dy, dx, dy), t, R(0, 0, dx, dy)); break;
      case DIRECTION_FROM_TOP_RIGHT: Blit(o, R(W - dx, 0, dx, dy), t, R(0, H - dy, dx, dy)); break;
      case DIRECTION_FROM_BOTTOM_LEFT: Blit(o, R(0, H - dy, dx, dy), t, R(W - dx, 0, dx, dy)); break;
      case DIRECTION_FROM_TOP_LEFT: Blit(o, R(0, 0, dx, dy), t, R(W - dx, H - dy, dx, dy)); break;
      default: break;
    }
  } else {
    CopyAll(o, t);
    switch (dir) {
      // The old picture moves left: its columns dx to W−1 land at 0 to W−dx−1, and the uncovered
      // strip shows the new picture.
      case DIRECTION_FROM_RIGHT: Blit(o, R(0, 0, W - dx, H), f, R(dx, 0, W - dx, H)); break;
      case DIRECTION_FROM_LEFT: Blit(o, R(dx, 0, W - dx, H), f, R(0, 0, W - dx, H)); break;
      case DIRECTION_FROM_BOTTOM: Blit(o, R(0, 0, W, H - dy), f, R(0, dy, W, H - dy)); break;
      case DIRECTION_FROM_TOP: Blit(o, R(0, dy, W, H - dy), f, R(0, 0, W, H - dy)); break;
      case DIRECTION_FROM_BOTTOM_RIGHT: Blit(o, R(0, 0, W - dx, H - dy), f, R(dx, dy, W - dx, H - dy)); break;
      case DIRECTION_FROM_TOP_RIGHT: Blit(o, R(0, dy, W - dx, H - dy), f, R(dx, 0, W - dx, H - dy)); break;
      case DIRECTION_FROM_BOTTOM_LEFT: Blit(o, R(dx, 0, W - dx, H - dy), f, R(0, dy, W - dx, H - dy)); break;
      case DIRECTION_FROM_TOP_LEFT: Blit(o, R(dx, dy, W - dx, H - dy), f, R(0, 0, W - dx, H - dy)); break;
      default: break;
    }
  }
}

void TransitionBlinds(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int dir) {
  cv::Mat o, f, t;
  if (!TransitionViews(out, from, to, o, f, t) || EndStep(o, f, t, step)) return;
  CopyAll(o, f);
  const int W = o.cols, H = o.rows;
  // Ten strips per axis. With W = 645, cw = 64, so columns 640 to 644 lie in no strip and keep the
  // old picture until the end step.
  const int cw = W / 10, ch = H / 10;
  const int rw = cw * step / kSteps, rh = ch * step / kSteps;
  auto same = [&](const cv::Rect& r) { Blit(o, r, t, r); };
  for (int k = 0; k < 10; ++k) {
    switch (dir) {
      case DIRECTION_FROM_RIGHT: same(cv::Rect(k * cw + cw - rw, 0, rw, H)); break;
      case DIRECTION_FROM_LEFT: same(cv::Rect(k * cw, 0, rw, H)); break;
      case DIRECTION_FROM_BOTTOM: same(cv::Rect(0, k * ch, W, rh)); break;
      case DIRECTION_FROM_TOP: same(cv::Rect(0, k * ch + ch - rh, W, rh)); break;
      // Diagonal directions use a 10×10 grid of cells, each growing from one corner.
      default:
        for (int j = 0; j < 10; ++j) {
          switch (dir) {
            case DIRECTION_FROM_BOTTOM_RIGHT: same(cv::Rect(k * cw + cw - rw, j * ch + ch - rh, rw, rh)); break;
            case DIRECTION_FROM_TOP_RIGHT: same(cv::Rect(k * cw + cw - rw, j * ch, rw, rh)); break;
            case DIRECTION_FROM_BOTTOM_LEFT: same(cv::Rect(k * cw, j * ch + ch - rh, rw, rh)); break;
            case DIRECTION_FROM_TOP_LEFT: same(cv::Rect(k * cw, j * ch, rw, rh)); break;
            default: break;
          }
        }
        break;
    }
  }
}

void TransitionQuadrants(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                         int pattern) {
  cv::Mat o, f, t;
  if (!TransitionViews(out, from, to, o, f, t) || EndStep(o, f, t, step)) return;
  const int W = o.cols, H = o.rows;
  const int hw = W / 2, hh = H / 2;
  // Each quadrant opens by up to half the width and height.
  const int dx = hw * step / kSteps, dy = hh * step / kSteps;
  using R = cv::Rect;
  if (newIn == 1) {
    CopyAll(o, f);
    switch (pattern) {
      case QUADRANTS_FROM_CORNERS:
        // Each output corner shows the part of the matching quadrant of the new picture that lies
        // nearest the centre. That part grows outward until it is the whole quadrant.
        Blit(o, R(0, 0, dx, dy), t, R(hw - dx, hh - dy, dx, dy));
        Blit(o, R(W - dx, 0, dx, dy), t, R(hw, hh - dy, dx, dy));
        Blit(o, R(W - dx, H - dy, dx, dy), t, R(hw, hh, dx, dy));
        Blit(o, R(0, H - dy, dx, dy), t, R(hw - dx, hh, dx, dy));
        break;
      case QUADRANTS_COUNTERCLOCKWISE:
        Blit(o, R(0, 0, hw, dy), t, R(0, hh - dy, hw, dy));
        Blit(o, R(W - dx, 0, dx, hh), t, R(hw, 0, dx, hh));
        Blit(o, R(hw, H - dy, hw, dy), t, R(hw, hh, hw, dy));
        Blit(o, R(0, hh, dx, hh), t, R(hw - dx, hh, dx, hh));
        break;
      case QUADRANTS_CLOCKWISE:
        Blit(o, R(0, 0, dx, hh), t, R(hw - dx, 0, dx, hh));
        Blit(o, R(hw, 0, hw, dy), t, R(hw, hh - dy, hw, dy));
        Blit(o, R(W - dx, hh, dx, hh), t, R(hw, hh, dx, hh));
        Blit(o, R(0, H - dy, hw, dy), t, R(0, hh, hw, dy));
        break;
      default: break;
    }
  } else {
    CopyAll(o, t);
    switch (pattern) {
      case QUADRANTS_FROM_CORNERS:
        // Each old quadrant slides toward its own corner and shrinks, which uncovers the new
        // picture from the centre.
        Blit(o, R(0, 0, hw - dx, hh - dy), f, R(dx, dy, hw - dx, hh - dy));
        Blit(o, R(hw + dx, 0, hw - dx, hh - dy), f, R(hw, dy, hw - dx, hh - dy));
        Blit(o, R(hw + dx, hh + dy, hw - dx, hh - dy), f, R(hw, hh, hw - dx, hh - dy));
        Blit(o, R(0, hh + dy, hw - dx, hh - dy), f, R(dx, hh, hw - dx, hh - dy));
        break;
      case QUADRANTS_COUNTERCLOCKWISE:
        Blit(o, R(0, 0, hw - dx, hh), f, R(dx, 0, hw - dx, hh));
        Blit(o, R(hw, 0, hw, hh - dy), f, R(hw, dy, hw, hh - dy));
        Blit(o, R(hw + dx, hh, hw - dx, hh), f, R(hw, hh, hw - dx, hh));
        Blit(o, R(0, hh + dy, hw, hh - dy), f, R(0, hh, hw, hh - dy));
        break;
      case QUADRANTS_CLOCKWISE:
        Blit(o, R(0, 0, hw, hh - dy), f, R(0, dy, hw, hh - dy));
        Blit(o, R(hw + dx, 0, hw - dx, hh), f, R(hw, 0, hw - dx, hh));
        Blit(o, R(hw, hh + dy, hw, hh - dy), f, R(hw, hh, hw, hh - dy));
        Blit(o, R(0, hh, hw - dx, hh), f, R(dx, hh, hw - dx, hh));
        break;
      default: break;
    }
  }
}

void TransitionMask(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                    const CMyBmpData* mask, MaskScratch& scratch) {
  // Without a mask nothing is written, not even the end steps.
  if (mask == nullptr) return;
  cv::Mat o, f, t;
  if (!TransitionViews(out, from, to, o, f, t) || EndStep(o, f, t, step)) return;
  const cv::Mat m = View(mask);
  if (m.empty() || !SameSize(m, o)) {
    // Nothing to shape the transition with: show the new picture, as at its end.
    CopyAll(o, t);
    return;
  }
  // The scratch images belong to the object and are shared across calls, so the whole computation
  // holds the lock.
  std::lock_guard<std::mutex> guard(scratch.lock);
  cv::Mat& rotated = scratch.rotated;
  cv::Mat& inverse = scratch.inverse;
  // Buffers are reallocated only when the frame size changes. Later calls reuse them.
  if (rotated.size() != o.size()) {
    rotated.create(o.size(), CV_8UC3);
    inverse.create(o.size(), CV_8UC3);
  }
  const int n = newIn == 1 ? kSteps - step : step;
  // n = 0 gives scale 0, so the mask collapses to a point. n = 10 gives about 1.967 − 1 = 0.967.
  // With newIn 1, n falls as step rises.
  const float scale = PowBySquaring(1.07f, n) - 1.0f;
  // The mask turns one full circle over the transition.
  const int angle = step * 360 / kSteps;
  const cv::Point2f centre(static_cast<float>(o.cols) * 0.5f, static_cast<float>(o.rows) * 0.5f);
  const cv::Mat rotation = cv::getRotationMatrix2D(centre, angle, scale);
  // Where the turned mask does not reach, the result is black, so there the inverse is 255 and the
  // second picture shows.
  cv::warpAffine(m, rotated, rotation, o.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::bitwise_not(rotated, inverse);
  // With 0 and 255 mask values, the AND keeps one picture inside the mask and the other outside
  // it.
  if (newIn == 1) {
    cv::bitwise_and(f, rotated, rotated);
    cv::bitwise_and(t, inverse, inverse);
  } else {
    cv::bitwise_and(t, rotated, rotated);
    cv::bitwise_and(f, inverse, inverse);
  }
  // The two terms come from complementary masks, so their bits never overlap. The sum equals a
  // bitwise OR and cannot saturate.
  cv::add(rotated, inverse, o);
}

void TintImage(CMyBmpData* dst, const CMyBmpData* src, uint8_t red, uint8_t green, uint8_t blue) {
  cv::Mat d = View(dst);
  const cv::Mat s = View(src);
  if (d.empty() || s.empty() || !SameSize(d, s)) return;
  cv::Mat table(1, 256, CV_8UC3);
  for (int v = 0; v < 256; ++v) {
    // Each channel is scaled by its tint over 255. For v = 200 and a tint of 128: 200·128/255 =
    // 100. A tint of 255 keeps the channel as it is.
    table.at<cv::Vec3b>(0, v) = cv::Vec3b(static_cast<uint8_t>(v * blue / 255), static_cast<uint8_t>(v * green / 255),
                                          static_cast<uint8_t>(v * red / 255));
  }
  cv::LUT(s, table, d);
}

void MakeGammaTable(uint8_t table[256], float gamma) {
  if (table == nullptr) return;
  // Gamma 2 gives exponent 0.5. For i = 64: (64/255)^0.5·255 ≈ 127.7, which truncates to 127.
  const float exponent = 1.0f / gamma;
  for (int i = 0; i < 256; ++i) {
    const float v = std::pow(static_cast<float>(i) / 255.0f, exponent) * 255.0f;
    // A gamma of 0 or below has no meaning; keep the cast defined for it.
    table[i] = !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<uint8_t>(v);
  }
}

void MakeContrastTable(uint8_t table[256], float contrast) {
  const float k = contrast + 1.0f;
  for (int v = 0; v < 256; ++v) {
    // For contrast 0.5 and v = 200: 72·1.5 + 128 = 236. Values below 128 move darker by the same
    // factor.
    const float r = static_cast<float>(v - 128) * k + 128.0f;
    table[v] = r >= 255.0f ? 255 : r <= 0.0f ? 0 : static_cast<uint8_t>(r);
  }
}

void SkinWhitening(CMyBmpData* dst, CMyBmpData* src, const SkinWhiteningParam* param, const uint8_t table[256],
                   const CMyBmpData* mask) {
  if (param == nullptr) return;
  cv::Mat d = View(dst);
  cv::Mat s = View(src);
  // Refused when both share memory, because each stage reads one buffer while writing the other.
  if (d.empty() || s.empty() || !SameSize(d, s) || d.data == s.data) return;

  // The table is applied to channel 0 of the converted image, the luma, and only when fGamma is
  // above 1.
  if (param->fGamma > 1.0f && table != nullptr) {
    // The colour conversion runs on the bytes in memory order (blue takes the red weight),
    // and its result goes back into the source.
    cv::cvtColor(s, d, cv::COLOR_RGB2YCrCb);
    for (int y = 0; y < d.rows; ++y) {
      uint8_t* p = d.ptr<uint8_t>(y);
      for (int x = 0; x < d.cols * 3; x += 3) p[x] = table[p[x]];
    }
    // Writing back into src changes the caller's source record. It also makes the smoothing below
    // start from the brightened picture.
    cv::cvtColor(d, s, cv::COLOR_YCrCb2RGB);
  }

  switch (param->nSmoothing) {
    case SKIN_SMOOTH_MEDIAN: cv::medianBlur(s, d, 3); break;
    case SKIN_SMOOTH_GAUSSIAN: cv::GaussianBlur(s, d, cv::Size(3, 3), 0); break;
    // With no smoothing, the picture is still copied into d so that the later stages work on d.
    default: CopyAll(d, s); break;
  }

  if (mask != nullptr && param->nMaskMode != SKIN_MASK_NONE) {
    // A mask of another size cannot be blended position by position; the step is skipped.
    const cv::Mat m = View(mask);
    // Computes d·fFrameWeight + mask·fMaskWeight + fOffset, saturated to 0 to 255.
    if (!m.empty() && SameSize(m, d)) cv::addWeighted(d, param->fFrameWeight, m, param->fMaskWeight, param->fOffset, d);
  }

  // The colour shift is skipped in the tinted blend mode and when all three shifts are 0.
  if (param->nMaskMode != SKIN_MASK_BLEND_TINTED && (param->byRed | param->byGreen | param->byBlue) != 0) {
    cv::add(d, cv::Scalar(param->byBlue, param->byGreen, param->byRed), d);
  }

  if (param->fContrast > 0.0f) {
    uint8_t contrast[256];
    MakeContrastTable(contrast, param->fContrast);
    // A one-channel table that cv::LUT applies alike to all three channels.
    cv::LUT(d, cv::Mat(1, 256, CV_8U, contrast), d);
  }
}

}  // namespace pictoria
