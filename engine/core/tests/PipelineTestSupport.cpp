#include "engine/core/tests/PipelineTestSupport.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/MyBmpData.h"
#include "Common/WorkThread.h"
#include "engine/core/Hubworks.h"
#include "engine/imagecore/PngFile.h"
#include "platform/base/error.h"
#include "platform/base/module.h"

namespace core_test {
namespace {

// Calls an export of the test-only camera library. The file is the one the core loads through the
// program folder, so while a core lives this reaches its instance; the handle is given back at
// once so that the library still unloads with the core.
template <class... Args>
bool CallCamera(const char* name, Args... args) {
  platform::ModuleHandle lenscatch = platform::LoadLibrary(std::string(SUITE_FAKES_DIR) + "/Lenscatch.so");
  if (!lenscatch) return false;
  auto fn = reinterpret_cast<void (*)(Args...)>(platform::GetProcAddress(lenscatch, name));
  if (fn) fn(args...);
  platform::FreeLibrary(lenscatch);
  return fn != nullptr;
}

}  // namespace

Bgr Picture::At(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
  return Bgr{bgr[i], bgr[i + 1], bgr[i + 2]};
}

Picture MakePicture(int width, int height, const PixelFn& pixel) {
  Picture p{width, height, {}};
  p.bgr.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Bgr c = pixel(x, y);
      p.bgr.insert(p.bgr.end(), {c.b, c.g, c.r});
    }
  return p;
}

Picture ReadPng(const std::string& path) {
  Picture p;
  pictoria::BgrPicture file;
  if (!pictoria::ReadPngFile(path, &file, nullptr)) return p;
  p.width = file.width;
  p.height = file.height;
  p.bgr = std::move(file.bgr);
  return p;
}

int MaxDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.bgr.size(); ++i) worst = std::max(worst, std::abs(int(a.bgr[i]) - int(b.bgr[i])));
  return worst;
}

void PipelineTest::SetUp() {
  CoreTest::SetUp();
  if (HasFatalFailure()) return;
  UseLayout(Layout{.real_imagecore = true, .real_mixer = true});
  // The image core's text drawing registers GLib types in the Pango libraries, which do not
  // survive being unloaded and loaded again in one process. The program loads the image core
  // once; the tests load it per core, so they keep those libraries loaded (the image core itself
  // must still unload, or later tests would be handed it instead of the test-only one).
  static const bool pango_pinned = platform::PinLibrary("libpangocairo-1.0.so.0");
  ASSERT_TRUE(pango_pinned) << platform::GetLastErrorText();
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(core->Init(kWidth, kHeight), 1) << core->GetLastErrorText();
}

void PipelineTest::TearDown() {
  if (m_core) SetCameraFrame(Picture{});
  ReleaseCore();
  CoreTest::TearDown();
}

void PipelineTest::Tick() {
  // The core object behind the interface; the tick is its work-thread entry.
  static_cast<IDoWork*>(static_cast<CCore*>(m_core))->DoWork();
}

Picture PipelineTest::Output() {
  CMyBmpData out;
  out.Alloc(kWidth, -kHeight);
  std::memset(out.Bits(), 0, out.ImageSize());
  EXPECT_EQ(m_core->GetImageData(&out, 1), 0);
  Picture p{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = out.Bits() + static_cast<std::size_t>(y) * out.Stride();
    p.bgr.insert(p.bgr.end(), row, row + kWidth * 3);
  }
  return p;
}

std::string PipelineTest::WritePicture(const std::string& name, const PixelFn& pixel, int width, int height) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(testing_support::WriteBmp(path, width, height, pixel)) << path;
  return path;
}

std::string PipelineTest::WriteEfc(const std::string& name, const PixelFn& pixel, const char* attribute, int width,
                                   int height) {
  const std::string path = TempPath(name);
  EXPECT_TRUE(testing_support::WriteEfc(SUITE_BIN_DIR, path, testing_support::EncodeBmp(width, height, pixel), attribute))
      << path;
  return path;
}

void PipelineTest::SetCameraFrame(const Picture& picture) {
  const uint8_t* pixels = picture.Empty() ? nullptr : picture.bgr.data();
  ASSERT_TRUE(CallCamera("FakeLenscatch_SetFrame", pixels, picture.width, picture.height));
}

void PipelineTest::SetCameraNextResult(int result) { ASSERT_TRUE(CallCamera("FakeLenscatch_SetNextResult", result)); }

}  // namespace core_test
