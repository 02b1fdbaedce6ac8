/*
 * Emulates a GDI-style drawing API on cairo. Bitmaps, brushes, pens, fonts and regions become
 * GdiObject records, and device contexts become DeviceContext records; both live in one
 * process-wide table under a mutex and are handed out as opaque integer handles. Lookups return
 * shared_ptr copies, so an object stays alive for a call in progress even if another thread
 * deletes its handle. Each object counts the DCs it is selected into: AddDc, SelectObject and
 * ReleaseSelections keep that count, and DeleteObject refuses while it is non-zero. Drawing calls
 * build a Drawing from the HDC for its cairo context, while source pixels are read only from
 * memory DCs' bitmap surfaces.
 */
#include "platform/gfx/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/base/error.h"
#include "platform/gfx/gdi_internal.h"

namespace platform {
namespace gfx_detail {

// Frees whichever cairo or pango resource this kind of object holds, skipping null fields. It runs
// only when the last shared_ptr, from the table or from a lookup, goes away.
GdiObject::~GdiObject() {
  if (surface) cairo_surface_destroy(surface);
  if (font) pango_font_description_free(font);
  if (region) cairo_region_destroy(region);
}

namespace {

// Handles count up from here and are never reused within a process.
struct Table {
  std::mutex lock;
  // One counter serves both GDI objects and DCs, so a handle value never names one of each.
  uintptr_t next = 0x10000;
  std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
  std::unordered_map<uintptr_t, std::shared_ptr<DeviceContext>> dcs;
  // Stock handles are indexed by the GetStockObject constant and filled once; the size 20 matches
  // the range check in GetStockObject.
  HGDIOBJ stock[20] = {};
};

Table& GetTable() {
  static Table* table = new Table;  // never destroyed: objects may be released while exiting
  return *table;
}

// Records the invalid-handle error with the call's name and returns false, which callers returning
// BOOL or int pass on as FALSE or 0.
bool BadHandle(const char* call) {
  SetLastError(kErrorInvalidHandle, std::string(call) + ": not a valid handle");
  return false;
}

cairo_surface_t* NewArgbSurface(int width, int height) {
  // Width and height are raised to at least 1, so a 0x0 request still yields a 1x1 surface; a
  // surface in an error state is destroyed and reported as nullptr.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

HBITMAP NewBitmap(int width, int height, void** bits) {
  // Each side is capped at 32767. The pixel memory belongs to the cairo surface, so *bits stays
  // valid only until the bitmap object is destroyed.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
    SetLastError(kErrorInvalidParameter, "bitmap size out of range");
    return nullptr;
  }
  cairo_surface_t* s = NewArgbSurface(width, height);
  if (!s) {
    SetLastError(kErrorInvalidParameter, "bitmap could not be allocated");
    return nullptr;
  }
  auto object = std::make_shared<GdiObject>(ObjectKind::Bitmap);
  object->surface = s;
  if (bits) *bits = cairo_image_surface_get_data(s);
  return AddObject(std::move(object));
}

void SetSourceColor(cairo_t* cr, COLORREF c) {
  // COLORREF keeps red in the low byte; each channel is divided by 255 into cairo's 0..1 range,
  // e.g. RGB(255, 128, 0) gives 1.0, about 0.502 and 0.
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace

// Takes the next id under the table lock and stores the object; the handle is that integer
// reinterpreted as a pointer, never a real address.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t id = t.next++;
  t.objects[id] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(id);
}

// Returns a shared_ptr copy, or null for an unknown or deleted handle, so the object survives a
// concurrent DeleteObject while the caller holds it.
std::shared_ptr<GdiObject> LookupObject(HGDIOBJ handle) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<DeviceContext> LookupDc(HDC handle) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.dcs.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.dcs.end() ? nullptr : it->second;
}

// Gives the region only when the handle names a Region object, else nullptr, which callers treat
// as failure. The raw pointer stays valid only while the object remains in the table.
cairo_region_t* RegionOf(HGDIOBJ handle) {
  auto o = LookupObject(handle);
  return o && o->kind == ObjectKind::Region ? o->region : nullptr;
}

// The new object owns region from here on: the GdiObject destructor destroys it.
HRGN WrapRegion(cairo_region_t* region) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Region);
  object->region = region;
  return AddObject(std::move(object));
}

namespace {

HDC AddDc(std::shared_ptr<DeviceContext> dc) {
  Table& t = GetTable();
  // Every new DC starts with the white brush, black pen and default GUI font. They are fetched
  // before the lock is taken, because the first GetStockObject call creates them through
  // AddObject, which locks the same non-recursive mutex.
  dc->brush = GetStockObject(WHITE_BRUSH);
  dc->pen = GetStockObject(BLACK_PEN);
  dc->font = GetStockObject(DEFAULT_GUI_FONT);
  std::lock_guard<std::mutex> guard(t.lock);
  // The selections are counted so that ReleaseSelections can drop them again on DeleteDC. Indexing
  // is safe here because DeleteObject never erases stock objects.
  for (HGDIOBJ h : {dc->brush, dc->pen, dc->font}) t.objects[reinterpret_cast<uintptr_t>(h)]->selected++;
  uintptr_t id = t.next++;
  t.dcs[id] = std::move(dc);
  return reinterpret_cast<HDC>(id);
}

// Undoes the selected counts for all four slots; any handle not found in the table is skipped.
void ReleaseSelections(DeviceContext& dc) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  for (HGDIOBJ h : {dc.bitmap, dc.brush, dc.pen, dc.font}) {
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it != t.objects.end()) it->second->selected--;
  }
}

}  // namespace

