/*
 * Keeps an RGB24 cairo surface the size of the canvas and copies rows between it and the 24-bit
 * canvas only where text is drawn. Create allocates and zeroes the surface once. Each frame,
 * Invalidate drops the per-row loaded flags, and Prepare converts the band's unloaded rows and
 * widens the dirty range. Drawing then happens on Surface(), and WriteBack copies the loaded rows
 * of that range back. m_loaded and the dirty range carry the state between these calls.
 */
#include "engine/imagecore/text/ShadowSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pictoria::text {

bool CShadowSurface::Create(int width, int rows) {
  // Reset comes first, so a refused size leaves no surface rather than the previous one.
  Reset();
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  // Written once here (it is zero already) so that its memory is mapped now rather than in the
  // first frames that draw on it.
  cairo_surface_flush(surface.get());
  std::memset(cairo_image_surface_get_data(surface.get()), 0,
              static_cast<size_t>(cairo_image_surface_get_stride(surface.get())) * static_cast<size_t>(rows));
  cairo_surface_mark_dirty(surface.get());
  m_surface = std::move(surface);
  m_width = width;
  m_rows = rows;
  m_loaded.assign(static_cast<size_t>(rows), 0);
  m_dirtyTop = m_dirtyBottom = 0;
  return true;
}

void CShadowSurface::Reset() {
  m_surface.reset();
  m_width = m_rows = 0;
  m_loaded.clear();
  m_dirtyTop = m_dirtyBottom = 0;
}

void CShadowSurface::Invalidate() {
  std::fill(m_loaded.begin(), m_loaded.end(), uint8_t{0});
  m_dirtyTop = m_dirtyBottom = 0;
}

uint8_t* CShadowSurface::CanvasRow(const CMyBmpData& canvas, int row) {
  const int rows = canvas.AbsHeight();
  if (canvas.m_pBits == nullptr || row < 0 || row >= rows) return nullptr;
  const uint64_t stride = canvas.Stride();
  // Bottom-up canvases store the last display row first: with 100 rows, display row 0 is memory
  // row 99.
  const int memoryRow = canvas.IsTopDown() ? row : rows - 1 - row;
  const uint64_t offset = static_cast<uint64_t>(memoryRow) * stride;
  // The canvas's header is ours, but its pixels were copied in by size: never read past them.
  if (offset + stride > canvas.m_dwCapacity) return nullptr;
  return canvas.m_pBits + offset;
}

CShadowSurface::RowBand CShadowSurface::Prepare(const CMyBmpData& canvas, double top, double bottom) {
  if (!m_surface || !(bottom > top)) return {};
  // Widened to whole rows: a top of 10.4 and a bottom of 20.2 give rows [10, 21).
  const int first = static_cast<int>(std::clamp(std::floor(top), 0.0, static_cast<double>(m_rows)));
  const int last = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, static_cast<double>(m_rows)));
  if (first >= last) return {};
  const int width = std::min(m_width, canvas.Width());

  cairo_surface_flush(m_surface.get());
  uint8_t* data = cairo_image_surface_get_data(m_surface.get());
  const int stride = cairo_image_surface_get_stride(m_surface.get());
  for (int row = first; row < last; ++row) {
    if (m_loaded[row]) continue;
    // The row counts as loaded even when the canvas cannot supply it; it is then black, and
    // WriteBack skips it because CanvasRow fails again.
    m_loaded[row] = 1;
    const uint8_t* src = CanvasRow(canvas, row);
    auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
    if (src == nullptr) {
      std::memset(dst, 0, static_cast<size_t>(m_width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x, src += 3) {
      // Canvas bytes are blue, green, red. cairo's RGB24 keeps each pixel as a native 32-bit word
      // with blue lowest and red in bits 16 to 23, leaving the top byte unused.
      dst[x] = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    }
  }
  cairo_surface_mark_dirty_rectangle(m_surface.get(), 0, first, m_width, last - first);
  // Equal bounds mean nothing is dirty yet, so the first band replaces the range instead of being
  // united with [0, 0).
  if (m_dirtyTop == m_dirtyBottom) {
    m_dirtyTop = first;
    m_dirtyBottom = last;
  } else {
    m_dirtyTop = std::min(m_dirtyTop, first);
    m_dirtyBottom = std::max(m_dirtyBottom, last);
  }
  return {first, last};
}

void CShadowSurface::WriteBack(CMyBmpData& canvas) {
  if (!m_surface || m_dirtyTop == m_dirtyBottom) return;
  cairo_surface_flush(m_surface.get());
  const uint8_t* data = cairo_image_surface_get_data(m_surface.get());
  const int stride = cairo_image_surface_get_stride(m_surface.get());
  const int width = std::min(m_width, canvas.Width());
  for (int row = m_dirtyTop; row < m_dirtyBottom; ++row) {
    // Rows between two prepared bands were never loaded and still hold the canvas's pixels.
    if (!m_loaded[row]) continue;
    uint8_t* dst = CanvasRow(canvas, row);
    if (dst == nullptr) continue;
    const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int x = 0; x < width; ++x, dst += 3) {
      const uint32_t p = src[x];
      dst[0] = static_cast<uint8_t>(p);
      dst[1] = static_cast<uint8_t>(p >> 8);
      dst[2] = static_cast<uint8_t>(p >> 16);
    }
  }
  // Only the dirty range is cleared. Rows stay loaded until Invalidate, so a later Prepare in the
  // same frame reuses them; the surface matches the canvas there after this copy.
  m_dirtyTop = m_dirtyBottom = 0;
}

}  // namespace pictoria::text
