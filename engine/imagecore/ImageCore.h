// CImageCore: the image core object behind IImageCore.
#pragma once

#include "engine/interfaces/IImageCore.h"
#include "engine/imagecore/ImageEffects.h"

// The object handed out by CreateInstance. Each override forwards to a pictoria function inside an
// exception guard. Its only state is the mask transition's scratch, so every other slot keeps
// nothing between calls.
class CImageCore final : public IImageCore {
 public:
  // Nothing to initialise: the scratch images start empty and are sized on the first mask
  // transition.
  CImageCore() = default;

  int Init() override;
  void Release() override;
  ISourceImage* CreateSourceImage() override;
  ISourceDesktop* CreateSourceDesktop() override;
  ITextProcessor* CreateTextProcessor() override;
  // The load slots return a new image file object, or null for a null argument, a failed load or a
  // thrown error.
  CMyImageFile* LoadImageFromStream(platform::IStream* stream, int width, int height, int fitMode) override;
  CMyImageFile* LoadImageFromFile(const char* path, int width, int height, int fitMode) override;
  // The draw and save slots report through an int, 1 for success and 0 for failure, never by
  // throwing.
  int DrawImageStream(CMyBmpData* dst, platform::IStream* stream, int fitMode) override;
  int DrawImageFile(CMyBmpData* dst, const char* path, int fitMode) override;
  int SaveAsJpeg(CMyBmpData* image, const char* path) override;
  int SaveAsPng(CMyBmpData* image, const char* path) override;
  int DrawImageFileFill(const char* path, CMyBmpData* dst) override;
  void FlipVertical(CMyBmpData* image) override;
  void CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode) override;
  void DrawPIP(CMyBmpData* frame, const platform::RECT* rect, const CMyBmpData* pip, int border) override;
  void CropZoom(CMyBmpData* dst, const CMyBmpData* src, const platform::RECT* rect) override;
  void AddColor(CMyBmpData* image, int16_t red, int16_t green, int16_t blue) override;
  void OverlayNonBlack(CMyBmpData* dst, const CMyBmpData* overlay) override;
  void AddImage(CMyBmpData* dst, const CMyBmpData* src) override;
  void TransitionQuadrantsDefault(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step) override;
  void TransitionFade(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step) override;
  void TransitionSlide(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                       int dir) override;
  void TransitionBlinds(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int dir) override;
  void TransitionQuadrants(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                           int pattern) override;
  void TransitionMask(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step, int newIn,
                      int pattern, const CMyBmpData* mask) override;
  void TintImage(CMyBmpData* dst, const CMyBmpData* src, uint8_t red, uint8_t green, uint8_t blue) override;
  void MakeGammaTable(uint8_t table[256], float gamma) override;
  void SkinWhitening(CMyBmpData* dst, CMyBmpData* src, const SkinWhiteningParam* param, const uint8_t table[256],
                     const CMyBmpData* mask) override;

 private:
  // A private destructor means callers can neither delete the object nor make one on the stack;
  // Release deletes it from inside the class.
  ~CImageCore() = default;

  pictoria::MaskScratch m_maskScratch;  // the mask transition's images, kept between calls
};
