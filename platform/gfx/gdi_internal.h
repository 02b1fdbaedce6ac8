// Shared state of the drawing area, for platform/gfx and platform/ui only.
#pragma once

// Our headers first: GLib defines TRUE and FALSE as macros, which must not meet the
// declarations of platform/base/types.h.
#include "platform/gfx/gdi.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <utility>

namespace platform::gfx_detail {

enum class ObjectKind { Bitmap, Brush, Pen, Font, Region };

struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  ~GdiObject();
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  ObjectKind kind;
  bool stock = false;
  int selected = 0;  // how many device contexts have it selected; guarded by the table lock
  // Bitmap: an ARGB32 image surface (owned).
  cairo_surface_t* surface = nullptr;
  // Brush, pen.
  COLORREF color = 0;
  bool null = false;
  int pen_style = PS_SOLID;
  int pen_width = 1;
  // Font.
  LOGFONT logfont;
  PangoFontDescription* font = nullptr;
  // Region (owned; never null for a region object).
  cairo_region_t* region = nullptr;
};

struct DeviceContext {
  ~DeviceContext() {
    if (owns_cr && cr) cairo_destroy(cr);
    if (clip) cairo_region_destroy(clip);
  }
  bool memory = false;
  cairo_t* cr = nullptr;
  bool owns_cr = false;
  int width = 1;
  int height = 1;
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF text_color = 0;
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  cairo_region_t* clip = nullptr;  // logical coordinates; nullptr = no clip region
  POINT origin;                    // viewport origin
  POINT pen_pos;
};

// A new handle for the object.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> LookupObject(HGDIOBJ handle);
std::shared_ptr<DeviceContext> LookupDc(HDC handle);

// The region object's region (still owned by the object), or nullptr for another handle.
cairo_region_t* RegionOf(HGDIOBJ handle);
// A new region handle owning `region`.
HRGN WrapRegion(cairo_region_t* region);

// A device context that draws with `cr` (not owned; it must live until ReleaseSurfaceDc) onto a
// surface of width x height device pixels, as window device contexts do.
HDC CreateSurfaceDc(cairo_t* cr, int width, int height);
void ReleaseSurfaceDc(HDC hdc);
// The surface a memory DC draws on (its selected bitmap), else nullptr.
cairo_surface_t* MemoryDcSurface(HDC hdc);

// Every drawing call runs between Begin and End: the viewport origin and the clip region
// apply, and the context's own state (a window's paint clip) stays as it was.
class Drawing {
 public:
  explicit Drawing(HDC hdc) : m_dc(LookupDc(hdc)) {
    if (!m_dc || !m_dc->cr) return;
    cairo_t* cr = m_dc->cr;
    // Memory DCs' pixels may have been written directly since cairo last drew on them.
    if (m_dc->memory) cairo_surface_mark_dirty(cairo_get_target(cr));
    cairo_save(cr);
    cairo_translate(cr, m_dc->origin.x, m_dc->origin.y);
    if (m_dc->clip) {
      int n = cairo_region_num_rectangles(m_dc->clip);
      for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_dc->clip, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      cairo_clip(cr);  // an empty clip region leaves nothing drawable, as it should
    }
  }
  ~Drawing() {
    if (m_dc && m_dc->cr) cairo_restore(m_dc->cr);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;
  explicit operator bool() const { return m_dc && m_dc->cr; }
  cairo_t* cr() const { return m_dc->cr; }
  DeviceContext& dc() const { return *m_dc; }

 private:
  std::shared_ptr<DeviceContext> m_dc;
};


// Pango layout of the default GUI font for windows of the platform (tooltips, dialogs).
PangoFontDescription* DefaultFontDescription();
// A layout drawing on `cr` with the fonts of the suite (its font aliases included).
PangoLayout* CreateLayout(cairo_t* cr);

}  // namespace platform::gfx_detail
