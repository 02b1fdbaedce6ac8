// A webcam-like portrait, drawn: a person in a room, lit from the window, with the small
// irregularities of real skin (blemishes, uneven tone) and sensor grain. Previews show the effects
// on it, and the whitening presets were tuned by looking at their result on it.
#include "content/generator/Portrait.h"

#include <algorithm>
#include <cmath>

namespace contentgen {

namespace {

// Adds an elliptical sub-path. The transform is undone before any fill or stroke, so a later
// stroke keeps an even line width instead of one scaled by rx and ry. cairo_new_sub_path keeps the
// arc from joining the current point.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

// Fills and consumes the current path with a gradient from inner at the centre to outer at radius
// r.
void RadialFill(cairo_t* cr, double cx, double cy, double r, Rgb inner, double a_in, Rgb outer, double a_out) {
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, a_in);
  cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, a_out);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void Room(cairo_t* cr, int w, int h) {
  // The wall runs from darker at the left edge to lighter at the right, toward the window.
  cairo_pattern_t* wall = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgb(wall, 0, 0.55, 0.52, 0.49);
  cairo_pattern_add_color_stop_rgb(wall, 1, 0.78, 0.75, 0.70);
  cairo_set_source(cr, wall);
  cairo_paint(cr);
  cairo_pattern_destroy(wall);
  // The window on the right and its light on the wall.
  cairo_rectangle(cr, w * 0.78, h * 0.08, w * 0.2, h * 0.5);
  SetColour(cr, Hex("#EEF3F7"));
  cairo_fill(cr);
  cairo_set_line_width(cr, 6);
  SetColour(cr, Hex("#F7F5F0"));
  cairo_rectangle(cr, w * 0.78, h * 0.08, w * 0.2, h * 0.5);
  // The window's centre bar sits at 0.88 of the width, halfway across the frame that spans 0.78 to
  // 0.98.
  cairo_move_to(cr, w * 0.88, h * 0.08);
  cairo_line_to(cr, w * 0.88, h * 0.58);
  cairo_stroke(cr);
  // A shelf with a plant on the left.
  cairo_rectangle(cr, 0, h * 0.46, w * 0.22, 10);
  SetColour(cr, Hex("#6B4F3A"));
  cairo_fill(cr);
  Ellipse(cr, w * 0.1, h * 0.36, 46, 52);
  SetColour(cr, Hex("#4E7A4A"));
  cairo_fill(cr);
  Ellipse(cr, w * 0.13, h * 0.31, 30, 36);
  SetColour(cr, Hex("#5E9159"));
  cairo_fill(cr);
  cairo_rectangle(cr, w * 0.07, h * 0.4, 40, 36);
  SetColour(cr, Hex("#C96F4A"));
  cairo_fill(cr);
}

}  // namespace

