// contentgen: makes the suite's content at build time (see content/CMakeLists.txt and
// content/generate). Every command writes one file or one set of files and is deterministic.
//
//   contentgen anim NAME OUT.gif            snow | hearts | bubbles | sparkles
//   contentgen sound NAME OUT.wav           laughter | applause | scream | cheering
//   contentgen mask NAME OUT.png            circle | heart | star | diamond | whiten_soft
//   contentgen flatten overlay|additive IN.png OUT.png
//                                           drawn artwork (with alpha) -> the picture the engine composes
//   contentgen portrait OUT.png             the portrait previews are made on
//   contentgen bg-motion FRONT.png OUT.gif  the moving black background under its still foreground
//   contentgen preview BIN_DIR EFFECT.efc AT_MS OUT.png
//   contentgen whitening-previews BIN_DIR SKINWHITENING.XML MASK_DIR OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/generator/Animations.h"
#include "content/generator/Backgrounds.h"
#include "content/generator/Masks.h"
#include "content/generator/Pixels.h"
#include "content/generator/Portrait.h"
#include "content/generator/Previews.h"
#include "content/generator/Sounds.h"

using namespace contentgen;

namespace {

bool Flatten(const std::string& mode, const std::string& in, const std::string& out) {
  if (mode != "overlay" && mode != "additive") return false;
  Surface s = LoadPng(in);
  if (!s) return false;
  // rsvg-convert writes ARGB32; draw it on a surface of ours so the format is known.
  Surface argb = NewSurface(cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()));
  Context cr = NewContext(argb.get());
  cairo_set_source_surface(cr.get(), s.get(), 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  FlattenForEngine(argb.get(), mode == "overlay" ? Blend::kOverlay : Blend::kAdditive);
  Surface rgb = NewSurface(cairo_image_surface_get_width(s.get()), cairo_image_surface_get_height(s.get()),
                           CAIRO_FORMAT_RGB24);
  cr = NewContext(rgb.get());
  cairo_set_source_surface(cr.get(), argb.get(), 0, 0);
  cairo_paint(cr.get());
  cr.reset();
  return SavePng(rgb.get(), out);
}

bool Run(const std::vector<std::string>& a) {
  if (a.size() == 3 && a[0] == "anim") return WriteAnimation(a[1], a[2]);
  if (a.size() == 3 && a[0] == "sound") return WriteSound(a[1], a[2]);
  if (a.size() == 3 && a[0] == "mask") return WriteMask(a[1], a[2]);
  if (a.size() == 4 && a[0] == "flatten") return Flatten(a[1], a[2], a[3]);
  if (a.size() == 3 && a[0] == "bg-motion") return WriteMovingBackground(a[1], a[2]);
  if (a.size() == 2 && a[0] == "portrait") return SavePng(DrawPortrait().get(), a[1]);
  if (a.size() == 5 && a[0] == "preview") return WriteEffectPreview(a[1], a[2], std::atoi(a[3].c_str()), a[4]);
  if (a.size() == 5 && a[0] == "whitening-previews") return WriteWhiteningPreviews(a[1], a[2], a[3], a[4]);
  std::fputs("contentgen: unknown command or wrong number of arguments (see content/generator/main.cpp)\n", stderr);
  return false;
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1; }