// Wraps a cairo context supplied by the caller in a DC. width and height set the extent for
// GetDeviceCaps and the default clip; memory is not set here, so this DC takes no bitmaps and
// cannot be a blit source.
HDC CreateSurfaceDc(cairo_t* cr, int width, int height) {
  auto dc = std::make_shared<DeviceContext>();
  dc->cr = cr;
  dc->width = width;
  dc->height = height;
  return AddDc(std::move(dc));
}

void ReleaseSurfaceDc(HDC hdc) { DeleteDC(hdc); }

// Returns the image surface of the bitmap selected into a memory DC, or nullptr for other DCs and
// bad handles; blits and GetPixel read source pixels through it.
cairo_surface_t* MemoryDcSurface(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc || !dc->memory) return nullptr;
  auto bitmap = LookupObject(dc->bitmap);
  return bitmap ? bitmap->surface : nullptr;
}

}  // namespace gfx_detail

using namespace gfx_detail;

// ---- bitmaps -------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
  // *bits is cleared first, so a rejected request leaves the caller without a stale pointer.
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB) {
    SetLastError(kErrorInvalidParameter, "CreateDIBSection: only 32-bit BI_RGB sections are supported");
    return nullptr;
  }
  // A positive biHeight means bottom-up rows, which do not match cairo's top-down layout, so only
  // negative heights pass; e.g. biHeight -480 gives a 480-row bitmap.
  if (info->bmiHeader.biHeight >= 0) {
    SetLastError(kErrorInvalidParameter, "CreateDIBSection: only top-down (negative height) sections are supported");
    return nullptr;
  }
  return NewBitmap(info->bmiHeader.biWidth, -info->bmiHeader.biHeight, bits);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return NewBitmap(width, height, nullptr); }

// Fills a BITMAP for bitmaps or copies the stored LOGFONT for fonts, and returns the bytes
// written. Other kinds, a null out or a short size return 0.
int GetObject(HGDIOBJ handle, int size, void* out) {
  auto o = LookupObject(handle);
  if (!o) return BadHandle("GetObject");
  if (o->kind == ObjectKind::Bitmap && out && size >= static_cast<int>(sizeof(BITMAP))) {
    // The flush makes pending cairo drawing land in the pixel memory that bmBits exposes to the
    // caller.
    cairo_surface_flush(o->surface);
    BITMAP bm;
    bm.bmWidth = cairo_image_surface_get_width(o->surface);
    bm.bmHeight = cairo_image_surface_get_height(o->surface);
    bm.bmWidthBytes = cairo_image_surface_get_stride(o->surface);
    bm.bmBitsPixel = 32;
    bm.bmBits = cairo_image_surface_get_data(o->surface);
    memcpy(out, &bm, sizeof bm);
    return sizeof bm;
  }
  if (o->kind == ObjectKind::Font && out && size >= static_cast<int>(sizeof(LOGFONT))) {
    memcpy(out, &o->logfont, sizeof(LOGFONT));
    return sizeof(LOGFONT);
  }
  SetLastError(kErrorInvalidParameter, "GetObject: buffer too small or object kind not described");
  return 0;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width,
                  int src_height, const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  // Only SRCCOPY is drawn; any other raster op fails before the DC is looked up.
  if (!info || !bits || rop != SRCCOPY) {
    SetLastError(kErrorInvalidParameter, "StretchDIBits: needs bits, a header and SRCCOPY");
    return 0;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  const int w = h.biWidth;
  // The sign of biHeight gives the row order and its magnitude the row count.
  const int rows = std::abs(h.biHeight);
  if ((bpp != 24 && bpp != 32) || h.biCompression != BI_RGB || w <= 0 || rows <= 0 || src_width <= 0 ||
      src_height <= 0) {
    SetLastError(kErrorInvalidParameter, "StretchDIBits: only 24/32-bit BI_RGB pictures are supported");
    return 0;
  }
  Drawing d(hdc);
  if (!d) return BadHandle("StretchDIBits");
  // Only the source rectangle is converted (clamped to the picture).
  const int x0 = std::clamp(src_x, 0, w), x1 = std::clamp(src_x + src_width, 0, w);
  const int y0 = std::clamp(src_y, 0, rows), y1 = std::clamp(src_y + src_height, 0, rows);
  // Clamping can leave nothing: src_x 700 on a 640-wide picture gives x0 = x1 = 640, and 0 rows
  // are reported.
  if (x1 <= x0 || y1 <= y0) return 0;
  cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_RGB24, x1 - x0, y1 - y0);
  // DIB rows are padded to a multiple of 4 bytes: a 24-bit picture 3 pixels wide has 9 bytes of
  // pixels and a stride of 12.
  const size_t src_stride = ((static_cast<size_t>(w) * bpp / 8) + 3) & ~size_t{3};
  const int dst_stride = cairo_image_surface_get_stride(tmp);
  uint8_t* dst = cairo_image_surface_get_data(tmp);
  const uint8_t* src = static_cast<const uint8_t*>(bits);
  for (int row = y0; row < y1; ++row) {
    // Source rows count from the top of the picture; bottom-up data stores the top row last.
    const int stored = h.biHeight < 0 ? row : rows - 1 - row;
    const uint8_t* s = src + stored * src_stride + static_cast<size_t>(x0) * (bpp / 8);
    uint32_t* o = reinterpret_cast<uint32_t*>(dst + (row - y0) * dst_stride);
    // Each source pixel is stored blue, green, red, plus one more byte at 32 bits. It is repacked
    // as opaque 0xFFRRGGBB, stepping 3 or 4 bytes according to bpp.
    for (int col = x0; col < x1; ++col, s += bpp / 8)
      *o++ = 0xFF000000u | (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0];
  }
  // Tells cairo its pixel memory was written directly before the surface is used as a source.
  cairo_surface_mark_dirty(tmp);
  cairo_t* cr = d.cr();
  // Clips to the destination rectangle, then maps source pixels onto it: translate to (x, y) and
  // scale by width/src_width, so 200 over 100 doubles each pixel.
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(width) / src_width, static_cast<double>(height) / src_height);
  // tmp begins at (x0, y0) of the picture, so it is placed at x0 - src_x, y0 - src_y; this offset
  // is non-zero only when clamping cut the left or top.
  cairo_set_source_surface(cr, tmp, x0 - src_x, y0 - src_y);
  // PAD repeats edge pixels, so the filter never blends the picture's border with transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // COLORONCOLOR selects nearest-pixel sampling; any other stretch mode gets smooth filtering.
  cairo_pattern_set_filter(cairo_get_source(cr), d.dc().stretch_mode == COLORONCOLOR ? CAIRO_FILTER_NEAREST
                                                                                      : CAIRO_FILTER_GOOD);
  // SOURCE replaces the destination pixels instead of blending with them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_surface_destroy(tmp);
  // Returns the number of source rows converted.
  return y1 - y0;
}

