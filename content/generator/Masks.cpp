/*
 * Draws the effect-size mask pictures and saves them as PNG. WriteMask paints black, then either a
 * soft grey oval or, through Shape, a hard white shape, and rejects any other name; MaskNames
 * lists the names it accepts.
 */
#include "content/generator/Masks.h"

#include <cstdio>

#include "content/generator/Canvas.h"

namespace contentgen {

namespace {

constexpr double kCx = kEffectWidth / 2.0, kCy = kEffectHeight / 2.0;

// Any name other than circle, heart or star gets the diamond; WriteMask calls it only with the
// four shape names.
void Shape(cairo_t* cr, const std::string& name) {
  if (name == "circle") {
    cairo_arc(cr, kCx, kCy, 150, 0, 2 * kPi);
  } else if (name == "heart") {
    HeartPath(cr, kCx, kCy + 10, 320);
  } else if (name == "star") {
    StarPath(cr, kCx, kCy + 12, 180, 78, 5, 0);
  } else {  // diamond
    cairo_move_to(cr, kCx, kCy - 175);
    cairo_line_to(cr, kCx + 175, kCy);
    cairo_line_to(cr, kCx, kCy + 175);
    cairo_line_to(cr, kCx - 175, kCy);
    cairo_close_path(cr);
  }
}

}  // namespace

std::vector<std::string> MaskNames() { return {"circle", "heart", "star", "diamond", "whiten_soft"}; }

bool WriteMask(const std::string& name, const std::string& path) {
  Surface s = NewSurface(kEffectWidth, kEffectHeight, CAIRO_FORMAT_RGB24);
  Context c = NewContext(s.get());
  cairo_t* cr = c.get();
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (name == "whiten_soft") {
    // An oval around the usual face position, fading to a lower level at the edges.
    const double edge = 0.55;
    cairo_set_source_rgb(cr, edge, edge, edge);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_translate(cr, kCx, kCy - 5);
    // Stretching y by 1.25 turns the 260-pixel radial into an oval reaching 260 pixels sideways
    // and 325 up and down from its centre.
    cairo_scale(cr, 1.0, 1.25);
    cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 260);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 0.45, 1, 1, 1);
    // Ending at the background level leaves no seam where the oval meets the grey painted before
    // it.
    cairo_pattern_add_color_stop_rgb(p, 1.0, edge, edge, edge);
    cairo_set_source(cr, p);
    cairo_arc(cr, 0, 0, 260, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
  } else if (name == "circle" || name == "heart" || name == "star" || name == "diamond") {
    // Without antialiasing every pixel is pure white or pure black.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    Shape(cr, name);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  } else {
    std::fprintf(stderr, "contentgen: no mask named %s\n", name.c_str());
    return false;
  }
  // The context is destroyed before saving, so all drawing is finished on the surface.
  c.reset();
  return SavePng(s.get(), path);
}

}  // namespace contentgen
