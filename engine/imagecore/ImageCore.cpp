/*
 * Carries out the image core's exported methods by forwarding each one to a pictoria function, so
 * that no exception crosses the library boundary. Slots that check their pointers reject null
 * first, and the rest leave that check to the callee. Factory slots allocate with nothrow new and
 * give null when allocation fails. Load and draw slots read the whole file or stream into a byte
 * string before decoding it. CreateInstance is the exported C entry point: it limits OpenCV to one
 * worker thread and hands out an object that the caller frees with Release.
 */
#include "engine/imagecore/ImageCore.h"

#include <exception>
#include <new>
#include <string>

#include <opencv2/core.hpp>

#include "engine/imagecore/MyImageFiles.h"
#include "engine/imagecore/PictureCodec.h"
#include "engine/imagecore/SourceDesktop.h"
#include "engine/imagecore/SourceImage.h"
#include "engine/imagecore/text/GraphicsOnBmp.h"
#include "platform/base/paths.h"

namespace {

// Nothing may leave the library as an exception: OpenCV reports failed allocations and bad
// arguments by throwing, and every slot then does nothing, as for a missing buffer.
template <class R, class Fn>
R Guarded(R failed, Fn&& fn) noexcept {
  // Only std::exception and its subclasses are caught. Anything else thrown would reach the
  // noexcept boundary, and the program would terminate.
  try {
    return fn();
  } catch (const std::exception&) {
    return failed;
  }
}

// The same as Guarded, for slots with no result: a caught exception is dropped. An operation that
// threw part way may leave its destination partly written.
template <class Fn>
void GuardedVoid(Fn&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

}  // namespace

// There is nothing to set up, so this always reports success with 1.
int CImageCore::Init() { return 1; }

// The destructor is private, so this is the only way to free a CImageCore. The pointer must not be
// used after the call.
void CImageCore::Release() { delete this; }

// Each factory returns a new object that the caller owns, or null when allocation fails, because
// nothrow new does not throw.
ISourceImage* CImageCore::CreateSourceImage() { return new (std::nothrow) CSourceImage(); }
ISourceDesktop* CImageCore::CreateSourceDesktop() { return new (std::nothrow) CSourceDesktop(); }
ITextProcessor* CImageCore::CreateTextProcessor() { return new (std::nothrow) CGraphicsOnBmp(); }

// A null stream gives null without calling the loader. A thrown error also gives null.
CMyImageFile* CImageCore::LoadImageFromStream(platform::IStream* stream, int width, int height, int fitMode) {
  if (stream == nullptr) return nullptr;
  return Guarded(static_cast<CMyImageFile*>(nullptr),
                   [&] { return pictoria::LoadImageFromStream(stream, width, height, fitMode); });
}

CMyImageFile* CImageCore::LoadImageFromFile(const char* path, int width, int height, int fitMode) {
  if (path == nullptr) return nullptr;
  return Guarded(static_cast<CMyImageFile*>(nullptr),
                   [&] { return pictoria::LoadImageFromFile(path, width, height, fitMode); });
}

// Returns 1 only when the whole stream was read and then drawn into dst; otherwise it returns 0.
int CImageCore::DrawImageStream(CMyBmpData* dst, platform::IStream* stream, int fitMode) {
  if (dst == nullptr || stream == nullptr) return 0;
  return Guarded(0, [&] {
    std::string bytes;
    // The && short-circuits, so DrawPicture runs only after a successful read. The bytes are moved
    // into it and are not used again here.
    return pictoria::ReadStreamBytes(stream, bytes) && pictoria::DrawPicture(dst, std::move(bytes), fitMode) ? 1 : 0;
  });
}

int CImageCore::DrawImageFile(CMyBmpData* dst, const char* path, int fitMode) {
  if (dst == nullptr || path == nullptr) return 0;
  return Guarded(0, [&] {
    std::string bytes;
    return platform::ReadFileBytes(path, bytes) && pictoria::DrawPicture(dst, std::move(bytes), fitMode) ? 1 : 0;
  });
}

// There is no null check here: null arguments are left to SaveImage. Its third argument is true
// for JPEG and false for PNG.
int CImageCore::SaveAsJpeg(CMyBmpData* image, const char* path) {
  return Guarded(0, [&] { return pictoria::SaveImage(image, path, true) ? 1 : 0; });
}

int CImageCore::SaveAsPng(CMyBmpData* image, const char* path) {
  return Guarded(0, [&] { return pictoria::SaveImage(image, path, false) ? 1 : 0; });
}

// The arguments come in the reverse order from DrawImageFile, and the fit mode is fixed to
// FIT_FILL.
int CImageCore::DrawImageFileFill(const char* path, CMyBmpData* dst) { return DrawImageFile(dst, path, FIT_FILL); }

void CImageCore::FlipVertical(CMyBmpData* image) {
  GuardedVoid([&] { pictoria::FlipVertical(image); });
}

void CImageCore::CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode) {
  GuardedVoid([&] { pictoria::CopyImage(dst, src, fitMode); });
}

