// Test-only image core: hands out a text processor, a picture source and a desktop source that
// record their calls and fail on demand. CopyImage really copies (the core's output copy reaches
// callers through it); every other pixel operation does nothing.
#include <algorithm>
#include <cstring>
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "testing/fakes/FakeControl.h"

namespace {

using fake_control::Call;
using fake_control::Record;

// Logs "Pictoria.Unload" when the library's globals are destroyed.
fake_control::UnloadRecorder g_unload("Pictoria");

class FakeTextProcessor final : public ITextProcessor {
 public:
  // The size gets its own line before the Init line, so a test sees for example
  // "TextProcessor.Size 640x480" and then "TextProcessor.Init".
  int Init(int width, int height) override {
    Record("TextProcessor.Size " + std::to_string(width) + "x" + std::to_string(height));
    return Call("TextProcessor.Init") ? 1 : 0;
  }
  void Release() override {
    Record("TextProcessor.Release");
    delete this;
  }
  // Images are neither stored nor returned; both calls report success.
  int SetImage(CMyBmpData*) override { return 1; }
  int GetImage(CMyBmpData*) override { return 1; }
  int SetTextStyle(const char*, uint32_t, int, const TextColor*, const TextColor*) override {
    // The only styling call that can be made to fail; the lyric style below always succeeds.
    return Call("TextProcessor.SetTextStyle") ? 1 : 0;
  }
  void SetText(const char*, float, int, int) override {}
  void DrawText() override {}
  int SetLrcStyle(const char*, uint32_t, int, const TextColor*, const TextColor*, uint32_t, const TextColor*,
                  const TextColor*) override {
    return 1;
  }
  void SetLrcPos(float, float) override {}
  void DrawLrc(const LyricDisplayRecord*) override {}
  void DrawSongInfo(const char*, const char*, const char*) override {}

 private:
  ~FakeTextProcessor() = default;
};

class FakeSourceImage final : public ISourceImage {
 public:
  // Never delivers a frame.
  int GetImageData(CMyBmpData*, int) override { return OUTPUT_IMAGE_NONE; }
  int Init() override { return Call("SourceImage.Init") ? 1 : 0; }
  void Release() override {
    Record("SourceImage.Release");
    delete this;
  }
  int Start() override { return Call("SourceImage.Start") ? 1 : 0; }
  int Stop() override { return Call("SourceImage.Stop") ? 1 : 0; }
  int Pause() override { return 1; }
  void SetFramePeriod(int64_t) override {}
  // The path is appended as a C string, so it must not be null. The count grows by one per picture
  // and is returned: the first call gives 1, the second 2.
  int AddPicture(const char* path, int width, int height, int fitMode) override {
    Record(std::string("SourceImage.AddPicture ") + path + " " + std::to_string(width) + "x" +
           std::to_string(height) + " " + std::to_string(fitMode));
    return ++m_count;
  }
  // Removals leave the count as it is; only ClearPictures resets it to 0.
  int RemovePictures(int, int) override { return m_count; }
  int RemovePicture(int) override { return m_count; }
  void ClearPictures() override { m_count = 0; }
  int GetPictureCount() override { return m_count; }
  int GetCurrentPicture() override { return 0; }
  int SelectPicture(int) override { return 1; }
  int GetInterval() override { return 5000; }
  // Accepts 3000 ms or more (3000 gives 1, 2999 gives 0) without storing it: GetInterval stays
  // 5000.
  int SetInterval(int ms) override { return ms >= 3000 ? 1 : 0; }
  int GetLastPicture(CMyBmpData*, int) override { return 0; }

 private:
  ~FakeSourceImage() = default;
  int m_count = 0;
};

class FakeSourceDesktop final : public ISourceDesktop {
 public:
  int GetImageData(CMyBmpData*, int) override { return OUTPUT_IMAGE_NONE; }
  int Init() override { return Call("SourceDesktop.Init") ? 1 : 0; }
  void Release() override {
    Record("SourceDesktop.Release");
    delete this;
  }
  // Unrecorded and never failing.
  int Start() override { return 1; }
  int Stop() override { return 1; }
  int Pause() override { return 1; }
  void SetFramePeriod(int64_t) override {}
  // The rectangle must not be null; a call logs for example "SourceDesktop.SetCaptureRect
  // 0,0,640,480".
  int SetCaptureRect(const platform::RECT* rect) override {
    Record("SourceDesktop.SetCaptureRect " + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
           std::to_string(rect->right) + "," + std::to_string(rect->bottom));
    return 1;
  }
  // Reports failure and leaves the rectangle untouched.
  int GetCaptureRect(platform::RECT*) override { return 0; }

