// Painting of visible windows: update regions, WM_PAINT device contexts over GDK's drawing
// frames, window regions through the shape extension, and layered windows.
#include "platform/ui/native_window.h"

#include "platform/base/error.h"
#include "platform/gfx/gdi_internal.h"
#include "platform/ui/ui_internal.h"

#include <algorithm>

namespace platform {
namespace ui_detail {

namespace {

// The whole client area as one rectangle at the origin. The caller owns the region and must
// destroy it.
cairo_region_t* ClientRegion(const NativeWindow& n) {
  cairo_rectangle_int_t r{0, 0, n.Width(), n.Height()};
  return cairo_region_create_rectangle(&r);
}

// Pixels with at least half their alpha make the shape of a layered window on a screen without
// a compositing manager.
cairo_region_t* AlphaShape(cairo_surface_t* image) {
  cairo_region_t* shape = cairo_region_create();
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const uint8_t* data = cairo_image_surface_get_data(image);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    int x = 0;
    while (x < w) {
      while (x < w && (row[x] >> 24) < 128) ++x;
      const int start = x;
      while (x < w && (row[x] >> 24) >= 128) ++x;
      if (x > start) {
        cairo_rectangle_int_t r{start, y, x - start, 1};
        cairo_region_union_rectangle(shape, &r);
      }
    }
  }
  return shape;
}

// The same pixels at full strength: premultiplied colours of half-transparent edge pixels would
// otherwise show darkened on an opaque window.
cairo_surface_t* Unpremultiplied(cairo_surface_t* image) {
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  const int in_stride = cairo_image_surface_get_stride(image), out_stride = cairo_image_surface_get_stride(out);
  const uint8_t* in = cairo_image_surface_get_data(image);
  uint8_t* o = cairo_image_surface_get_data(out);
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = reinterpret_cast<const uint32_t*>(in + y * in_stride);
    uint32_t* d = reinterpret_cast<uint32_t*>(o + y * out_stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = s[x];
      const uint32_t a = p >> 24;
      // Opaque pixels need no division. Fully transparent ones lie outside AlphaShape's region, so
      // their colour never shows.
      if (a == 0 || a == 255) {
        d[x] = p | 0xFF000000u;
        continue;
      }
      auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
      d[x] = 0xFF000000u | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

// Starts (or joins) a drawing frame over `region` of the window.
cairo_t* BeginFrame(NativeWindow& n, const cairo_region_t* region) {
  if (!n.frame) n.frame = gdk_window_begin_draw_frame(n.gdk, region);
  n.frame_users++;
  return gdk_drawing_context_get_cairo_context(n.frame);
}

// Only the last user ends the frame and flushes the display. A call with no open frame does
// nothing.
void EndFrame(NativeWindow& n) {
  if (!n.frame || --n.frame_users > 0) return;
  gdk_window_end_draw_frame(n.gdk, n.frame);
  n.frame = nullptr;
  gdk_display_flush(gdk_window_get_display(n.gdk));
}

}  // namespace

// The pending update is kept within the client area. The erase request stays set until BeginPaint
// consumes it.
void AddDamage(NativeWindow& n, const cairo_region_t* region, bool erase) {
  if (n.layered) {
    // The window shows its last image again; the program paints only when it changes.
    RepaintLayered(n);
    return;
  }
  cairo_region_union(n.update, region);
  cairo_region_t* client = ClientRegion(n);
  cairo_region_intersect(n.update, client);
  cairo_region_destroy(client);
  n.erase = n.erase || erase;
  RefreshNeedsPaint(n.hwnd);
}

// A screen without compositing needs the alpha mask and the window region combined, which
// RepaintLayered does. Otherwise the region alone shapes the window.
void ApplyShape(NativeWindow& n) {
  if (n.layered && !LayeredWindowsComposited()) {
    RepaintLayered(n);  // the alpha mask and the region shape together
    return;
  }
  gdk_window_shape_combine_region(n.gdk, n.shape, 0, 0);
}

// Shows the stored image of a layered window. It does nothing until UpdateLayeredWindow has given
// an image and the window is mapped. The SOURCE operator replaces the frame's pixels instead of
// blending over the previous contents. save/restore puts the operator back, because other holders
// of the frame share this context.
void RepaintLayered(NativeWindow& n) {
  if (!n.layered_image || !n.mapped) return;
  const bool composited = LayeredWindowsComposited();
  if (!composited) {
    cairo_region_t* shape = AlphaShape(n.layered_image);
    if (n.shape) cairo_region_intersect(shape, n.shape);
    gdk_window_shape_combine_region(n.gdk, shape, 0, 0);
    cairo_region_destroy(shape);
  } else {
    gdk_window_shape_combine_region(n.gdk, n.shape, 0, 0);
  }
  cairo_region_t* all = ClientRegion(n);
  cairo_t* cr = BeginFrame(n, all);
  cairo_region_destroy(all);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (composited) {
    cairo_set_source_surface(cr, n.layered_image, 0, 0);
    cairo_paint_with_alpha(cr, n.layered_alpha);
  } else {
    cairo_surface_t* solid = Unpremultiplied(n.layered_image);
    cairo_set_source_surface(cr, solid, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(solid);
  }
  cairo_restore(cr);
  EndFrame(n);
}

}  // namespace ui_detail

using namespace ui_detail;

// Only the UI thread waits for the display to process pending requests. Every caller gets TRUE.
BOOL GdiFlush() {
  if (!IsUiThread()) return TRUE;
  gdk_display_sync(Display());
  return TRUE;
}

bool LayeredWindowsComposited() {
  return EnsureUi() && gdk_screen_is_composited(gdk_display_get_default_screen(Display()));
}

// A null rect means the whole client area. Rectangles are converted from edges to sizes, so
// {10,20,30,25} becomes x 10, y 20, width 20, height 5. An empty or inverted rectangle changes
// nothing and still returns TRUE.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "InvalidateRect: not a window");
    return FALSE;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return TRUE;
  cairo_rectangle_int_t r{0, 0, n->Width(), n->Height()};
  if (rect) r = cairo_rectangle_int_t{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
  if (r.width <= 0 || r.height <= 0) return TRUE;
  cairo_region_t* region = cairo_region_create_rectangle(&r);
  // AddDamage is bypassed here because for a layered window it would only show the last image
  // again.
  if (n->layered) {
    // Layered windows paint into their own buffer: only the program's WM_PAINT must run.
    cairo_region_union(n->update, region);
    SetNeedsPaint(hwnd, ShownOnScreen(hwnd));
  } else {
    AddDamage(*n, region, erase != FALSE);
  }
  cairo_region_destroy(region);
  return TRUE;
}

// A null handle invalidates the whole window. A handle that names no region fails. Unlike
// InvalidateRect, layered windows go through AddDamage and only repaint their image.
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  cairo_region_t* r = gfx_detail::RegionOf(region);
  if (!region) return InvalidateRect(hwnd, nullptr, erase);
  if (!r) return FALSE;
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return IsWindow(hwnd);
  AddDamage(*n, r, erase != FALSE);
  return TRUE;
}

// Subtracting a region from itself empties it, so a null rect validates everything. After the
// pending-paint state is refreshed, it is also forced off once nothing is left.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return IsWindow(hwnd);
  if (!rect) {
    cairo_region_subtract(n->update, n->update);
  } else {
    cairo_rectangle_int_t r{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    cairo_region_subtract_rectangle(n->update, &r);
  }
  RefreshNeedsPaint(hwnd);
  if (cairo_region_is_empty(n->update)) SetNeedsPaint(hwnd, false);
  return TRUE;
}

// The result is the bounding box of the update region, not the region itself. The erase argument
// is ignored.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n || cairo_region_is_empty(n->update)) {
    if (rect) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect) {
    cairo_rectangle_int_t e;
    cairo_region_get_extents(n->update, &e);
    *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  }
  return TRUE;
}