// ---- device contexts -----------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DeviceContext>();
  dc->memory = true;
  // Like a fresh memory DC elsewhere: a 1x1 bitmap until the caller selects its own.
  static HBITMAP one_pixel = [] {
    // Built once per process and marked stock, so DeleteObject never erases it even though many
    // memory DCs can hold it at once.
    HBITMAP b = NewBitmap(1, 1, nullptr);
    LookupObject(b)->stock = true;
    return b;
  }();
  dc->bitmap = one_pixel;
  // The DC draws through a context created here on the one-pixel surface, which is why owns_cr is
  // set.
  dc->cr = cairo_create(LookupObject(one_pixel)->surface);
  dc->owns_cr = true;
  {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // Counted here because AddDc counts only the brush, pen and font.
    t.objects[reinterpret_cast<uintptr_t>(one_pixel)]->selected++;
  }
  return AddDc(std::move(dc));
}

// Takes the DC out of the table under the lock, then releases its selections after unlocking,
// since ReleaseSelections takes the same lock.
BOOL DeleteDC(HDC hdc) {
  std::shared_ptr<DeviceContext> dc;
  {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.dcs.find(reinterpret_cast<uintptr_t>(hdc));
    if (it == t.dcs.end()) return BadHandle("DeleteDC");
    dc = it->second;
    t.dcs.erase(it);
  }
  ReleaseSelections(*dc);
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
  auto dc = LookupDc(hdc);
  auto o = LookupObject(handle);
  if (!dc || !o) {
    BadHandle("SelectObject");
    return nullptr;
  }
  // Selecting a region sets the clip instead of filling a slot; the region kind returned by
  // SelectClipRgn comes back cast to a handle value.
  if (o->kind == ObjectKind::Region) {
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, handle)));
  }
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case ObjectKind::Bitmap:
      // Only memory DCs take bitmaps; other DCs keep the cairo context they were created with.
      if (!dc->memory) {
        SetLastError(kErrorInvalidParameter, "SelectObject: bitmaps go into memory device contexts only");
        return nullptr;
      }
      slot = &dc->bitmap;
      break;
    case ObjectKind::Brush: slot = &dc->brush; break;
    case ObjectKind::Pen: slot = &dc->pen; break;
    case ObjectKind::Font: slot = &dc->font; break;
    case ObjectKind::Region: break;
  }
  HGDIOBJ previous = *slot;
  {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // A bitmap already selected somewhere is refused unless it is the one already in this slot.
    // Reselecting it adds one and drops one, so its count is unchanged.
    if (o->kind == ObjectKind::Bitmap && o->selected > 0 && previous != handle) {
      SetLastError(kErrorInvalidParameter, "SelectObject: the bitmap is selected into another device context");
      return nullptr;
    }
    // The new object is counted and the previous one released under one lock, so the counts stay
    // in step with the slots.
    o->selected++;
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(previous));
    if (it != t.objects.end()) it->second->selected--;
    *slot = handle;
  }
  // A new bitmap replaces the drawing context with one on its surface and sets the DC's size from
  // it, so GetDeviceCaps and the default clip follow the bitmap.
  if (o->kind == ObjectKind::Bitmap) {
    cairo_destroy(dc->cr);
    dc->cr = cairo_create(o->surface);
    dc->width = cairo_image_surface_get_width(o->surface);
    dc->height = cairo_image_surface_get_height(o->surface);
  }
  // Returns the handle that was in the slot, for the caller to select back later.
  return previous;
}

