/*
 * Provides small cairo helpers shared by the generators: creating surfaces and contexts as owning
 * handles, loading and saving PNG files with a message on stderr on failure, parsing hex colours,
 * a seeded generator that repeats its sequence for a given seed, and heart and star outlines. The
 * path builders only add a closed sub-path. Callers choose the source and fill or stroke it.
 */
#include "content/generator/Canvas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace contentgen {

Surface NewSurface(int width, int height, cairo_format_t format) {
  return Surface(cairo_image_surface_create(format, width, height));
}

Context NewContext(cairo_surface_t* surface) { return Context(cairo_create(surface)); }

// cairo returns an error surface rather than null on failure, so the status check is what detects
// a bad file. That surface is dropped and null is returned.
Surface LoadPng(const std::string& path) {
  Surface s(cairo_image_surface_create_from_png(path.c_str()));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "contentgen: cannot read the PNG file %s\n", path.c_str());
    return nullptr;
  }
  return s;
}

bool SavePng(cairo_surface_t* surface, const std::string& path) {
  // Flushing first ensures pending drawing is in the pixel data that is written.
  cairo_surface_flush(surface);
  if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "contentgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

Rgb Hex(const char* hex) {
  // The leading '#' is optional, and parsing stops at the first non-hex character. For example,
  // "#FF8000" gives r 1.0, g 128/255 ≈ 0.502, b 0. Unparsable text gives 0, which is black.
  const unsigned long v = std::strtoul(hex + (hex[0] == '#' ? 1 : 0), nullptr, 16);
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0};
}

void SetColour(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

uint64_t Random::Next() {
  // The state advances by a fixed step on each call and is then mixed by shift-xor-multiply
  // rounds. The same seed always yields the same sequence.
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits of Next and divides by 2^53, giving a value in [0, 1) that is never 1.
double Random::Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

double Random::Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }

// Both ends are inclusive. For example, Int(1, 3) takes Next() % 3, which is 0 to 2, and returns 1
// to 3. hi must not be below lo.
int Random::Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

double Random::Gauss() {
  // Box-Muller; the first uniform is kept away from 0 so that the logarithm stays finite.
  const double u1 = 1.0 - Uniform();
  const double u2 = Uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
}

void HeartPath(cairo_t* cr, double cx, double cy, double size) {
  // Spans x from cx - size/2 to cx + size/2, with the point at cy + 0.95 s and the cleft between
  // the lobes at cy - 0.5 s. Two curves form each side.
  const double s = size / 2.0;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, cx, cy + 0.95 * s);
  cairo_curve_to(cr, cx - 0.35 * s, cy + 0.6 * s, cx - 1.0 * s, cy + 0.2 * s, cx - 1.0 * s, cy - 0.3 * s);
  cairo_curve_to(cr, cx - 1.0 * s, cy - 0.8 * s, cx - 0.3 * s, cy - 1.05 * s, cx, cy - 0.5 * s);
  cairo_curve_to(cr, cx + 0.3 * s, cy - 1.05 * s, cx + 1.0 * s, cy - 0.8 * s, cx + 1.0 * s, cy - 0.3 * s);
  cairo_curve_to(cr, cx + 1.0 * s, cy + 0.2 * s, cx + 0.35 * s, cy + 0.6 * s, cx, cy + 0.95 * s);
  cairo_close_path(cr);
}

void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation) {
  cairo_new_sub_path(cr);
  for (int i = 0; i < 2 * points; ++i) {
    const double r = (i % 2 == 0) ? outer : inner;
    // Vertices alternate between the outer and inner radius, pi/points apart. The first is an
    // outer point straight above the centre when rotation is 0, since y grows downward. Five
    // points give ten vertices 36 degrees apart.
    const double a = rotation - kPi / 2 + i * kPi / points;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

}  // namespace contentgen