// The caller's region is emptied and then filled with the update region. Its rectangle count
// decides the result type: 0, 1, or more.
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  cairo_region_t* out = gfx_detail::RegionOf(region);
  if (!out) return ERROR_REGION;
  cairo_region_subtract(out, out);
  if (n) cairo_region_union(out, n->update);
  const int count = cairo_region_num_rectangles(out);
  return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Sends WM_PAINT synchronously, but only when something is pending and the window is on screen.
BOOL UpdateWindow(HWND hwnd) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return IsWindow(hwnd);
  if (!cairo_region_is_empty(n->update) && ShownOnScreen(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Steps run in this order: invalidate, validate, children, then this window's own immediate
// update. Children get the same flags on their whole area, minus RDW_UPDATENOW.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  if (!IsWindow(hwnd)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    if (region)
      InvalidateRgn(hwnd, region, (flags & RDW_ERASE) != 0);
    else
      InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & RDW_ALLCHILDREN)
    for (HWND child : ChildrenOf(hwnd)) RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

// The update region is taken and cleared before painting, so invalidations made during WM_PAINT
// schedule another paint. rcPaint is the region's bounding box.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps || !IsWindow(hwnd)) {
    SetLastError(kErrorInvalidWindowHandle, "BeginPaint: not a window");
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) {
    ps->hdc = CreateCompatibleDC(nullptr);
    return ps->hdc;
  }
  cairo_region_t* region = cairo_region_copy(n->update);
  cairo_region_subtract(n->update, n->update);
  const bool erase = n->erase;
  n->erase = false;
  SetNeedsPaint(hwnd, false);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(region, &e);
  ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  // Unmapped windows also get a context that draws nowhere, with no frame opened.
  if (n->layered || !n->mapped) {
    // Layered windows show what UpdateLayeredWindow gives; this context draws nowhere.
    ps->hdc = CreateCompatibleDC(nullptr);
  } else {
    // The frame clips drawing to the region being painted. EndPaint closes it.
    cairo_t* cr = BeginFrame(*n, region);
    ps->hdc = gfx_detail::CreateSurfaceDc(cr, n->Width(), n->Height());
  }
  cairo_region_destroy(region);
  // A nonzero WM_ERASEBKGND result means the background was erased, so fErase tells WM_PAINT it no
  // longer needs to erase.
  if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  DeleteDC(ps->hdc);
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  // Ends the frame BeginPaint opened. Layered windows never opened one here.
  if (n && !n->layered && n->frame) EndFrame(*n);
  return TRUE;
}