// An unknown kind returns null without setting an error.
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  auto dc = LookupDc(hdc);
  if (!dc) {
    BadHandle("GetCurrentObject");
    return nullptr;
  }
  switch (kind) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
  }
}

// Stock objects report success but stay in the table. A selected object is refused until it is
// selected out or its DCs are deleted. Erasing drops only the table's reference; the GdiObject is
// destroyed once no lookup holds it.
BOOL DeleteObject(HGDIOBJ handle) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return BadHandle("DeleteObject");
  if (it->second->stock) return TRUE;
  if (it->second->selected > 0) {
    SetLastError(kErrorInvalidParameter, "DeleteObject: the object is selected into a device context");
    return FALSE;
  }
  t.objects.erase(it);
  return TRUE;
}

// Indices outside 0..19 give null. The first call creates all stock objects, once per process even
// with concurrent callers; constants with no object made here stay null.
HGDIOBJ GetStockObject(int which) {
  if (which < 0 || which >= 20) return nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    auto make = [](int index, std::shared_ptr<GdiObject> o) {
      o->stock = true;
      GetTable().stock[index] = AddObject(std::move(o));
    };
    auto brush = [](COLORREF c, bool null) {
      auto o = std::make_shared<GdiObject>(ObjectKind::Brush);
      o->color = c;
      o->null = null;
      return o;
    };
    auto pen = [](COLORREF c, bool null) {
      auto o = std::make_shared<GdiObject>(ObjectKind::Pen);
      o->color = c;
      o->null = null;
      o->pen_style = null ? PS_NULL : PS_SOLID;
      return o;
    };
    make(WHITE_BRUSH, brush(RGB(255, 255, 255), false));
    make(BLACK_BRUSH, brush(0, false));
    make(NULL_BRUSH, brush(0, true));
    make(WHITE_PEN, pen(RGB(255, 255, 255), false));
    make(BLACK_PEN, pen(0, false));
    make(NULL_PEN, pen(0, true));
    LOGFONT lf;
    // A negative LOGFONT height asks for a character height of that many pixels.
    lf.lfHeight = -kDefaultUiFontPixels;
    // The font goes through CreateFontIndirect and so into the table on its own, then is flagged
    // stock like the others.
    HFONT font = CreateFontIndirect(&lf);
    LookupObject(font)->stock = true;
    GetTable().stock[DEFAULT_GUI_FONT] = font;
  });
  return GetTable().stock[which];
}

// LOGPIXELSX and LOGPIXELSY are fixed at 96 and BITSPIXEL at 32, even for an unknown handle. Only
// HORZRES and VERTRES read the DC, giving 0 when the handle is bad.
int GetDeviceCaps(HDC hdc, int index) {
  auto dc = LookupDc(hdc);
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case HORZRES: return dc ? dc->width : 0;
    case VERTRES: return dc ? dc->height : 0;
    default: return 0;
  }
}

// Returns the previous color, or CLR_INVALID for a bad handle.
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  auto dc = LookupDc(hdc);
  if (!dc) {
    BadHandle("SetTextColor");
    return CLR_INVALID;
  }
  return std::exchange(dc->text_color, color);
}

COLORREF GetTextColor(HDC hdc) {
  auto dc = LookupDc(hdc);
  return dc ? dc->text_color : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  auto dc = LookupDc(hdc);
  if (!dc) {
    BadHandle("SetBkColor");
    return CLR_INVALID;
  }
  return std::exchange(dc->bk_color, color);
}

int SetBkMode(HDC hdc, int mode) {
  auto dc = LookupDc(hdc);
  // A mode other than TRANSPARENT or OPAQUE takes the same path as a bad handle: the mode is kept
  // and 0 is returned.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return BadHandle("SetBkMode");
  return std::exchange(dc->bk_mode, mode);
}

int SetStretchBltMode(HDC hdc, int mode) {
  auto dc = LookupDc(hdc);
  if (!dc) return BadHandle("SetStretchBltMode");
  // Any value is stored; in this file the drawing code tests only for HALFTONE and COLORONCOLOR.
  return std::exchange(dc->stretch_mode, mode);
}

// In this file the origin shifts source coordinates in Blit and GetPixel and the default clip in
// CurrentClip.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = LookupDc(hdc);
  if (!dc) return BadHandle("SetViewportOrgEx");
  if (previous) *previous = dc->origin;
  dc->origin = POINT{x, y};
  return TRUE;
}

// ---- blits ---------------------------------------------------------------------------------

