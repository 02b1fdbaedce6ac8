/*
 * Renders a looping moving background. Each of 40 frames paints a dark vertical gradient, strokes
 * six swaying Bézier ribbons with horizontal colour gradients, then paints the still foreground
 * PNG on top. All frames are held in memory so that a palette can be fitted from a sample of them
 * before the GIF is opened and written. The sway is periodic in t over [0, 1), so the last frame
 * leads into the first.
 */
#include "content/generator/Backgrounds.h"

#include <cmath>
#include <vector>

#include "content/generator/Pixels.h"

namespace contentgen {

namespace {

constexpr int kFrames = 40;
constexpr int kDelayCs = 10;  // a slow, calm loop of four seconds

// Each ribbon has a baseline y, a stroke width, a peak opacity, and which end starts violet.
struct Ribbon {
  double y, width, opacity;
  bool violet_first;
};
const Ribbon kRibbons[] = {{418, 40, 0.5, false}, {436, 14, 0.8, true}, {452, 4, 0.9, false},
                           {428, 24, 0.35, true}, {400, 2, 0.7, true},  {470, 60, 0.18, false}};

// When violet_first is set, the gradient spans the full width: faint violet at the left, full
// light blue at 60%, and clear blue at the right. Otherwise it is mirrored, with full blue at 45%.
// The caller owns the returned pattern and must destroy it.
cairo_pattern_t* RibbonColours(bool violet_first, double opacity) {
  const Rgb blue = Hex("#3D8BFF"), light = Hex("#5A9CFF"), violet = Hex("#8A5CFF");
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, kEffectWidth, 0);
  if (violet_first) {
    cairo_pattern_add_color_stop_rgba(p, 0.0, violet.r, violet.g, violet.b, 0.1 * opacity);
    cairo_pattern_add_color_stop_rgba(p, 0.6, light.r, light.g, light.b, opacity);
    cairo_pattern_add_color_stop_rgba(p, 1.0, blue.r, blue.g, blue.b, 0.0);
  } else {
    cairo_pattern_add_color_stop_rgba(p, 0.0, blue.r, blue.g, blue.b, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 0.45, blue.r, blue.g, blue.b, opacity);
    cairo_pattern_add_color_stop_rgba(p, 1.0, violet.r, violet.g, violet.b, 0.1 * opacity);
  }
  return p;
}

void DrawFrame(cairo_t* cr, double t) {
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, kEffectHeight);
  const Rgb top = Hex("#1F2023"), bottom = Hex("#141519");
  cairo_pattern_add_color_stop_rgb(bg, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(bg, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  cairo_pattern_destroy(bg);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 6; ++i) {
    const Ribbon& r = kRibbons[i];
    // The bend amplitude grows from 18 for ribbon 0 to 48 for ribbon 5.
    const double a = 18 + i * 6;
    // Each control point sways on its own phase; whole periods per loop keep the loop seamless.
    auto sway = [&](int k) { return 16 * std::sin(2 * kPi * (t + 0.17 * i + 0.29 * k)); };
    const double c1y = r.y - 2 * a + sway(0), c2y = r.y + a + sway(1), ey = r.y - a + sway(2);
    const double c4y = r.y - 2.2 * a + sway(3), e2y = r.y - 1.2 * a + sway(4);
    // The path starts at x = -20, so its round cap falls left of the picture.
    cairo_move_to(cr, -20, r.y + sway(5) * 0.5);
    cairo_curve_to(cr, 160, c1y, 300, c2y, 420, ey);
    // The first control point mirrors the previous curve's second control point about the join
    // (420, ey), giving (540, 2 ey - c2y). This keeps the tangent continuous, so the ribbon has no
    // kink there.
    cairo_curve_to(cr, 2 * 420 - 300, 2 * ey - c2y, 600, c4y, 660, e2y);
    cairo_pattern_t* colours = RibbonColours(r.violet_first, r.opacity);
    cairo_set_source(cr, colours);
    cairo_set_line_width(cr, r.width);
    cairo_stroke(cr);
    cairo_pattern_destroy(colours);
  }
}

}  // namespace

bool WriteMovingBackground(const std::string& front_png, const std::string& out_gif) {
  Surface front = LoadPng(front_png);
  if (!front) return false;
  std::vector<Surface> frames;
  for (int f = 0; f < kFrames; ++f) {
    // The frames are opaque RGB24 surfaces, so the foreground is composited over ribbons and
    // background with no transparency left.
    frames.push_back(NewSurface(kEffectWidth, kEffectHeight, CAIRO_FORMAT_RGB24));
    Context cr = NewContext(frames.back().get());
    DrawFrame(cr.get(), static_cast<double>(f) / kFrames);
    cairo_set_source_surface(cr.get(), front.get(), 0, 0);
    cairo_paint(cr.get());
  }
  GifWriter gif(kEffectWidth, kEffectHeight, {});
  std::vector<cairo_surface_t*> samples;
  // The palette starts empty and is fitted from frames 0, 5, …, 35, which is eight samples. All 40
  // frames then share it.
  for (int f = 0; f < kFrames; f += 5) samples.push_back(frames[f].get());
  if (!gif.FitPalette(samples) || !gif.Open(out_gif)) return false;
  for (const Surface& frame : frames)
    if (!gif.AddFrame(frame.get(), kDelayCs)) return false;
  return gif.Close();
}

}  // namespace contentgen
