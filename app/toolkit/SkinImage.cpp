#include "app/toolkit/SkinImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

using namespace platform;

Image::~Image() { Free(); }

void Image::Free() {
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_nWidth = m_nHeight = 0;
  m_keptPixels.clear();
  m_bHasAlpha = false;
  m_bKeepPixels = false;
}

bool Image::Reload(const void* data, size_t size) {
  Free();
  auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size == 0) return false;
  if (bytes[0] == 1) {
    m_bKeepPixels = true;
    ++bytes;
    --size;
  }
  if (size == 0 || size > INT32_MAX) return false;
  int w = 0, h = 0, channels = 0;
  // The header is checked first so a forged size cannot make the decoder allocate gigabytes.
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels)) return false;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  uint8_t* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
  if (!rgba) return false;
  BITMAPINFO info{};
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  m_hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!m_hBitmap || !bits) {
    stbi_image_free(rgba);
    const bool keep = m_bKeepPixels;
    Free();
    m_bKeepPixels = keep;
    return false;
  }
  m_nWidth = w;
  m_nHeight = h;
  StoreRgba(rgba);
  if (m_bKeepPixels) m_keptPixels.assign(rgba, rgba + static_cast<size_t>(w) * h * 4);
  stbi_image_free(rgba);
  return true;
}

void Image::StoreRgba(const uint8_t* rgba) {
  BITMAP bm;
  GetObject(m_hBitmap, sizeof bm, &bm);
  m_bHasAlpha = false;
  for (int y = 0; y < m_nHeight; ++y) {
    uint8_t* row = static_cast<uint8_t*>(bm.bmBits) + static_cast<size_t>(y) * bm.bmWidthBytes;
    const uint8_t* src = rgba + static_cast<size_t>(y) * m_nWidth * 4;
    for (int x = 0; x < m_nWidth; ++x, src += 4, row += 4) {
      const unsigned a = src[3];
      unsigned r = src[0], g = src[1], b = src[2];
      if (a != 255) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
        m_bHasAlpha = true;
      }
      row[0] = static_cast<uint8_t>(b);
      row[1] = static_cast<uint8_t>(g);
      row[2] = static_cast<uint8_t>(r);
      row[3] = static_cast<uint8_t>(a);
    }
  }
}

namespace {

// Hue, saturation, lightness on 0..255 scales.
struct Hsl {
  int h, s, l;
};

Hsl ToHsl(int r, int g, int b) {
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const int l = (mx + mn) / 2;
  if (mx == mn) return {0, 0, l};
  const int d = mx - mn;
  const int s = l < 128 ? d * 255 / (mx + mn) : d * 255 / std::max(1, 510 - mx - mn);
  double h;
  if (mx == r)
    h = static_cast<double>(g - b) / d;
  else if (mx == g)
    h = 2.0 + static_cast<double>(b - r) / d;
  else
    h = 4.0 + static_cast<double>(r - g) / d;
  int hh = static_cast<int>(std::lround(h * 255.0 / 6.0));
  hh = ((hh % 256) + 256) % 256;
  return {hh, std::clamp(s, 0, 255), l};
}

int HueChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  double v;
  if (t < 1.0 / 6) v = p + (q - p) * 6 * t;
  else if (t < 0.5) v = q;
  else if (t < 2.0 / 3) v = p + (q - p) * (2.0 / 3 - t) * 6;
  else v = p;
  return std::clamp(static_cast<int>(std::lround(v * 255)), 0, 255);
}

void FromHsl(const Hsl& c, int* r, int* g, int* b) {
  const double h = c.h / 256.0, s = c.s / 255.0, l = c.l / 255.0;
  if (c.s == 0) {
    *r = *g = *b = c.l;
    return;
  }
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  *r = HueChannel(p, q, h + 1.0 / 3);
  *g = HueChannel(p, q, h);
  *b = HueChannel(p, q, h - 1.0 / 3);
}

// The six hue sectors (0..255 scale): red, yellow, green, cyan, blue, magenta.
int HueSector(int hue) {
  static const int kBounds[] = {21, 64, 106, 149, 192, 234};
  for (int i = 0; i < 6; ++i)
    if (hue < kBounds[i]) return i == 0 ? 0 : i;
  return 0;  // above 234 wraps round to red
}

}  // namespace

