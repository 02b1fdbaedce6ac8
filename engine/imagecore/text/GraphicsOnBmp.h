// CGraphicsOnBmp: the text processor of the image core (ITextProcessor).
//
// It owns a canvas (a CMyBmpData of the size given to Init) and a 32-bit drawing surface that
// mirrors it (CShadowSurface): SetImage copies a frame into the canvas, the drawing operations
// render with cairo and Pango on the rows they touch, GetImage writes those rows back and copies
// the canvas into the frame. Fonts come from the process's font configuration (FontSetup.h), in
// which the Windows family names of the settings are aliases of installed CJK fonts.
//
// Thread: every slot takes m_lock (recursive), so the program's thread (style and text changes)
// and the engine's work thread (drawing) may call concurrently. Each object has its own Pango
// font map and context, used only under its lock.
#pragma once

#include <cstdint>
#include <string>

#include <pango/pango.h>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/imagecore/text/CairoWrappers.h"
#include "engine/imagecore/text/OutlineCache.h"
#include "engine/imagecore/text/ShadowSurface.h"
#include "engine/imagecore/text/TextFont.h"
#include "engine/imagecore/text/TextLayout.h"
#include "platform/base/sync.h"

// The subtitle's style, text and scroll state. A size of 0 means the style is not usable.
struct tagTextStyle {
  std::string family;  // the family in use: the requested one, or "黑体" when that is not installed
  pictoria::text::CTextFont font;
  TextColor textColor{};
  TextColor backColor{};
  uint32_t size = 0;
  pictoria::text::ScrollState scroll;  // kept across SetText and SetStyle
  std::string text;

  int SetStyle(PangoContext* context, const char* fontName, uint32_t sizePx, int bold, const TextColor* text,
               const TextColor* back);
  void Release();
};

// The lyric style: fill and outline colours of text not yet sung (regular) and already sung (past,
// also the dots and the caption). A size of 0 means the style is not usable.
struct tagLrcStyle {
  std::string family;
  pictoria::text::CTextFont font;
  TextColor regularColor{};
  TextColor pastColor{};
  TextColor regularPenColor{};
  TextColor pastPenColor{};
  float penWidth = 0;
  uint32_t size = 0;
  int bold = 0;
  uint64_t id = 0;  // changes with every successful SetStyle: names the style's drawn lines

  pictoria::text::OutlinePaint RegularPaint() const { return {regularPenColor, regularColor, penWidth}; }
  pictoria::text::OutlinePaint PastPaint() const { return {pastPenColor, pastColor, penWidth}; }

  int SetStyle(PangoContext* context, const char* fontName, uint32_t sizePx, int bold, const TextColor* regular,
               const TextColor* past, uint32_t penWidthPx, const TextColor* regularPen, const TextColor* pastPen);
  void Release();
};

class CGraphicsOnBmp final : public ITextProcessor {
 public:
  CGraphicsOnBmp();

  int Init(int width, int height) override;
  void Release() override;
  int SetImage(CMyBmpData* frame) override;
  int GetImage(CMyBmpData* frame) override;
  int SetTextStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                   const TextColor* backColor) override;
  void SetText(const char* text, float y, int scrollStep, int showBackground) override;
  void DrawText() override;
  int SetLrcStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                  const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                  const TextColor* pastPenColor) override;
  void SetLrcPos(float xMargin, float yMargin) override;
  void DrawLrc(const LyricDisplayRecord* record) override;
  void DrawSongInfo(const char* title, const char* singer, const char* coverSinger) override;

  // Not part of the interface (diagnostics and tests): the family each style asked for after the
  // fallback, and the family of the font that really draws it; empty while the style is unusable.
  std::string TextStyleFamily();
  std::string LrcStyleFamily();
  std::string TextStyleActualFamily();
  std::string LrcStyleActualFamily();
  // The subtitle's scroll position after the last DrawText and the measured width of its text.
  float SubtitleX();
  float SubtitleWidth();
  // How many times the subtitle's text has been shaped with its current style.
  uint64_t SubtitleShapeCount();
  // Where DrawLrc puts the lines, wipe and dots of `record` with the current style and canvas.
  pictoria::text::LyricLayout LrcLayout(const LyricDisplayRecord& record);

 private:
  ~CGraphicsOnBmp();

  PangoContext* TextContextLocked();
  bool CanDrawLocked() const { return m_cr != nullptr; }
  pictoria::text::LyricFrame LyricFrameLocked() const;
  // Shapes the subtitle and draws all its glyphs once off the canvas, so that DrawText finds
  // the layout, the font files and the glyph images ready. Run whenever the style, the text or
  // the drawing target changes: the first use of a font and its glyphs costs milliseconds that
  // the frame tick cannot spare, and a scrolling text would otherwise meet new glyphs on later
  // frames.
  void PrepareSubtitleLocked();
  // Loads the rows [top, bottom) of the canvas into the surface and clips drawing to them.
  bool BeginRowsLocked(double top, double bottom);
  // Lays the outlined line `placed` over the canvas in the lyric style's regular or past paint,
  // inside `clip` when one is given.
  enum class Paint { Regular, Past };
  void DrawOutlinedLocked(const pictoria::text::PlacedText& placed, Paint paint,
                          const pictoria::text::ClipRegion* clip);

  platform::RecursiveLock m_lock;
  // Declared before the styles: the styles' layouts must go first.
  pictoria::text::GObjectPtr<PangoFontMap> m_fontMap;  // guarded by m_lock
  pictoria::text::GObjectPtr<PangoContext> m_pango;    // guarded by m_lock
  int m_width = 0;                                      // guarded by m_lock
  int m_height = 0;                                     // guarded by m_lock; signed, as passed to Init
  CMyBmpData m_canvas;                                  // guarded by m_lock
  pictoria::text::CShadowSurface m_surface;             // guarded by m_lock
  pictoria::text::CairoPtr m_cr;                        // guarded by m_lock; null until Init succeeds
  tagLrcStyle m_lrcStyle;                               // guarded by m_lock
  pictoria::text::COutlineCache m_outlines;             // guarded by m_lock; lines of m_lrcStyle
  float m_lrcXMargin = 0.05f;                           // guarded by m_lock
  float m_lrcYMargin = 0.05f;                           // guarded by m_lock
  tagTextStyle m_textStyle;                             // guarded by m_lock
  float m_subtitleY = 0;                                // guarded by m_lock
  int m_scrollStep = 0;                                 // guarded by m_lock
  int m_showBackground = 1;                             // guarded by m_lock
  std::string m_singerLine;                             // guarded by m_lock; scratch of DrawSongInfo
  std::string m_coverLine;                              // guarded by m_lock; scratch of DrawSongInfo
};
