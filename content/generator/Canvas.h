// Drawing helpers of the content generator: cairo surfaces under RAII, PNG files, colours and a
// seeded random generator, so that every file the generator writes is the same on every run.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace contentgen {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Effect pictures are drawn for the engine's usual output size.
inline constexpr int kEffectWidth = 640;
inline constexpr int kEffectHeight = 480;

Surface NewSurface(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32);
Context NewContext(cairo_surface_t* surface);
// Null (and a message on stderr) when the file cannot be read as a PNG.
Surface LoadPng(const std::string& path);
// False (and a message on stderr) when the file cannot be written.
bool SavePng(cairo_surface_t* surface, const std::string& path);

struct Rgb {
  double r, g, b;  // 0 .. 1
};
// "#RRGGBB" as a colour.
Rgb Hex(const char* hex);
void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0);

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed) {}
  uint64_t Next();
  double Uniform();                     // [0, 1)
  double Range(double lo, double hi);   // [lo, hi)
  int Int(int lo, int hi);              // [lo, hi]
  double Gauss();                       // standard normal

 private:
  uint64_t m_state;
};

inline constexpr double kPi = 3.14159265358979323846;

// Paths used by several pictures.
void HeartPath(cairo_t* cr, double cx, double cy, double size);  // size = width of the heart
void StarPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation);

}  // namespace contentgen