namespace {

// Fills the rectangle for raster ops that read no source. BLACKNESS keeps the initial 0, WHITENESS
// uses white, and PATCOPY uses the selected brush, drawing nothing when it is null. SOURCE
// replaces the pixels, alpha included.
BOOL FillWithoutSource(HDC dst, int x, int y, int width, int height, DWORD rop) {
  Drawing d(dst);
  if (!d) return BadHandle("BitBlt");
  COLORREF color = 0;
  if (rop == WHITENESS) {
    color = RGB(255, 255, 255);
  } else if (rop == PATCOPY) {
    auto brush = LookupObject(d.dc().brush);
    if (!brush || brush->null) return TRUE;
    color = brush->color;
  }
  cairo_t* cr = d.cr();
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(cr, color);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  return TRUE;
}

// Paints src_rect of the source DC's surface into dst_rect of the destination.
BOOL Blit(const char* call, HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y,
          int src_width, int src_height, cairo_operator_t op, double alpha, bool source_alpha) {
  // An empty destination or source rectangle counts as success with nothing drawn.
  if (width <= 0 || height <= 0 || src_width <= 0 || src_height <= 0) return TRUE;
  // Only memory DCs can be sources, because the pixels are read from their selected bitmap's
  // surface.
  cairo_surface_t* source = MemoryDcSurface(src);
  if (!source) {
    SetLastError(kErrorInvalidHandle, std::string(call) + ": the source is not a memory device context");
    return FALSE;
  }
  auto src_dc = LookupDc(src);
  Drawing d(dst);
  if (!d) return BadHandle(call);
  // Callers write section pixels directly: cairo must not trust what it remembers about them
  // (a fresh surface counts as clear, and copying from it would draw nothing).
  cairo_surface_mark_dirty(source);
  // An opaque source reads the same pixels without their alpha byte.
  cairo_surface_t* view = source;
  // The RGB24 view shares the source's pixel memory and stride, so nothing is copied and cairo
  // ignores the alpha byte; an ARGB word 0x00FF0000 then draws as solid red.
  if (!source_alpha) {
    view = cairo_image_surface_create_for_data(cairo_image_surface_get_data(source), CAIRO_FORMAT_RGB24,
                                               cairo_image_surface_get_width(source),
                                               cairo_image_surface_get_height(source),
                                               cairo_image_surface_get_stride(source));
  }
  // The source DC's origin shifts where reading starts: origin (10, 0) with src_x 5 reads from
  // column 15.
  src_x += src_dc->origin.x;
  src_y += src_dc->origin.y;
  cairo_t* cr = d.cr();
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  // After the translate and optional scale, user space is measured in source pixels from the
  // destination corner, so placing the surface at -src_x, -src_y puts the source rectangle there.
  // For example, 100 source pixels into 50 scales by 0.5.
  cairo_translate(cr, x, y);
  const bool scaled = width != src_width || height != src_height;
  if (scaled) cairo_scale(cr, static_cast<double>(width) / src_width, static_cast<double>(height) / src_height);
  cairo_set_source_surface(cr, view, -src_x, -src_y);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  if (scaled) {
    // Edges repeat instead of fading into transparency where the filter reads past them.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // HALFTONE gets smooth filtering and every other mode nearest-pixel; unscaled copies always
    // use nearest, so pixels land unchanged.
    cairo_pattern_set_filter(pattern, d.dc().stretch_mode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  } else {
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  }
  cairo_set_operator(cr, op);
  // Only the source rectangle is read: pixels of the source outside it stay out.
  cairo_rectangle(cr, 0, 0, src_width, src_height);
  cairo_clip(cr);
  // At 1.0 the source paints plainly; below that each pixel is further weighted, e.g.
  // SourceConstantAlpha 128 paints at about 0.5.
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  // Only the wrapper view is destroyed; source belongs to the bitmap object.
  if (view != source) cairo_surface_destroy(view);
  return TRUE;
}

}  // namespace

// BLACKNESS, WHITENESS and PATCOPY fill without reading src. SRCCOPY copies at 1:1 with the alpha
// byte kept, since source_alpha is true.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop) {
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) return FillWithoutSource(dst, x, y, width, height, rop);
  if (rop != SRCCOPY) {
    SetLastError(kErrorInvalidParameter, "BitBlt: only SRCCOPY, BLACKNESS, WHITENESS and PATCOPY are supported");
    return FALSE;
  }
  return Blit("BitBlt", dst, x, y, width, height, src, src_x, src_y, width, height, CAIRO_OPERATOR_SOURCE, 1.0, true);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(kErrorInvalidParameter, "StretchBlt: only SRCCOPY is supported");
    return FALSE;
  }
  return Blit("StretchBlt", dst, x, y, width, height, src, src_x, src_y, src_width, src_height,
              CAIRO_OPERATOR_SOURCE, 1.0, true);
}

// OVER blends with the destination. Without AC_SRC_ALPHA the source is read as opaque, so only the
// constant alpha fades it.
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, BLENDFUNCTION blend) {
  if (blend.BlendOp != AC_SRC_OVER) {
    SetLastError(kErrorInvalidParameter, "AlphaBlend: only AC_SRC_OVER is supported");
    return FALSE;
  }
  return Blit("AlphaBlend", dst, x, y, width, height, src, src_x, src_y, src_width, src_height, CAIRO_OPERATOR_OVER,
              blend.SourceConstantAlpha / 255.0, (blend.AlphaFormat & AC_SRC_ALPHA) != 0);
}

// ---- brushes, pens, shapes -----------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color) {
  // The top byte of the COLORREF is cleared, leaving only the 24 color bits.
  auto o = std::make_shared<GdiObject>(ObjectKind::Brush);
  o->color = color & 0xFFFFFF;
  return AddObject(std::move(o));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto o = std::make_shared<GdiObject>(ObjectKind::Pen);
  o->pen_style = style;
  // Widths below 1, including 0, become 1 pixel; PS_NULL makes the pen null, so shapes and lines
  // skip the stroke.
  o->pen_width = std::max(width, 1);
  o->color = color & 0xFFFFFF;
  o->null = style == PS_NULL;
  return AddObject(std::move(o));
}

