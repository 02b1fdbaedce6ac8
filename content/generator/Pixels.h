// From drawn artwork to the pictures the engine composes. An effect frame has no alpha: the
// engine either adds it to the camera picture (additive effects, attribute "1") or copies every
// pixel that is not pure black (overlay effects). Artwork is drawn with alpha on transparency and
// flattened here by the rule of its effect kind.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "content/generator/Canvas.h"

namespace contentgen {

enum class Blend {
  kOverlay,   // opaque where alpha >= 50 %, with the colour as drawn; black elsewhere
  kAdditive,  // the artwork composed over black: soft edges and glows add light
};

// Flattens an ARGB32 surface in place. Overlay pictures get hard edges because the engine has no
// partial transparency: a soft edge would become a dark fringe over the picture. An opaque pixel
// drawn pure black becomes (1, 1, 1) so that it still shows.
void FlattenForEngine(cairo_surface_t* surface, Blend blend);

// Writes an animated GIF that loops forever, in one of two palettes:
// - ramps (the constructor with base colours): black and, for each base colour, a ramp of levels
//   from dark to the full colour. Effect frames are glows and shapes of a few colours over black,
//   which such ramps render without visible banding, and black stays exactly black.
// - fitted (FitPalette): a median cut over sample frames, for whole pictures with gradients;
//   frames are then dithered with a fixed 4 x 4 pattern, which hides the steps of the palette and
//   stays still wherever the picture does.
class GifWriter {
 public:
  GifWriter(int width, int height, std::vector<Rgb> base_colours);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Replaces the ramps by a palette fitted to `samples` (surfaces of the writer's size); call
  // before Open. False when the palette cannot be made.
  bool FitPalette(const std::vector<cairo_surface_t*>& samples);
  bool Open(const std::string& path);
  // A flattened frame (ARGB32 or RGB24 surface of the writer's size) shown for delay_cs
  // hundredths of a second.
  bool AddFrame(cairo_surface_t* frame, int delay_cs);
  bool Close();

 private:
  uint8_t IndexOf(uint32_t rgb);
  uint8_t NearestIndex(uint32_t rgb);

  struct Impl;
  std::unique_ptr<Impl> m;
};

}  // namespace contentgen