// For a mapped, non-layered window, this opens a frame over the whole client area that stays open
// until ReleaseDC. Every other case gets a memory context that draws nowhere.
HDC GetDC(HWND hwnd) {
  if (!hwnd) {
    HDC screen = CreateCompatibleDC(nullptr);
    return screen;
  }
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n || !n->mapped || n->layered) return CreateCompatibleDC(nullptr);
  cairo_region_t* all = ClientRegion(*n);
  cairo_t* cr = BeginFrame(*n, all);
  cairo_region_destroy(all);
  return gfx_detail::CreateSurfaceDc(cr, n->Width(), n->Height());
}

// Only a window context closes a frame. The memory contexts handed out by GetDC's fallbacks do
// not. An unknown handle returns 0.
int ReleaseDC(HWND hwnd, HDC hdc) {
  auto dc = gfx_detail::LookupDc(hdc);
  if (!dc) return 0;
  const bool window_dc = !dc->memory;
  DeleteDC(hdc);
  std::shared_ptr<NativeWindow> n = hwnd ? NativeOf(hwnd) : nullptr;
  if (n && window_dc) EndFrame(*n);
  return 1;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!IsWindow(hwnd)) return 0;
  cairo_region_t* r = region ? gfx_detail::RegionOf(region) : nullptr;
  if (region && !r) return 0;
  if (n) {
    if (n->shape) cairo_region_destroy(n->shape);
    // The window keeps its own copy. A null region clears the shape.
    n->shape = r ? cairo_region_copy(r) : nullptr;
    ApplyShape(*n);
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  }
  // The window owns the region from now on.
  if (region) DeleteObject(region);
  return 1;
}

// Only the SWP_ flags of sizes and positions that were given move or resize the window.
// SWP_NOREDRAW holds off the repaint, since the image is repainted at the end. That happens even
// without a source, so a move alone shows the old image again.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* position, const SIZE* size, HDC source_dc,
                         const POINT* source_point, COLORREF, const BLENDFUNCTION* blend, DWORD flags) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n || !n->layered) {
    SetLastError(kErrorInvalidParameter, "UpdateLayeredWindow: not a visible layered window");
    return FALSE;
  }
  if (position || size) {
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
    if (!position) swp |= SWP_NOMOVE;
    if (!size) swp |= SWP_NOSIZE;
    SetWindowPos(hwnd, nullptr, position ? position->x : 0, position ? position->y : 0, size ? size->cx : 0,
                 size ? size->cy : 0, swp);
  }
  if (source_dc) {
    cairo_surface_t* source = gfx_detail::MemoryDcSurface(source_dc);
    if (!source) {
      SetLastError(kErrorInvalidHandle, "UpdateLayeredWindow: the source is not a memory device context");
      return FALSE;
    }
    cairo_surface_mark_dirty(source);  // the program may have written the pixels directly
    if (n->layered_image) cairo_surface_destroy(n->layered_image);
    // Created after SetWindowPos, so the image has the window's new size. The size is at least 1x1
    // for a window of zero size.
    n->layered_image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(n->Width(), 1), std::max(n->Height(), 1));
    cairo_t* cr = cairo_create(n->layered_image);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const bool alpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    if (alpha) {
      // The source is offset by the negated source point, so a source point of (10,5) puts source
      // pixel (10,5) at the window's origin.
      cairo_set_source_surface(cr, source, source_point ? -source_point->x : 0, source_point ? -source_point->y : 0);
      cairo_paint(cr);
    } else {
      // Without per-pixel alpha the source counts as opaque.
      cairo_surface_t* opaque = cairo_image_surface_create_for_data(
          cairo_image_surface_get_data(source), CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(source),
          cairo_image_surface_get_height(source), cairo_image_surface_get_stride(source));
      cairo_set_source_surface(cr, opaque, source_point ? -source_point->x : 0, source_point ? -source_point->y : 0);
      cairo_paint(cr);
      cairo_surface_destroy(opaque);
    }
    cairo_destroy(cr);
    cairo_surface_flush(n->layered_image);
    // Constant alpha in 0..1, for example SourceConstantAlpha 128 gives about 0.502. It stays 1.0
    // unless ULW_ALPHA is set with a blend function. It is only changed when a source is given.
    n->layered_alpha = blend && (flags & ULW_ALPHA) ? blend->SourceConstantAlpha / 255.0 : 1.0;
  }
  RepaintLayered(*n);
  return TRUE;
}

}  // namespace platform
