// IImageCore: the image core's interface (library Pictoria, export "CreateInstance").
//
// The object is not reference counted: the creator calls Init, uses it and finally Release.
// Image arguments are CMyBmpData records owned by the caller; no operation keeps a pointer to
// them after it returns. Every operation first checks the pointers it needs and does nothing
// (or returns 0 / null) when one is missing or a buffer has no pixels. Operations that read a
// second picture at the positions of the first refuse (do nothing) when the two differ in width
// or number of rows.
//
// Threads: the object has no lock. Every operation except TransitionMask is free of shared
// state and may run on any thread as long as the buffers are not used concurrently;
// TransitionMask serialises itself on the object's scratch images. Text is UTF-8.
//
// The virtual slot order below is binding.
#pragma once

#include <cstdint>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ImageParams.h"
#include "platform/base/types.h"
#include "platform/com/unknwn.h"

class CMyImageFile;
class ISourceImage;
class ISourceDesktop;
class ITextProcessor;

// Fit modes of scaled copies, picture loaders and frame pulls.
enum FitMode : int {
  FIT_LETTERBOX = 0,  // whole source inside the destination, centred, black bars
  FIT_STRETCH = 1,    // stretched to the destination size
  FIT_FILL = 2,       // any other value too: fill the destination, cropping the source's centre
};

class IImageCore {
 public:
  // Slot 0: always 1.
  virtual int Init() = 0;
  // Slot 1: deletes the object. Sources, text processors and pictures it made must be
  // destroyed first.
  virtual void Release() = 0;

  // Slots 2-4: the picture slide-show source, the desktop-capture source and the text
  // processor. Owned by the caller (their own Release); null when out of memory.
  virtual ISourceImage* CreateSourceImage() = 0;
  virtual ISourceDesktop* CreateSourceDesktop() = 0;
  virtual ITextProcessor* CreateTextProcessor() = 0;

  // Slots 5-6: decode a still or animated picture (the format is recognised by its bytes).
  // Frames are cut to a width that is a multiple of 4 and, when width and height are both
  // nonzero and differ from the picture's size, scaled to (width rounded down to a multiple of
  // 4) x height with the fit mode. Null for undecodable pictures, pictures 3 pixels wide or
  // less, and (file variant) a path whose extension is "swf" in any case. The stream is read
  // from its current position and is not released.
  virtual CMyImageFile* LoadImageFromStream(platform::IStream* stream, int width, int height, int fitMode) = 0;
  virtual CMyImageFile* LoadImageFromFile(const char* path, int width, int height, int fitMode) = 0;

  // Slots 7-8: decode the first frame of a picture into `dst` (which keeps its size) with the
  // fit mode. 1 on success; 0 leaves `dst` unchanged.
  virtual int DrawImageStream(CMyBmpData* dst, platform::IStream* stream, int fitMode) = 0;
  virtual int DrawImageFile(CMyBmpData* dst, const char* path, int fitMode) = 0;

  // Slots 9-10: write the picture as a JPEG or PNG file (upright whatever the orientation).
  virtual int SaveAsJpeg(CMyBmpData* image, const char* path) = 0;
  virtual int SaveAsPng(CMyBmpData* image, const char* path) = 0;

  // Slot 11: as DrawImageFile with the fill mode; note the argument order.
  virtual int DrawImageFileFill(const char* path, CMyBmpData* dst) = 0;

  // Slot 12: reverses the order of the rows in place.
  virtual void FlipVertical(CMyBmpData* image) = 0;
  // Slot 13: scaled copy with the fit mode; rows are turned over between opposite orientations.
  virtual void CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode) = 0;
  // Slot 14: scales `pip` into `rect` of `frame` (the part inside the frame is drawn); with a
  // nonzero border, a black and a white frame line. Same orientation expected.
  virtual void DrawPIP(CMyBmpData* frame, const platform::RECT* rect, const CMyBmpData* pip, int border) = 0;
  // Slot 15: `dst` = the `rect` part of `src` scaled to the whole of `dst`.
  virtual void CropZoom(CMyBmpData* dst, const CMyBmpData* src, const platform::RECT* rect) = 0;
  // Slot 16: adds signed amounts to each channel, saturating.
  virtual void AddColor(CMyBmpData* image, int16_t red, int16_t green, int16_t blue) = 0;
  // Slot 17: copies every overlay pixel that is not pure black.
  virtual void OverlayNonBlack(CMyBmpData* dst, const CMyBmpData* overlay) = 0;
  // Slot 18: `dst` += `src` per byte, saturating.
  virtual void AddImage(CMyBmpData* dst, const CMyBmpData* src) = 0;

  // Slots 19-24: picture transitions from `from` to `to` into `out` (three buffers of one
  // size). step <= 0 copies `from`, step >= 30 copies `to`, 1 .. 29 draw the intermediate
  // picture.
  virtual void TransitionQuadrantsDefault(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to,
                                          int step) = 0;
  virtual void TransitionFade(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step) = 0;
  virtual void TransitionSlide(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                               int newIn, int dir) = 0;
  virtual void TransitionBlinds(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                int dir) = 0;
  virtual void TransitionQuadrants(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                   int newIn, int pattern) = 0;
  // `pattern` is not used. A mask without pixels or of another size shows the new picture.
  virtual void TransitionMask(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                              int pattern, const CMyBmpData* mask) = 0;

  // Slot 25: per channel dst = src * amount / 255 (truncating). dst may be src.
  virtual void TintImage(CMyBmpData* dst, const CMyBmpData* src, uint8_t red, uint8_t green, uint8_t blue) = 0;
  // Slot 26: table[i] = trunc(((i / 255) ^ (1 / gamma)) * 255) in single precision.
  virtual void MakeGammaTable(uint8_t table[256], float gamma) = 0;
  // Slot 27: the whitening filter from `src` into `dst`. The gamma step changes `src`.
  // `table` and `mask` may be null.
  virtual void SkinWhitening(CMyBmpData* dst, CMyBmpData* src, const SkinWhiteningParam* param,
                             const uint8_t table[256], const CMyBmpData* mask) = 0;

 protected:
  ~IImageCore() = default;
};

// The type of the library's "CreateInstance" export.
using PFN_CreateImageCore = IImageCore* (*)();
