// The text processor: burns a scrolling subtitle line, the two karaoke lyric lines and the song
// caption into frames. The image core creates it (IImageCore::CreateTextProcessor); the core
// engine owns it and releases it before the image core.
//
// Use per frame: SetImage (copy the frame into the processor's canvas), DrawText / DrawLrc /
// DrawSongInfo as needed, GetImage (copy the canvas back).
//
// Thread: every operation takes the object's lock, so style and text changes (the program's
// thread, through the core) and drawing (the core's work thread) may run concurrently.
// Text arguments are zero-terminated UTF-8. Results: 1 success, 0 failure.
//
// Objects cross library boundaries by address, so the virtual slot order is binding; there is
// no virtual destructor (it would add slots): Release deletes the object.
#pragma once

#include <cstdint>

#include "engine/interfaces/TextRecords.h"

class CMyBmpData;

class ITextProcessor {
 public:
  // Slot 0. Sizes the canvas to width x height (a negative height makes it top-down; the core
  // passes (output width, -output height)) and prepares drawing on it. 0 when the canvas or the
  // drawing surface cannot be made (logged at Error).
  virtual int Init(int width, int height) = 0;
  // Slot 1. Frees the styles, the drawing surface and the canvas and deletes the object.
  virtual void Release() = 0;
  // Slot 2. Copies the frame's pixel bytes (its image size) into the canvas. The frame must have
  // the canvas's size and orientation; 0 for a null frame or when the canvas is too small.
  virtual int SetImage(CMyBmpData* frame) = 0;
  // Slot 3. Copies the canvas's pixel bytes into the frame; 0 for a null frame or when the
  // frame's capacity is too small.
  virtual int GetImage(CMyBmpData* frame) = 0;
  // Slot 4. Subtitle style: font family name (an uninstalled name falls back to "黑体"), size in
  // pixels, bold when nonzero, text and background-band colours (not kept after the call). On
  // failure the subtitle style is unusable (nothing is drawn) until the next successful call.
  virtual int SetTextStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* textColor,
                           const TextColor* backColor) = 0;
  // Slot 5. Subtitle text (copied), its top as a fraction of the canvas height, the scroll step in
  // pixels per drawn frame (sign = direction, 0 = still at x 0) and whether a background band is
  // drawn. The scroll position is kept across calls.
  virtual void SetText(const char* text, float y, int scrollStep, int showBackground) = 0;
  // Slot 6. Draws the subtitle on the canvas and advances its scroll position.
  virtual void DrawText() = 0;
  // Slot 7. Lyric style: font, size in pixels, bold, fill colours of text not yet sung (regular)
  // and already sung (past, also the count-down dots and the song caption), outline pen width and
  // the two pen colours. Failure leaves the lyric style unusable, as slot 4.
  virtual int SetLrcStyle(const char* fontName, uint32_t sizePx, int bold, const TextColor* regularColor,
                          const TextColor* pastColor, uint32_t penWidth, const TextColor* regularPenColor,
                          const TextColor* pastPenColor) = 0;
  // Slot 8. Lyric margins as fractions of the canvas width and height (0.05, 0.05 at creation).
  virtual void SetLrcPos(float xMargin, float yMargin) = 0;
  // Slot 9. Draws the lyric lines and the karaoke wipe described by `record` (not kept).
  virtual void DrawLrc(const LyricDisplayRecord* record) = 0;
  // Slot 10. Draws the song caption: the title centred at 30 % of the height, then "原 唱: " +
  // singer and "翻 唱: " + coverSinger below it; a null or empty singer or cover singer leaves its
  // line out, a null or empty title draws nothing.
  virtual void DrawSongInfo(const char* title, const char* singer, const char* coverSinger) = 0;

 protected:
  ~ITextProcessor() = default;
};