// A null rect or a handle that is not a brush is rejected before the DC is checked, and a null
// brush draws nothing yet succeeds. The fill covers left..right-1 and top..bottom-1.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush_handle) {
  auto brush = LookupObject(brush_handle);
  if (!rect || !brush || brush->kind != ObjectKind::Brush) return BadHandle("FillRect");
  Drawing d(hdc);
  if (!d) return BadHandle("FillRect");
  if (brush->null) return TRUE;
  cairo_t* cr = d.cr();
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetSourceColor(cr, brush->color);
  cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  cairo_fill(cr);
  return TRUE;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush_handle) {
  if (!rect) return BadHandle("FrameRect");
  // Under two pixels in either direction there is no inside, so the whole rect is filled.
  // Otherwise four 1-pixel strips are drawn: top and bottom at full width, the sides between them,
  // so no corner is painted twice.
  if (rect->right - rect->left < 2 || rect->bottom - rect->top < 2) return FillRect(hdc, rect, brush_handle);
  const RECT sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                         {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                         {rect->left, rect->top + 1, rect->left + 1, rect->bottom - 1},
                         {rect->right - 1, rect->top + 1, rect->right, rect->bottom - 1}};
  for (const RECT& r : sides)
    if (!FillRect(hdc, &r, brush_handle)) return FALSE;
  return TRUE;
}

namespace {

// Fills the current path with the brush, then strokes it with the pen (pixel-centred lines).
BOOL FillAndStroke(Drawing& d, void (*path)(cairo_t*, double, double, double, double, double, double), int left,
                   int top, int right, int bottom, double rx, double ry) {
  // The fill uses the full box. cairo_fill clears the path, so the stroke rebuilds it inset by
  // half the pen width to keep the line inside the box; width 1 runs along x + 0.5.
  auto brush = LookupObject(d.dc().brush);
  auto pen = LookupObject(d.dc().pen);
  cairo_t* cr = d.cr();
  if (brush && !brush->null) {
    path(cr, left, top, right, bottom, rx, ry);
    SetSourceColor(cr, brush->color);
    cairo_fill(cr);
  }
  if (pen && !pen->null) {
    const double half = pen->pen_width / 2.0;
    path(cr, left + half, top + half, right - half, bottom - half, rx, ry);
    SetSourceColor(cr, pen->color);
    cairo_set_line_width(cr, pen->pen_width);
    cairo_stroke(cr);
  }
  return TRUE;
}

// Radii are capped at half the box, and a zero radius falls back to a plain rectangle. Otherwise
// four quarter arcs of a unit circle, each scaled to rx by ry around a corner centre, run
// clockwise from the top right and the path is closed. save and restore keep the scale from
// reaching the rest of the path.
void RoundedPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  cairo_new_sub_path(cr);
  const double corners[4][3] = {{r - rx, t + ry, -M_PI / 2}, {r - rx, b - ry, 0}, {l + rx, b - ry, M_PI / 2},
                                {l + rx, t + ry, M_PI}};
  for (const auto& c : corners) {
    cairo_save(cr);
    cairo_translate(cr, c[0], c[1]);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, c[2], c[2] + M_PI / 2);
    cairo_restore(cr);
  }
  cairo_close_path(cr);
}

}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Drawing d(hdc);
  if (!d) return BadHandle("Rectangle");
  return FillAndStroke(d, RoundedPath, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  Drawing d(hdc);
  if (!d) return BadHandle("RoundRect");
  // The ellipse sizes are diameters, halved into radii: 20 by 10 gives corners of radius 10 by 5.
  return FillAndStroke(d, RoundedPath, left, top, right, bottom, ellipse_width / 2.0, ellipse_height / 2.0);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Drawing d(hdc);
  if (!d) return BadHandle("Ellipse");
  // With radii of half the box the four arcs meet and no straight edges remain; the stroke's inset
  // box caps them again, e.g. 100 wide gives 49.5 for a 1-pixel pen.
  return FillAndStroke(d, RoundedPath, left, top, right, bottom, (right - left) / 2.0, (bottom - top) / 2.0);
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = LookupDc(hdc);
  if (!dc) return BadHandle("MoveToEx");
  if (previous) *previous = dc->pen_pos;
  dc->pen_pos = POINT{x, y};
  return TRUE;
}

