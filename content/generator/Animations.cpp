// The animated effects: particles drawn frame by frame with cairo and written as looping GIFs.
// Every particle's motion is periodic in the loop's length (whole screen crossings, whole sway
// periods), so the last frame runs into the first without a jump.
#include "content/generator/Animations.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "content/generator/Pixels.h"

namespace contentgen {

namespace {

// Each frame is drawn at t = f / kFrames, so t runs over [0, 1) and never reaches 1. A motion
// whose period divides 1 therefore loops seamlessly. At 7 centiseconds a frame, 54 frames last
// 3.78 s.
constexpr int kFrames = 54;
constexpr int kDelayCs = 7;  // about the engine's 15 frames per second

// std::fmod keeps the sign of v, so a negative remainder is moved up by one range. The result is
// in [0, range): for example, Wrap(-30, 520) gives -30 + 520 = 490.
double Wrap(double v, double range) {
  v = std::fmod(v, range);
  return v < 0 ? v + range : v;
}

// Alpha falls from strength at the centre to 45% of it at 35% of the radius, and to zero at the
// rim. The pattern can be destroyed after the fill because cairo_set_source keeps its own
// reference. It stays the current source until the caller sets another.
void Glow(cairo_t* cr, double x, double y, double radius, Rgb c, double strength) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, radius);
  cairo_pattern_add_color_stop_rgba(p, 0.0, c.r, c.g, c.b, strength);
  cairo_pattern_add_color_stop_rgba(p, 0.35, c.r, c.g, c.b, strength * 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1.0, c.r, c.g, c.b, 0.0);
  cairo_set_source(cr, p);
  cairo_arc(cr, x, y, radius, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Falling snow in three depths: far flakes small and dim, near flakes larger crystals.
void DrawSnow(cairo_t* cr, double t) {
  // The fixed seed regenerates the same flakes on every frame, so only t moves them. Each flake
  // makes all seven of its draws before the `continue` below. This keeps the draw sequence
  // identical on every frame.
  Random rnd(0x5A0E5ull);
  const Rgb white = Hex("#FFFFFF"), ice = Hex("#DCEBFF");
  struct Layer {
    int count;
    double r_lo, r_hi, bright;
    int crossings;
  } layers[] = {{70, 1.4, 2.4, 0.55, 1}, {40, 2.6, 4.0, 0.8, 2}, {12, 7.0, 10.0, 0.95, 3}};
  for (const Layer& layer : layers) {
    for (int i = 0; i < layer.count; ++i) {
      const double x0 = rnd.Range(0, kEffectWidth), y0 = rnd.Range(0, kEffectHeight + 40);
      const double r = rnd.Range(layer.r_lo, layer.r_hi);
      const double sway = rnd.Range(6, 22), phase = rnd.Range(0, 2 * kPi);
      const int sway_periods = rnd.Int(1, 2);
      const double spin = rnd.Range(0, kPi);
      // The fall per loop is a whole number of wrap ranges, so t = 0 and t → 1 give the same y.
      // For example, crossings 2 at t = 0.5 moves a flake exactly one range, back to its start.
      // The -20 lets flakes enter above the top and leave below the bottom.
      const double y = Wrap(y0 + t * layer.crossings * (kEffectHeight + 40), kEffectHeight + 40) - 20;
      const double x = x0 + sway * std::sin(2 * kPi * sway_periods * t + phase);
      // Only the third layer has r_lo of 5 or more, so only it draws crystals. In the other
      // layers, flakes with i divisible by 3 glow ice-blue and the rest white.
      if (layer.r_lo < 5) {
        Glow(cr, x, y, r * 2.2, i % 3 ? white : ice, layer.bright);
        continue;
      }
      // A six-armed crystal with a soft halo.
      Glow(cr, x, y, r * 1.6, ice, 0.35);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      // Each crystal turns once per loop, alternating direction with the parity of i, which keeps
      // the loop seamless.
      cairo_rotate(cr, spin + 2 * kPi * t * (i % 2 ? 1 : -1));
      SetColour(cr, white, layer.bright);
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      // The six arms are 60 degrees apart. Each arm is a spoke of length r with two side branches
      // running from 0.55 r out to 0.8 r, spread by 0.28 r.
      for (int arm = 0; arm < 6; ++arm) {
        cairo_save(cr);
        cairo_rotate(cr, arm * kPi / 3);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, 0, -r);
        cairo_move_to(cr, 0, -r * 0.55);
        cairo_line_to(cr, -r * 0.28, -r * 0.8);
        cairo_move_to(cr, 0, -r * 0.55);
        cairo_line_to(cr, r * 0.28, -r * 0.8);
        cairo_stroke(cr);
        cairo_restore(cr);
      }
      cairo_restore(cr);
    }
  }
}

// Hearts rising along both sides, clear of the face in the middle; they grow in and shrink away.
void DrawHearts(cairo_t* cr, double t) {
  Random rnd(0x4EA27ull);
  const Rgb colours[] = {Hex("#FF5C8A"), Hex("#E5484D"), Hex("#FF8FB1"), Hex("#F03E6E")};
  const int count = 16;
  for (int i = 0; i < count; ++i) {
    // Even i go to a left lane at x 40 to 150 and odd i to a right lane at x 490 to 600. Colours
    // cycle with i, independent of side.
    const bool left = i % 2 == 0;
    const double lane = left ? rnd.Range(40, 150) : rnd.Range(490, 600);
    const double size = rnd.Range(26, 54);
    const double y0 = rnd.Range(0, 1);
    const double phase = rnd.Range(0, 2 * kPi);
    const Rgb c = colours[i % 4];
    const double travel = Wrap(y0 + t, 1.0);  // 0 at the bottom, 1 at the top
    // As travel goes from 0 to 1, y goes from kEffectHeight + 40 to -40. Each heart therefore
    // starts and ends off the picture.
    const double y = kEffectHeight + 40 - travel * (kEffectHeight + 80);
    const double x = lane + 18 * std::sin(2 * kPi * 2 * t + phase);
    // The size factor ramps up over the first 12% of travel and down over the last 25%. For
    // example, travel 0.06 gives 0.5 and travel 0.9 gives 0.4. The heart never drops below 35% of
    // its size.
    const double grow = std::min(1.0, travel / 0.12) * std::min(1.0, (1.0 - travel) / 0.25);
    const double s = size * (0.35 + 0.65 * grow);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, 0.25 * std::sin(2 * kPi * t + phase));
    HeartPath(cr, 0, 0, s);
    SetColour(cr, c);
    // The preserved path is stroked again in white, with a width of at least 1.5.
    cairo_fill_preserve(cr);
    SetColour(cr, Hex("#FFFFFF"), 0.9);
    cairo_set_line_width(cr, std::max(1.5, s * 0.07));
    cairo_stroke(cr);
    // A glossy highlight on the upper left lobe.
    cairo_save(cr);
    cairo_translate(cr, -s * 0.24, -s * 0.2);
    cairo_rotate(cr, -0.6);
    // Scaling a unit circle gives an ellipse with semi-axes 0.14 s and 0.07 s. The path outlives
    // cairo_restore, so it is filled after the transform is undone.
    cairo_scale(cr, s * 0.14, s * 0.07);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    SetColour(cr, Hex("#FFE3EC"));
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// Soap bubbles: a thin iridescent rim, a bright highlight and a faint second reflection.
void DrawBubbles(cairo_t* cr, double t) {
  Random rnd(0xB0BB1E5ull);
  const Rgb cyan = Hex("#8FE3FF"), pink = Hex("#FF9FE0"), yellow = Hex("#FFF2A0"), white = Hex("#FFFFFF");
  for (int i = 0; i < 20; ++i) {
    const double r = rnd.Range(12, 40);
    const double x0 = rnd.Range(20, kEffectWidth - 20), y0 = rnd.Range(0, 1);
    const double phase = rnd.Range(0, 2 * kPi);
    // Bubbles of radius over 26 rise once per loop; smaller ones rise twice.
    const int crossings = r > 26 ? 1 : 2;
    const double travel = Wrap(y0 + crossings * t, 1.0);
    // y runs from kEffectHeight + r down to -r, so the whole bubble enters and leaves the picture.
    const double y = kEffectHeight + r - travel * (kEffectHeight + 2 * r);
    const double x = x0 + 14 * std::sin(2 * kPi * 2 * t + phase);
    // Rim: a radial gradient that is clear inside and coloured near the edge.
    cairo_pattern_t* rim = cairo_pattern_create_radial(x, y, r * 0.55, x, y, r);
    // Stops are measured between the inner radius 0.55 r and the outer radius r. Stop 0.75 lies at
    // 0.55 r + 0.75 × 0.45 r ≈ 0.89 r, and stop 0.93 lies at about 0.97 r.
    cairo_pattern_add_color_stop_rgba(rim, 0.0, cyan.r, cyan.g, cyan.b, 0.0);
    cairo_pattern_add_color_stop_rgba(rim, 0.75, cyan.r, cyan.g, cyan.b, 0.18);
    cairo_pattern_add_color_stop_rgba(rim, 0.93, white.r, white.g, white.b, 0.55);
    cairo_pattern_add_color_stop_rgba(rim, 1.0, cyan.r, cyan.g, cyan.b, 0.0);
    cairo_set_source(cr, rim);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    // Iridescent arcs on opposite sides.
    cairo_set_line_width(cr, std::max(1.2, r * 0.08));
    SetColour(cr, pink, 0.55);
    // The pink arc is shifted by up to about 0.63 rad, depending on phase.
    cairo_arc(cr, x, y, r * 0.9, 0.2 * kPi + phase * 0.1, 0.7 * kPi + phase * 0.1);
    cairo_stroke(cr);
    SetColour(cr, yellow, 0.45);
    cairo_arc(cr, x, y, r * 0.9, 1.1 * kPi, 1.45 * kPi);
    cairo_stroke(cr);
    // The main highlight sits upper left; a smaller, fainter reflection sits lower right.
    Glow(cr, x - r * 0.38, y - r * 0.4, r * 0.32, white, 0.95);
    Glow(cr, x + r * 0.35, y + r * 0.42, r * 0.14, white, 0.5);
  }
}

// Twinkling four-pointed glints and slowly falling glitter, kept mostly to the edges.
void DrawSparkles(cairo_t* cr, double t) {
  Random rnd(0x57A2ull);
  const Rgb gold = Hex("#FFD37A"), white = Hex("#FFFFFF"), sky = Hex("#BFE6FF");
  const Rgb colours[] = {gold, white, sky, gold};
  for (int i = 0; i < 40; ++i) {
    double x = rnd.Range(10, kEffectWidth - 10), y = rnd.Range(10, kEffectHeight - 10);
    // Push glints out of the central oval where a face usually is.
    const double dx = (x - 320) / 200, dy = (y - 230) / 180;
    // A point inside the ellipse centred at (320, 230), with semi-axes 200 and 180, is moved 150
    // px outward. For example, (400, 230) gives dx = 0.4, so x becomes 550. The point is moved
    // once, so one near the oval's edge can still land inside.
    if (dx * dx + dy * dy < 1) x = x < 320 ? x - 150 : x + 150;
    const double size = rnd.Range(14, 30);
    const double phase = rnd.Range(0, 1);
    const int speed = rnd.Int(1, 3);
    const double s = std::sin(2 * kPi * (speed * t + phase));
    // b is sin cubed on the positive half-wave and 0 otherwise, so each glint shows for at most
    // half of each of its 1 to 3 cycles per loop. The skip below comes after all five draws for
    // the glint, so later draws stay the same on every frame.
    const double b = s > 0 ? s * s * s : 0.0;
    if (b < 0.02) continue;
    const Rgb c = colours[i % 4];
    Glow(cr, x, y, size * 1.3 * b + 3, c, 0.9 * b);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, 0.3 * std::sin(2 * kPi * t + phase * 6));
    const double len = size * (0.4 + 0.6 * b), thick = len * 0.14;
    // The two diamonds at 0 and 90 degrees form a four-pointed star. Sub-paths survive save and
    // restore, so one fill after the loop covers both.
    for (int arm = 0; arm < 2; ++arm) {
      cairo_save(cr);
      cairo_rotate(cr, arm * kPi / 2);
      cairo_move_to(cr, 0, -len);
      cairo_line_to(cr, thick, 0);
      cairo_line_to(cr, 0, len);
      cairo_line_to(cr, -thick, 0);
      cairo_close_path(cr);
      cairo_restore(cr);
    }
    SetColour(cr, white, b);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // These glitter specks draw from the same generator after the glints. Changing the number of
  // glint draws therefore changes every speck. Each speck falls one height per loop and pulses
  // three times.
  for (int i = 0; i < 90; ++i) {
    const double x0 = rnd.Range(0, kEffectWidth), y0 = rnd.Range(0, kEffectHeight);
    const double phase = rnd.Range(0, 1);
    const double y = Wrap(y0 + t * kEffectHeight, kEffectHeight);
    const double x = x0 + 8 * std::sin(2 * kPi * (t + phase));
    const double s = 0.5 + 0.5 * std::sin(2 * kPi * (3 * t + phase));
    Glow(cr, x, y, 3.5, colours[i % 3], 0.45 + 0.55 * s);
  }
}

// blend goes to FlattenForEngine, palette to the GifWriter, and draw receives the loop time t in
// [0, 1).
struct Animation {
  const char* name;
  Blend blend;
  std::vector<Rgb> palette;
  std::function<void(cairo_t*, double)> draw;
};

const std::vector<Animation>& Animations() {
  // This function-local static is built on the first call and shared afterwards.
  static const std::vector<Animation> list{
      {"snow", Blend::kAdditive, {Hex("#FFFFFF"), Hex("#DCEBFF")}, DrawSnow},
      {"hearts", Blend::kOverlay, {Hex("#FF5C8A"), Hex("#E5484D"), Hex("#FF8FB1"), Hex("#F03E6E"), Hex("#FFE3EC")},
       DrawHearts},
      {"bubbles", Blend::kAdditive, {Hex("#8FE3FF"), Hex("#FF9FE0"), Hex("#FFF2A0"), Hex("#FFFFFF")}, DrawBubbles},
      {"sparkles", Blend::kAdditive, {Hex("#FFD37A"), Hex("#FFFFFF"), Hex("#BFE6FF")}, DrawSparkles},
  };
  return list;
}

}  // namespace

std::vector<std::string> AnimationNames() {
  std::vector<std::string> names;
  for (const Animation& a : Animations()) names.push_back(a.name);
  return names;
}

// The animation is found by linear search over the list. Each frame gets a fresh surface, and its
// context is released before the surface is flattened and added to the GIF.
bool WriteAnimation(const std::string& name, const std::string& path) {
  for (const Animation& a : Animations()) {
    if (name != a.name) continue;
    GifWriter gif(kEffectWidth, kEffectHeight, a.palette);
    if (!gif.Open(path)) return false;
    for (int f = 0; f < kFrames; ++f) {
      Surface frame = NewSurface(kEffectWidth, kEffectHeight);
      Context cr = NewContext(frame.get());
      a.draw(cr.get(), static_cast<double>(f) / kFrames);
      cr.reset();
      FlattenForEngine(frame.get(), a.blend);
      if (!gif.AddFrame(frame.get(), kDelayCs)) return false;
    }
    return gif.Close();
  }
  // Reached only when no entry's name matches.
  std::fprintf(stderr, "contentgen: no animation named %s\n", name.c_str());
  return false;
}

}  // namespace contentgen
