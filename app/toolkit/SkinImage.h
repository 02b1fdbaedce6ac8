// Pictures of the skin and the drawing of pictures (stretched and nine-slice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/toolkit/IRescObject.h"
#include "platform/gfx/gdi.h"


// A decoded picture: a 32-bit top-down section with premultiplied blue, green, red, alpha.
class Image : public IRescObject {
 public:
  Image() = default;
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // An entry starting with the byte 1 keeps its decoded pixels after that marker (for Tint).
  bool Reload(const void* data, size_t size) override;
  // Recolours a picture that kept its pixels; see the rule in the implementation. `hue` turns
  // the colour wheel (0..255 is one full turn), `saturation` and `lightness` are percentages
  // (100 keeps them). Pictures without kept pixels are left alone (false).
  virtual bool Tint(int hue, int saturation, int lightness);

  bool IsEmpty() const { return m_hBitmap == nullptr; }

  platform::HBITMAP m_hBitmap = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<uint8_t> m_keptPixels;  // RGBA, only with the marker byte
  bool m_bHasAlpha = false;
  bool m_bKeepPixels = false;

  // Pictures larger than this in either direction are refused as damaged or hostile.
  static constexpr int kMaxSide = 8192;

 private:
  void Free();
  // Writes RGBA pixels into the section, premultiplied.
  void StoreRgba(const uint8_t* rgba);
};

// The whole picture stretched over the rectangle: blended when it has alpha, copied otherwise.
void DrawImage(platform::HDC hdc, const platform::RECT& rect, const Image* image);
// Nine-slice: corners 1:1, edges stretched along their side, the centre both ways.
void DrawImageGrid(platform::HDC hdc, const platform::RECT& rect, const Image* image, int left, int top, int right,
                   int bottom);
// The grid form when any of the four values is set, else the stretched form.
void DrawImageMaybeGrid(platform::HDC hdc, const platform::RECT& rect, const Image* image, const uint8_t grid[4]);