Surface DrawPortrait() {
  const int w = kEffectWidth, h = kEffectHeight;
  Surface surface = NewSurface(w, h, CAIRO_FORMAT_RGB24);
  Context c = NewContext(surface.get());
  cairo_t* cr = c.get();
  Room(cr, w, h);

  const double cx = 320, cy = 235;
  const Rgb hair = Hex("#3B2A21"), skin_light = Hex("#F0C6A6"), skin_dark = Hex("#C98F6D");
  // Hair behind the head.
  Ellipse(cr, cx, cy - 18, 128, 150);
  SetColour(cr, hair);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - 128, cy - 18, 256, 150);
  cairo_fill(cr);
  // The neck, then shoulders in a sweater over its lower end.
  cairo_rectangle(cr, cx - 38, cy + 80, 76, 80);
  SetColour(cr, skin_dark);
  cairo_fill(cr);
  // The sweater spans x = 90 to 550 on the bottom row, with a flat top from 270 to 370 at row 372.
  cairo_move_to(cr, 90, h);
  cairo_curve_to(cr, 100, 420, 180, 385, 270, 372);
  cairo_line_to(cr, 370, 372);
  cairo_curve_to(cr, 460, 385, 540, 420, 550, h);
  cairo_close_path(cr);
  SetColour(cr, Hex("#2F6F8F"));
  cairo_fill(cr);
  Ellipse(cr, cx, cy + 140, 44, 14);
  SetColour(cr, Hex("#285F7A"));
  cairo_fill(cr);
  // Ears and face, lit from the window on the right.
  Ellipse(cr, cx - 94, cy + 5, 16, 26);
  Ellipse(cr, cx + 94, cy + 5, 16, 26);
  SetColour(cr, skin_dark);
  cairo_fill(cr);
  Ellipse(cr, cx, cy, 95, 122);
  // The gradient centre sits up and to the right of the face centre, at (345, 210), so the right
  // side is lightest.
  RadialFill(cr, cx + 25, cy - 25, 150, skin_light, 1, skin_dark, 1);
  // Uneven tone and blemishes: what the whitening presets are meant to soften.
  Random rnd(0xFACEull);
  for (int i = 0; i < 26; ++i) {
    // The square root of a uniform value spreads the patches evenly over the area of the ellipse
    // instead of crowding its centre.
    const double a = rnd.Range(0, 2 * kPi), d = std::sqrt(rnd.Uniform());
    Ellipse(cr, cx + std::cos(a) * d * 80, cy + std::sin(a) * d * 100, rnd.Range(8, 22), rnd.Range(8, 22));
    SetColour(cr, Hex("#C07F66"), rnd.Range(0.06, 0.14));
    cairo_fill(cr);
  }
  for (int i = 0; i < 70; ++i) {
    const double a = rnd.Range(0, 2 * kPi), d = std::sqrt(rnd.Uniform());
    Ellipse(cr, cx + std::cos(a) * d * 84, cy + 10 + std::sin(a) * d * 100, rnd.Range(0.8, 2.0), rnd.Range(0.8, 2.0));
    SetColour(cr, Hex("#A8674F"), rnd.Range(0.2, 0.4));
    cairo_fill(cr);
  }
  // Cheeks.
  for (int side : {-1, 1}) {
    Ellipse(cr, cx + side * 52, cy + 40, 28, 20);
    RadialFill(cr, cx + side * 52, cy + 40, 30, Hex("#E07F7A"), 0.35, Hex("#E07F7A"), 0.0);
  }
  // Fringe.
  cairo_move_to(cr, cx - 100, cy - 40);
  cairo_curve_to(cr, cx - 90, cy - 140, cx + 60, cy - 160, cx + 102, cy - 50);
  cairo_curve_to(cr, cx + 60, cy - 95, cx - 20, cy - 100, cx - 100, cy - 40);
  SetColour(cr, hair);
  cairo_fill(cr);
  // Eyes and brows.
  for (int side : {-1, 1}) {
    const double ex = cx + side * 37, ey = cy - 20;
    Ellipse(cr, ex, ey, 17, 8.5);
    SetColour(cr, Hex("#F4F1EC"));
    cairo_fill(cr);
    cairo_arc(cr, ex, ey, 7, 0, 2 * kPi);
    SetColour(cr, Hex("#5B3A24"));
    cairo_fill(cr);
    cairo_arc(cr, ex, ey, 3.2, 0, 2 * kPi);
    SetColour(cr, Hex("#1E1410"));
    cairo_fill(cr);
    cairo_arc(cr, ex + 2.5, ey - 2.5, 1.8, 0, 2 * kPi);
    SetColour(cr, Hex("#FFFFFF"));
    cairo_fill(cr);
    cairo_set_line_width(cr, 2);
    SetColour(cr, Hex("#5A3A2C"));
    Ellipse(cr, ex, ey, 17, 8.5);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 5);
    // The round cap stays set for the nose stroke below.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The 2 * side offset tilts each brow so that its inner end is at ey - 22 and its outer end at
    // ey - 18, on both sides.
    cairo_move_to(cr, ex - 18, ey - 20 - 2 * side);
    cairo_curve_to(cr, ex - 6, ey - 30, ex + 6, ey - 30, ex + 18, ey - 20 + 2 * side);
    SetColour(cr, hair);
    cairo_stroke(cr);
  }
  // Nose and mouth.
  cairo_set_line_width(cr, 2.5);
  SetColour(cr, skin_dark);
  cairo_move_to(cr, cx + 4, cy - 5);
  cairo_curve_to(cr, cx + 10, cy + 20, cx + 12, cy + 32, cx + 2, cy + 36);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - 30, cy + 62);
  cairo_curve_to(cr, cx - 12, cy + 80, cx + 12, cy + 80, cx + 30, cy + 62);
  cairo_curve_to(cr, cx + 12, cy + 70, cx - 12, cy + 70, cx - 30, cy + 62);
  SetColour(cr, Hex("#B9585C"));
  cairo_fill(cr);
  cairo_move_to(cr, cx - 30, cy + 62);
  cairo_curve_to(cr, cx - 12, cy + 56, cx + 12, cy + 56, cx + 30, cy + 62);
  cairo_curve_to(cr, cx + 12, cy + 66, cx - 12, cy + 66, cx - 30, cy + 62);
  SetColour(cr, Hex("#C96A6C"));
  cairo_fill(cr);
  // The context is destroyed before the pixels are edited directly.
  c.reset();

  // Sensor grain over everything.
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // Noise with a standard deviation of 4 levels, truncated toward zero; one normal draw per
      // pixel, 307200 in all, taken after the blemishes.
      const int n = static_cast<int>(rnd.Gauss() * 4.0);
      const uint32_t p = row[x];
      // Each channel is clamped to 1..255, so no pixel ends pure black: 254 with n = +3 becomes
      // 255, and 2 with n = -4 becomes 1.
      auto ch = [&](int shift) { return static_cast<uint32_t>(std::clamp(int((p >> shift) & 0xFF) + n, 1, 255)); };
      row[x] = 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace contentgen