void CImageCore::DrawPIP(CMyBmpData* frame, const platform::RECT* rect, const CMyBmpData* pip, int border) {
  GuardedVoid([&] { pictoria::DrawPIP(frame, rect, pip, border); });
}

void CImageCore::CropZoom(CMyBmpData* dst, const CMyBmpData* src, const platform::RECT* rect) {
  GuardedVoid([&] { pictoria::CropZoom(dst, src, rect); });
}

void CImageCore::AddColor(CMyBmpData* image, int16_t red, int16_t green, int16_t blue) {
  GuardedVoid([&] { pictoria::AddColor(image, red, green, blue); });
}

void CImageCore::OverlayNonBlack(CMyBmpData* dst, const CMyBmpData* overlay) {
  GuardedVoid([&] { pictoria::OverlayNonBlack(dst, overlay); });
}

void CImageCore::AddImage(CMyBmpData* dst, const CMyBmpData* src) {
  GuardedVoid([&] { pictoria::AddImage(dst, src); });
}

// Fixed to newIn 1 and the clockwise pattern. It calls the guarded TransitionQuadrants slot, so it
// needs no guard of its own.
void CImageCore::TransitionQuadrantsDefault(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to,
                                            int step) {
  TransitionQuadrants(out, from, to, step, 1, QUADRANTS_CLOCKWISE);
}

void CImageCore::TransitionFade(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step) {
  GuardedVoid([&] { pictoria::TransitionFade(out, from, to, step); });
}

void CImageCore::TransitionSlide(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                 int newIn, int dir) {
  GuardedVoid([&] { pictoria::TransitionSlide(out, from, to, step, newIn, dir); });
}

void CImageCore::TransitionBlinds(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                  int dir) {
  GuardedVoid([&] { pictoria::TransitionBlinds(out, from, to, step, dir); });
}

void CImageCore::TransitionQuadrants(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                     int newIn, int pattern) {
  GuardedVoid([&] { pictoria::TransitionQuadrants(out, from, to, step, newIn, pattern); });
}

// The pattern argument is ignored. Every call on this object shares m_maskScratch, whose lock
// serialises concurrent mask transitions.
void CImageCore::TransitionMask(CMyBmpData* out, const CMyBmpData* from, const CMyBmpData* to, int step,
                                int newIn, int /*pattern*/, const CMyBmpData* mask) {
  GuardedVoid([&] { pictoria::TransitionMask(out, from, to, step, newIn, mask, m_maskScratch); });
}

void CImageCore::TintImage(CMyBmpData* dst, const CMyBmpData* src, uint8_t red, uint8_t green, uint8_t blue) {
  GuardedVoid([&] { pictoria::TintImage(dst, src, red, green, blue); });
}

// Not wrapped in a guard: the callee only fills a 256-entry table with std::pow and uses no
// OpenCV.
void CImageCore::MakeGammaTable(uint8_t table[256], float gamma) { pictoria::MakeGammaTable(table, gamma); }

void CImageCore::SkinWhitening(CMyBmpData* dst, CMyBmpData* src, const SkinWhiteningParam* param,
                               const uint8_t table[256], const CMyBmpData* mask) {
  GuardedVoid([&] { pictoria::SkinWhitening(dst, src, param, table, mask); });
}

extern "C" __attribute__((visibility("default"))) IImageCore* CreateInstance() {
  // The engine already runs several threads on few cores; each operation stays on the
  // calling thread.
  cv::setNumThreads(1);
  // The caller owns the result and must end it with Release, not delete, because the destructor is
  // private. The result is null if allocation fails.
  return new (std::nothrow) CImageCore;
}