// The tint rule. Every kept pixel goes to hue, saturation, lightness; its hue sector decides how
// strongly it follows the new hue: pixels of the skin's accent sectors (cyan and blue, where the
// artwork's accents live) turn fully, neighbouring sectors (green, magenta) half way, warm
// sectors (red, yellow: skin tones in pictures, warning marks) keep their hue. Saturation and
// lightness scale by their percentages for every sector, and grey pixels (no saturation) only
// change lightness, so text and outlines stay neutral. Alpha never changes.
bool Image::Tint(int hue, int saturation, int lightness) {
  if (!m_bKeepPixels || m_keptPixels.empty() || !m_hBitmap) return false;
  static const int kFollow[6] = {0, 0, 50, 100, 100, 50};  // percent per sector
  std::vector<uint8_t> out(m_keptPixels.size());
  for (size_t i = 0; i < m_keptPixels.size(); i += 4) {
    Hsl c = ToHsl(m_keptPixels[i], m_keptPixels[i + 1], m_keptPixels[i + 2]);
    if (c.s > 0) {
      const int turn = hue * kFollow[HueSector(c.h)] / 100;
      c.h = (((c.h + turn) % 256) + 256) % 256;
      c.s = std::clamp(c.s * saturation / 100, 0, 255);
    }
    c.l = std::clamp(c.l * lightness / 100, 0, 255);
    int r, g, b;
    FromHsl(c, &r, &g, &b);
    out[i] = static_cast<uint8_t>(r);
    out[i + 1] = static_cast<uint8_t>(g);
    out[i + 2] = static_cast<uint8_t>(b);
    out[i + 3] = m_keptPixels[i + 3];
  }
  StoreRgba(out.data());
  return true;
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// One memory device context shared by all picture drawing (the UI thread's).
HDC SharedImageDc() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

void Piece(HDC hdc, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, bool alpha) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  if (alpha) {
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(hdc, x, y, w, h, src, sx, sy, sw, sh, blend);
  } else if (w == sw && h == sh) {
    BitBlt(hdc, x, y, w, h, src, sx, sy, SRCCOPY);
  } else {
    StretchBlt(hdc, x, y, w, h, src, sx, sy, sw, sh, SRCCOPY);
  }
}

}  // namespace

void DrawImage(HDC hdc, const RECT& rect, const Image* image) {
  if (!image || image->IsEmpty()) return;
  HDC src = SharedImageDc();
  HGDIOBJ old = SelectObject(src, image->m_hBitmap);
  Piece(hdc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, src, 0, 0, image->m_nWidth,
        image->m_nHeight, image->m_bHasAlpha);
  SelectObject(src, old);
}

void DrawImageGrid(HDC hdc, const RECT& rect, const Image* image, int left, int top, int right, int bottom) {
  if (!image || image->IsEmpty()) return;
  const int iw = image->m_nWidth, ih = image->m_nHeight;
  // Grid values beyond the picture would read outside it: they are cut to what the picture has.
  left = std::clamp(left, 0, iw);
  right = std::clamp(right, 0, iw - left);
  top = std::clamp(top, 0, ih);
  bottom = std::clamp(bottom, 0, ih - top);
  const int x0 = rect.left, y0 = rect.top, x3 = rect.right, y3 = rect.bottom;
  if (x3 <= x0 || y3 <= y0) return;
  const int x1 = x0 + left, x2 = x3 - right, y1 = y0 + top, y2 = y3 - bottom;
  const int cw = iw - left - right, ch = ih - top - bottom;  // centre of the picture
  const int dw = x2 - x1, dh = y2 - y1;                      // centre of the destination
  const bool a = image->m_bHasAlpha;
  HDC src = SharedImageDc();
  HGDIOBJ old = SelectObject(src, image->m_hBitmap);
  Piece(hdc, x0, y0, left, top, src, 0, 0, left, top, a);
  Piece(hdc, x2, y0, right, top, src, iw - right, 0, right, top, a);
  Piece(hdc, x0, y2, left, bottom, src, 0, ih - bottom, left, bottom, a);
  Piece(hdc, x2, y2, right, bottom, src, iw - right, ih - bottom, right, bottom, a);
  Piece(hdc, x1, y0, dw, top, src, left, 0, cw, top, a);
  Piece(hdc, x1, y2, dw, bottom, src, left, ih - bottom, cw, bottom, a);
  Piece(hdc, x0, y1, left, dh, src, 0, top, left, ch, a);
  Piece(hdc, x2, y1, right, dh, src, iw - right, top, right, ch, a);
  Piece(hdc, x1, y1, dw, dh, src, left, top, cw, ch, a);
  SelectObject(src, old);
}

void DrawImageMaybeGrid(HDC hdc, const RECT& rect, const Image* image, const uint8_t grid[4]) {
  if (grid[0] || grid[1] || grid[2] || grid[3])
    DrawImageGrid(hdc, rect, image, grid[0], grid[1], grid[2], grid[3]);
  else
    DrawImage(hdc, rect, image);
}
