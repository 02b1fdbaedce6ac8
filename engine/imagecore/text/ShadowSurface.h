// CShadowSurface: the 32-bit drawing surface that mirrors a 24-bit canvas.
//
// cairo draws only on 32-bit pixels while the engine's frames are 24-bit, blue-green-red, in
// either row order. The text processor therefore keeps one cairo image surface (RGB24, upright)
// of the canvas's size for its whole life and converts rows between the two on demand: before a
// drawing, the rows it will touch are loaded from the canvas (each row at most once per frame);
// afterwards only those rows are written back. Text covers a small band of a frame, so most rows
// are never converted. No memory is allocated per frame.
//
// Not thread-safe: the owning text processor serialises use under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include <cairo.h>

#include "Common/MyBmpData.h"
#include "engine/imagecore/text/CairoWrappers.h"

namespace pictoria::text {

class CShadowSurface {
 public:
  // Makes a surface of width x rows pixels. False when cairo refuses the size (the surface is
  // then absent).
  bool Create(int width, int rows);
  void Reset();
  cairo_surface_t* Surface() const { return m_surface.get(); }
  bool IsValid() const { return m_surface != nullptr; }

  // The canvas has new pixels: every row must be loaded again before it is drawn on, and nothing
  // drawn so far is to be written back.
  void Invalidate();
  // Loads the rows in [top, bottom) (canvas rows counted from the top, widened to whole rows and
  // clamped to the surface) that are not loaded yet from `canvas`, and remembers them for
  // WriteBack. Returns the whole rows covered; drawing must stay inside them (clip to the band),
  // since pixels drawn on rows never loaded are not written back.
  struct RowBand {
    int top = 0, bottom = 0;
    bool Empty() const { return top >= bottom; }
  };
  RowBand Prepare(const CMyBmpData& canvas, double top, double bottom);
  // Writes every row prepared since the last Invalidate back into `canvas`.
  void WriteBack(CMyBmpData& canvas);

 private:
  // Memory row of the canvas that holds display row `row`, or null when the canvas cannot hold it.
  static uint8_t* CanvasRow(const CMyBmpData& canvas, int row);

  CairoSurfacePtr m_surface;
  int m_width = 0;
  int m_rows = 0;
  std::vector<uint8_t> m_loaded;  // per display row: 1 = the surface holds the canvas row
  int m_dirtyTop = 0;             // prepared rows since Invalidate: [m_dirtyTop, m_dirtyBottom)
  int m_dirtyBottom = 0;
};

}  // namespace pictoria::text