 private:
  ~FakeSourceDesktop() = default;
};

class FakeImageCore final : public IImageCore {
 public:
  int Init() override { return Call("Pictoria.Init") ? 1 : 0; }
  void Release() override {
    Record("Pictoria.Release");
    delete this;
  }
  // Each factory logs its own name and returns null when that name is listed or allocation fails;
  // the objects are destroyed through their Release.
  ISourceImage* CreateSourceImage() override {
    return Call("Pictoria.CreateSourceImage") ? new (std::nothrow) FakeSourceImage() : nullptr;
  }
  ISourceDesktop* CreateSourceDesktop() override {
    return Call("Pictoria.CreateSourceDesktop") ? new (std::nothrow) FakeSourceDesktop() : nullptr;
  }
  ITextProcessor* CreateTextProcessor() override {
    return Call("Pictoria.CreateTextProcessor") ? new (std::nothrow) FakeTextProcessor() : nullptr;
  }
  // Loading never yields an image, and the drawing calls report failure.
  CMyImageFile* LoadImageFromStream(platform::IStream*, int, int, int) override { return nullptr; }
  CMyImageFile* LoadImageFromFile(const char*, int, int, int) override { return nullptr; }
  int DrawImageStream(CMyBmpData*, platform::IStream*, int) override { return 0; }
  int DrawImageFile(CMyBmpData*, const char*, int) override { return 0; }
  // The name to list for failure includes the path, as in "Pictoria.SaveAsJpeg out.jpg"; 1 on
  // success, 0 when listed.
  int SaveAsJpeg(CMyBmpData*, const char* path) override { return Call(std::string("Pictoria.SaveAsJpeg ") + path); }
  int SaveAsPng(CMyBmpData*, const char*) override { return 0; }
  int DrawImageFileFill(const char*, CMyBmpData*) override { return 0; }
  void FlipVertical(CMyBmpData*) override {}
  // Both images must be non-null. Raw bytes are copied without scaling, whatever fitMode says; the
  // size is the smaller of the destination capacity and the source image size, so a smaller source
  // leaves the rest of the destination unchanged.
  void CopyImage(CMyBmpData* dst, const CMyBmpData* src, int fitMode) override {
    Record("Pictoria.CopyImage " + std::to_string(fitMode));
    if (dst->Bits() && src->Bits())
      std::memcpy(dst->Bits(), src->Bits(), std::min(dst->Capacity(), src->ImageSize()));
  }
  // From here on every pixel operation leaves its destination unchanged.
  void DrawPIP(CMyBmpData*, const platform::RECT*, const CMyBmpData*, int) override {}
  void CropZoom(CMyBmpData*, const CMyBmpData*, const platform::RECT*) override {}
  void AddColor(CMyBmpData*, int16_t, int16_t, int16_t) override {}
  void OverlayNonBlack(CMyBmpData*, const CMyBmpData*) override {}
  void AddImage(CMyBmpData*, const CMyBmpData*) override {}
  void TransitionQuadrantsDefault(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int) override {}
  void TransitionFade(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int) override {}
  void TransitionSlide(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int, int, int) override {}
  void TransitionBlinds(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int, int) override {}
  void TransitionQuadrants(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int, int, int) override {}
  void TransitionMask(CMyBmpData*, const CMyBmpData*, const CMyBmpData*, int, int, int, const CMyBmpData*) override {}
  void TintImage(CMyBmpData*, const CMyBmpData*, uint8_t, uint8_t, uint8_t) override {}
  // The table is left as the caller passed it.
  void MakeGammaTable(uint8_t[256], float) override {}
  void SkinWhitening(CMyBmpData*, CMyBmpData*, const SkinWhiteningParam*, const uint8_t[256],
                     const CMyBmpData*) override {}

 private:
  ~FakeImageCore() = default;
};

}  // namespace

// Null when "Pictoria.CreateInstance" is listed or allocation fails; otherwise the pointer refers
// to the IImageCore part.
SUITE_EXPORT void* CreateInstance() {
  if (!Call("Pictoria.CreateInstance")) return nullptr;
  return static_cast<IImageCore*>(new (std::nothrow) FakeImageCore());
}
