// Device contexts and drawing objects over cairo and Pango: memory device contexts with 32-bit
// DIB sections, window device contexts (BeginPaint/GetDC, platform/ui/ui.h), blits, alpha
// blending, brushes, pens, regions and clipping, fonts and text.
//
// Pixels. A 32-bit DIB section is a cairo ARGB32 image: top-down rows, bytes blue, green, red,
// alpha, colours premultiplied by alpha (what AlphaBlend with AC_SRC_ALPHA expects). Solid
// drawing (FillRect, text, lines) writes opaque pixels; BitBlt copies all four bytes; AlphaBlend
// composites over the destination. Bottom-up (positive height) 32-bit sections are refused:
// their rows could not be shared with a drawing surface.
//
// Handles. HDC and every drawing object (HBITMAP, HBRUSH, HPEN, HFONT, HRGN) are values of a
// process-wide table, never addresses; a deleted or unknown handle is refused by every call
// (the call fails with kErrorInvalidHandle). Deleting an object that is selected into a device
// context fails, as on the original platform; stock objects are never deleted.
//
// Threads. Any thread may use these calls; a device context and the objects selected into it
// must not be used by two threads at once. Window device contexts belong to the UI thread.
//
// Text is UTF-8; lengths are in bytes (-1 = up to the terminating zero).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

struct HDC__;
struct HGDIOBJ__;

namespace platform {

using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

// ---- bitmaps -----------------------------------------------------------------------------

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0;
  LONG biHeight = 0;  // negative: rows top-down
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;
};

// A 32-bit top-down section (biBitCount 32, negative biHeight, BI_RGB). *bits receives the
// pixels (stride width * 4), zeroed (transparent black). hdc and section are ignored.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, void* section,
                         DWORD offset);
// A 32-bit top-down bitmap of the size (all pixels transparent black).
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// BITMAP for bitmaps, LOGFONT for fonts; returns the bytes written, 0 on failure.
int GetObject(HGDIOBJ object, int size, void* out);

// Draws a DIB (24 or 32 bits, top-down or bottom-up, rows padded to 4 bytes) scaled into the
// destination rectangle; 32-bit sources count as opaque. Returns the number of rows drawn.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width,
                  int src_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// ---- device contexts ---------------------------------------------------------------------

// A memory device context with a 1x1 bitmap selected; hdc may be nullptr or any DC.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// Selects a bitmap (memory DCs only), brush, pen or font and returns the one it replaces;
// nullptr on failure. A region is copied into the clip region (returns a region kind as
// SelectClipRgn, cast to a handle).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind);
inline constexpr UINT OBJ_PEN = 1;
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;
BOOL DeleteObject(HGDIOBJ object);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int which);

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int BITSPIXEL = 12;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
// LOGPIXELSX/Y 96 (pixels are device pixels), BITSPIXEL 32, HORZRES/VERTRES the size of the
// surface drawn on.
int GetDeviceCaps(HDC hdc, int index);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC hdc, COLORREF color);  // previous colour, CLR_INVALID on failure
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);  // previous mode, 0 on failure
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
int SetStretchBltMode(HDC hdc, int mode);  // COLORONCOLOR: nearest pixel; HALFTONE: filtered

// Moves the drawing origin: logical (0,0) appears at (x,y) of the surface.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous);

// ---- blits -------------------------------------------------------------------------------

inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD PATCOPY = 0x00F00021;
// SRCCOPY copies source pixels (all four bytes); BLACKNESS/WHITENESS/PATCOPY (current brush)
// fill without a source. Other raster operations are refused.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop);

inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};
// Composites the (scaled) source over the destination; with AC_SRC_ALPHA the source's
// premultiplied alpha counts, else the source is opaque; SourceConstantAlpha scales it all.
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, BLENDFUNCTION blend);

// ---- brushes, pens, shapes ---------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF color);
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF color);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outline with the pen, inside with the brush (right and bottom exclusive, as a RECT).
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipse_width, int ellipse_height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL LineTo(HDC hdc, int x, int y);  // the end point itself is not drawn
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the surface

// ---- regions and clipping ----------------------------------------------------------------

inline constexpr int ERROR_REGION = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// A rectangle with elliptic corners, made of whole pixels (rows of rectangles) as the original
// platform's: the ellipse of the corners is ellipse_width x ellipse_height.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height);
// dst = src1 op src2 (src2 unused for RGN_COPY); returns the kind of the result.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);

// The clip region of a DC is in logical coordinates of the surface; nullptr removes it.
int SelectClipRgn(HDC hdc, HRGN region);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
// The smallest rectangle around what can be drawn (the clip, else the whole surface).
int GetClipBox(HDC hdc, RECT* box);

// ---- fonts and text ----------------------------------------------------------------------

inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
struct LOGFONT {
  LONG lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: the default size
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_NORMAL;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE * 3] = {};  // UTF-8; empty = the default GUI family
};

// The families tried for the default GUI font and for empty face names: CJK-capable sans faces.
extern const char* const kDefaultUiFontFamilies;
inline constexpr int kDefaultUiFontPixels = 12;  // 9 pt at 96 dpi

HFONT CreateFontIndirect(const LOGFONT* font);

struct TEXTMETRIC {
  LONG tmHeight = 0;
  LONG tmAscent = 0;
  LONG tmDescent = 0;
  LONG tmInternalLeading = 0;
  LONG tmExternalLeading = 0;
  LONG tmAveCharWidth = 0;
  LONG tmMaxCharWidth = 0;
  LONG tmWeight = 0;
};
BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics);
// Width and height of a line of text in the selected font (no line breaks are interpreted).
BOOL GetTextExtentPoint32(HDC hdc, const char* text, int length, SIZE* size);
BOOL TextOut(HDC hdc, int x, int y, const char* text, int length);

inline constexpr UINT DT_TOP = 0x0;
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_EDITCONTROL = 0x2000;
inline constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
inline constexpr UINT DT_WORD_ELLIPSIS = 0x40000;
inline constexpr UINT DT_HIDEPREFIX = 0x100000;
// Draws text formatted into `rect` with the selected font and text colour (and the background
// colour when the background mode is OPAQUE). Without DT_NOPREFIX "&x" underlines x and "&&"
// gives "&" (DT_HIDEPREFIX drops the underline). DT_VCENTER and DT_BOTTOM apply to single lines
// only. DT_CALCRECT draws nothing: it sets rect's right and bottom to what the text needs
// (the width stays for DT_WORDBREAK). Returns the height of the text, 0 on failure.
int DrawText(HDC hdc, const char* text, int length, RECT* rect, UINT format);

// ---- rectangles --------------------------------------------------------------------------

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rect);
BOOL IsRectEmpty(const RECT* rect);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL EqualRect(const RECT* a, const RECT* b);

}  // namespace platform