// The current position moves to (x, y) even when a null pen draws nothing.
BOOL LineTo(HDC hdc, int x, int y) {
  Drawing d(hdc);
  if (!d) return BadHandle("LineTo");
  auto pen = LookupObject(d.dc().pen);
  POINT from = d.dc().pen_pos;
  d.dc().pen_pos = POINT{x, y};
  if (!pen || pen->null) return TRUE;
  cairo_t* cr = d.cr();
  const double w = pen->pen_width;
  SetSourceColor(cr, pen->color);
  if (pen->pen_style == PS_DASH || pen->pen_style == PS_DOT) {
    // Dashes are on and off runs of equal length: 3w for PS_DASH and w for PS_DOT.
    const double dash = pen->pen_style == PS_DASH ? 3 * w : w;
    cairo_set_dash(cr, &dash, 1, 0);
  }
  if (from.x == x || from.y == y) {
    // Axis-aligned lines cover whole pixels, the end point excluded.
    const double l = std::min<double>(from.x, x), r = std::max<double>(from.x, x);
    const double t = std::min<double>(from.y, y), b = std::max<double>(from.y, y);
    // A horizontal line from x 2 to 6 fills columns 2..5, while from 6 to 2 it fills 3..6, so the
    // start point is covered and the end is not. Thickness is centred: w 3 covers rows y-1..y+1.
    if (from.y == y)
      cairo_rectangle(cr, from.x <= x ? from.x : x + 1, y - std::floor((w - 1) / 2), r - l, w);
    else
      cairo_rectangle(cr, x - std::floor((w - 1) / 2), from.y <= y ? from.y : y + 1, w, b - t);
    // Solid lines are finished by the fill; dashed ones discard the rectangle and fall through to
    // a stroke.
    if (pen->pen_style == PS_SOLID) {
      cairo_fill(cr);
      return TRUE;
    }
    cairo_new_path(cr);
  }
  cairo_set_line_width(cr, w);
  // Strokes between pixel centres (+0.5), so a 1-wide line covers one pixel rather than two half
  // pixels.
  cairo_move_to(cr, from.x + 0.5, from.y + 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  cairo_stroke(cr);
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Drawing d(hdc);
  if (!d) return CLR_INVALID;
  cairo_set_operator(d.cr(), CAIRO_OPERATOR_SOURCE);
  SetSourceColor(d.cr(), color);
  cairo_rectangle(d.cr(), x, y, 1, 1);
  cairo_fill(d.cr());
  // Returns the requested color with the top byte cleared, not a value read back from the surface.
  return color & 0xFFFFFF;
}

// Works only on memory DCs. Coordinates are shifted by the DC origin and must then fall inside the
// bitmap, else CLR_INVALID.
COLORREF GetPixel(HDC hdc, int x, int y) {
  auto dc = LookupDc(hdc);
  cairo_surface_t* s = MemoryDcSurface(hdc);
  if (!dc || !s) return CLR_INVALID;
  x += dc->origin.x;
  y += dc->origin.y;
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
    return CLR_INVALID;
  cairo_surface_flush(s);
  // The byte offset is y * stride + 4x. The native 32-bit word holds red in bits 16..23 and blue
  // in bits 0..7, which are repacked into COLORREF order; cairo stores alpha premultiplied, so a
  // translucent pixel reads darker than its color.
  uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                  y * cairo_image_surface_get_stride(s) + x * 4);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// ---- regions -------------------------------------------------------------------------------

namespace {

int KindOf(const cairo_region_t* r) {
  int n = cairo_region_num_rectangles(r);
  // No rectangles is NULLREGION, one is SIMPLEREGION, and more is COMPLEXREGION.
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

cairo_rectangle_int_t ToCairo(int left, int top, int right, int bottom) {
  // Reversed corners are swapped, so width and height are never negative: (10, 5, 2, 1) becomes x
  // 2, y 1, 8 by 4.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return cairo_rectangle_int_t{left, top, right - left, bottom - top};
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  cairo_rectangle_int_t r = ToCairo(left, top, right, bottom);
  return WrapRegion(cairo_region_create_rectangle(&r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  cairo_rectangle_int_t box = ToCairo(left, top, right, bottom);
  // The region covers left .. right-1 as the window region of the same numbers does.
  const int w = box.width - 1, h = box.height - 1;
  // A box one pixel wide or high, or smaller, yields an empty region.
  if (w <= 0 || h <= 0) return WrapRegion(cairo_region_create());
  // Ellipse sizes are clamped to the box. Below 2 in either direction the corners round to
  // nothing, and a plain rectangle is returned.
  const int ew = std::clamp(ellipse_width, 0, w), eh = std::clamp(ellipse_height, 0, h);
  if (ew < 2 || eh < 2) {
    cairo_rectangle_int_t r{box.x, box.y, w, h};
    return WrapRegion(cairo_region_create_rectangle(&r));
  }
  cairo_region_t* region = cairo_region_create();
  const double a = ew / 2.0, b = eh / 2.0;
  // Built row by row: each row is a 1-pixel strip, inset on both sides by the ellipse's horizontal
  // offset at the row's centre.
  for (int row = 0; row < h; ++row) {
    // Distance of the row's centre from the nearer horizontal edge, measured inside the corner.
    const double y = row + 0.5;
    const double dy = y < b ? b - y : (y > h - b ? y - (h - b) : 0);
    // With ew and eh 10, so a and b 5: row 0 has y 0.5 and dy 4.5, the square root is about 0.436
    // and the inset about 2.82, giving skip 3.
    const double inset = dy > 0 ? a - a * std::sqrt(std::max(0.0, 1 - (dy * dy) / (b * b))) : 0;
    const int skip = static_cast<int>(std::lround(inset));
    // Rows left with no width are dropped.
    if (w - 2 * skip <= 0) continue;
    cairo_rectangle_int_t r{box.x + skip, box.y + row, w - 2 * skip, 1};
    cairo_region_union_rectangle(region, &r);
  }
  return WrapRegion(region);
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
  cairo_region_t* d = RegionOf(dst);
  cairo_region_t* a = RegionOf(src1);
  cairo_region_t* b = mode == RGN_COPY ? nullptr : RegionOf(src2);
  // RGN_COPY ignores src2; modes outside RGN_AND..RGN_COPY fail like a bad handle and return
  // ERROR_REGION.
  if (!d || !a || (mode != RGN_COPY && !b) || mode < RGN_AND || mode > RGN_COPY) {
    BadHandle("CombineRgn");
    return ERROR_REGION;
  }
  // Works on a copy of src1, which RGN_COPY leaves as it is.
  cairo_region_t* result = cairo_region_copy(a);
  switch (mode) {
    case RGN_AND: cairo_region_intersect(result, b); break;
    case RGN_OR: cairo_region_union(result, b); break;
    case RGN_XOR: cairo_region_xor(result, b); break;
    case RGN_DIFF: cairo_region_subtract(result, b); break;
    default: break;
  }
  // dst may be one of the sources: replace its contents only now.
  cairo_region_subtract(d, d);
  cairo_region_union(d, result);
  cairo_region_destroy(result);
  // Reports the kind of the new dst.
  return KindOf(d);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  cairo_region_t* r = RegionOf(region);
  if (!r) return ERROR_REGION;
  cairo_region_translate(r, dx, dy);
  return KindOf(r);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  cairo_region_t* r = RegionOf(region);
  return r && cairo_region_contains_point(r, x, y) ? TRUE : FALSE;
}

// Converts cairo's x, y, width and height extents into a RECT with right and bottom exclusive.
int GetRgnBox(HRGN region, RECT* box) {
  cairo_region_t* r = RegionOf(region);
  if (!r || !box) return ERROR_REGION;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r, &e);
  *box = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return KindOf(r);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  cairo_region_t* r = RegionOf(region);
  if (!r) return FALSE;
  // Empties the region by subtracting it from itself, then adds the normalised rectangle.
  cairo_region_subtract(r, r);
  cairo_rectangle_int_t rect = ToCairo(left, top, right, bottom);
  cairo_region_union_rectangle(r, &rect);
  return TRUE;
}

// The DC keeps its own copy, so the caller may delete or change region afterwards. A null region
// removes the clip and reports SIMPLEREGION.
int SelectClipRgn(HDC hdc, HRGN region) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR_REGION;
  if (dc->clip) cairo_region_destroy(dc->clip);
  dc->clip = nullptr;
  if (!region) return SIMPLEREGION;
  cairo_region_t* r = RegionOf(region);
  if (!r) return ERROR_REGION;
  dc->clip = cairo_region_copy(r);
  return KindOf(dc->clip);
}

namespace {

// The clip as a region the caller owns: the clip region, else the whole surface.
cairo_region_t* CurrentClip(DeviceContext& dc) {
  if (dc.clip) return cairo_region_copy(dc.clip);
  // With no clip region the clip is the whole surface in logical coordinates, shifted by minus the
  // origin: origin (10, 20) on a 100 by 50 DC gives x -10, y -20, 100 by 50.
  cairo_rectangle_int_t all{-dc.origin.x, -dc.origin.y, dc.width, dc.height};
  return cairo_region_create_rectangle(&all);
}

}  // namespace

namespace {

// Narrows the clip with a rectangle: kept (intersect) or cut out (subtract).
int ChangeClip(HDC hdc, int left, int top, int right, int bottom,
               cairo_status_t (*apply)(cairo_region_t*, const cairo_rectangle_int_t*)) {
  auto dc = LookupDc(hdc);
  if (!dc) return ERROR_REGION;
  // Starts from the current clip, so with no clip region IntersectClipRect narrows the whole
  // surface and ExcludeClipRect cuts a hole in it. The result replaces the DC's old clip.
  cairo_region_t* clip = CurrentClip(*dc);
  cairo_rectangle_int_t r = ToCairo(left, top, right, bottom);
  apply(clip, &r);
  if (dc->clip) cairo_region_destroy(dc->clip);
  dc->clip = clip;
  return KindOf(clip);
}

}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ChangeClip(hdc, left, top, right, bottom, cairo_region_intersect_rectangle);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ChangeClip(hdc, left, top, right, bottom, cairo_region_subtract_rectangle);
}

int GetClipBox(HDC hdc, RECT* box) {
  auto dc = LookupDc(hdc);
  if (!dc || !box) return ERROR_REGION;
  // Reads a temporary copy of the clip, destroyed once its extents and kind are taken.
  cairo_region_t* clip = CurrentClip(*dc);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(clip, &e);
  *box = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  int kind = KindOf(clip);
  cairo_region_destroy(clip);
  return kind;
}

// ---- rectangles ----------------------------------------------------------------------------

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

// A null rect counts as empty, as does one with right <= left or bottom <= top, e.g. {5, 0, 5,
// 10}.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

// Non-overlapping rectangles give an all-zero out and FALSE. Touching edges don't overlap because
// right is exclusive, e.g. {0, 0, 10, 10} and {10, 0, 20, 10}.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

// An empty input is ignored, so a union with an empty rectangle is the other one; the result is
// TRUE only when it is non-empty.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

// Positive dx and dy grow every side and negative ones shrink it: dx 2 turns {0, 0, 10, 10} into
// {-2, 0, 12, 10}.
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

// Right and bottom are exclusive, so a point on either edge is outside.
BOOL PtInRect(const RECT* rect, POINT p) {
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // namespace platform
