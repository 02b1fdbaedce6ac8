// Owning handles for the cairo, Pango, GLib and fontconfig objects of the text processor.
//
// Each is a std::unique_ptr with the library's own release call, so every exit path of a drawing
// or setup function gives its objects back. Copies are impossible, moves are noexcept.
#pragma once

#include <memory>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <pango/pango.h>

namespace pictoria::text {

struct CairoDeleter {
  void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
  void operator()(cairo_font_options_t* options) const noexcept { cairo_font_options_destroy(options); }
  void operator()(cairo_path_t* path) const noexcept { cairo_path_destroy(path); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using CairoFontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoDeleter>;

// Any GObject (PangoLayout, PangoContext, PangoFontMap, PangoFont): one reference.
struct GObjectDeleter {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct PangoDeleter {
  void operator()(PangoFontDescription* desc) const noexcept { pango_font_description_free(desc); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, PangoDeleter>;

struct GFreeDeleter {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct FcDeleter {
  void operator()(FcConfig* config) const noexcept { FcConfigDestroy(config); }
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
  void operator()(FcFontSet* set) const noexcept { FcFontSetDestroy(set); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, FcDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcDeleter>;

// Saves the drawing state on construction and restores it (clip, source, line width, fill rule)
// when the scope ends.
class CairoStateGuard {
 public:
  explicit CairoStateGuard(cairo_t* cr) : m_cr(cr) { cairo_save(m_cr); }
  ~CairoStateGuard() { cairo_restore(m_cr); }
  CairoStateGuard(const CairoStateGuard&) = delete;
  CairoStateGuard& operator=(const CairoStateGuard&) = delete;

 private:
  cairo_t* m_cr;
};

}  // namespace pictoria::text
