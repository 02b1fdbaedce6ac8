// The frame compositor on its own: the real image core and its slide show, driven tick by tick in
// this process without the core, its work thread or the channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/MyBmpData.h"
#include "engine/core/FrameCompositor.h"
#include "engine/core/QMZFileDll.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/thread.h"
#include "testing/TestPictures.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bgr;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int64_t kPeriod100ms = 1000000;

class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pango's types survive no unload of the image core (see PipelineTestSupport.cpp).
    static const bool pango_pinned = platform::PinLibrary("libpangocairo-1.0.so.0");
    ASSERT_TRUE(pango_pinned) << platform::GetLastErrorText();
    m_dir = (fs::temp_directory_path() / ("compositor-" + std::to_string(platform::GetCurrentProcessId()))).string();
    fs::create_directories(m_dir);
    m_module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Pictoria.so");
    ASSERT_NE(m_module, nullptr) << platform::GetLastErrorText();
    auto create = reinterpret_cast<void* (*)()>(platform::GetProcAddress(m_module, "CreateInstance"));
    ASSERT_NE(create, nullptr);
    m_core = static_cast<IImageCore*>(create());
    ASSERT_NE(m_core, nullptr);
    ASSERT_EQ(m_core->Init(), 1);
    m_text = m_core->CreateTextProcessor();
    ASSERT_NE(m_text, nullptr);
    ASSERT_EQ(m_text->Init(kWidth, -kHeight), 1);
    m_show = m_core->CreateSourceImage();
    ASSERT_NE(m_show, nullptr);
    ASSERT_EQ(m_show->Init(), 1);
  }
  void TearDown() override {
    m_compositor.Detach();  // before the image core's objects go, as the core does it
    if (m_show) m_show->Release();
    if (m_text) m_text->Release();
    if (m_core) m_core->Release();
    if (m_module) platform::FreeLibrary(m_module);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string Slide(const std::string& name, Bgr colour) {
    const std::string path = m_dir + "/" + name;
    EXPECT_TRUE(testing_support::WriteBmp(path, kWidth, kHeight, testing_support::Solid(colour)));
    return path;
  }
  void Attach(IOutputImageData* camera = nullptr) {
    CFrameCompositor::Parts parts;
    parts.imageCore = m_core;
    parts.textProcessor = m_text;
    parts.pictures = m_show;
    parts.camera = camera;
    m_compositor.Attach(kWidth, kHeight, parts);
    m_compositor.SetLyricEnabled(0);
  }
  static Bgr Centre(const CMyBmpData& frame) {
    const uint8_t* p = frame.Bits() + (kHeight / 2) * frame.Stride() + (kWidth / 2) * 3;
    return Bgr{p[0], p[1], p[2]};
  }

  std::string m_dir;
  platform::ModuleHandle m_module = nullptr;
  IImageCore* m_core = nullptr;
  ITextProcessor* m_text = nullptr;
  ISourceImage* m_show = nullptr;
  CQMZFileDll m_qmz;  // not loaded: no effect pictures here
  CFrameCompositor m_compositor{m_qmz};
};

TEST_F(CompositorTest, ASlideShowFadesIntoItsNextPictureTickByTick) {
  ASSERT_EQ(m_show->AddPicture(Slide("red.bmp", Bgr{0, 0, 200}).c_str(), kWidth, kHeight, FIT_LETTERBOX), 1);
  ASSERT_EQ(m_show->AddPicture(Slide("blue.bmp", Bgr{200, 0, 0}).c_str(), kWidth, kHeight, FIT_LETTERBOX), 2);
  m_show->SetFramePeriod(kPeriod100ms);
  ASSERT_EQ(m_show->SetInterval(3000), 1);
  ASSERT_EQ(m_show->Start(), 1);
  Attach();
  m_compositor.SetMainSource(m_show);
  TransitionParam fade{};
  fade.eEffect = TRANSITION_FADE;
  ASSERT_EQ(m_compositor.SetTransition(fade), 1);

  // 30 frames of the first picture at 100 ms each, then the switch.
  for (int tick = 0; tick < 30; ++tick) {
    const CFrameCompositor::Frame frame = m_compositor.Compose();
    ASSERT_EQ(frame.result, OUTPUT_IMAGE_WRITTEN) << tick;
    ASSERT_EQ(Centre(*frame.image), (Bgr{0, 0, 200})) << tick;
  }
  CFrameCompositor::Frame frame = m_compositor.Compose();
  ASSERT_EQ(frame.result, OUTPUT_IMAGE_NEW_PICTURE);
  EXPECT_EQ(Centre(*frame.image), (Bgr{0, 0, 200})) << "the fade starts from the picture that was left";
  for (int step = 1; step <= 15; ++step) frame = m_compositor.Compose();
  const Bgr middle = Centre(*frame.image);
  EXPECT_NEAR(middle.b, 100, 8);
  EXPECT_NEAR(middle.r, 100, 8);
  for (int step = 16; step < kTransitionSteps; ++step) frame = m_compositor.Compose();
  EXPECT_NE(Centre(*frame.image), (Bgr{200, 0, 0})) << "step 29 of 30 still blends";
  frame = m_compositor.Compose();
  EXPECT_EQ(Centre(*frame.image), (Bgr{200, 0, 0}));

  // The output copy is the last composed frame, in the fit mode asked for.
  CMyBmpData copy;
  ASSERT_NE(copy.Alloc(kWidth / 2, -kHeight / 2), nullptr);
  ASSERT_TRUE(m_compositor.CopyOutput(&copy, FIT_STRETCH));
  const uint8_t* p = copy.Bits() + (kHeight / 4) * copy.Stride() + (kWidth / 4) * 3;
  EXPECT_EQ((Bgr{p[0], p[1], p[2]}), (Bgr{200, 0, 0}));
}

TEST_F(CompositorTest, CameraStepsApplyOnlyToTheCameraAndDetachingForgetsTheSources) {
  // The slide show stands in for the camera: as the camera part, its frames get the vertical
  // stretch (the middle rows of a striped picture fill the frame); as any other source, not.
  const std::string stripes = m_dir + "/stripes.bmp";
  ASSERT_TRUE(testing_support::WriteBmp(stripes, kWidth, kHeight, [](int, int y) {
    return y < kHeight / 10 || y >= kHeight - kHeight / 10 ? Bgr{0, 200, 0} : Bgr{90, 90, 90};
  }));
  ASSERT_EQ(m_show->AddPicture(stripes.c_str(), kWidth, kHeight, FIT_STRETCH), 1);
  ASSERT_EQ(m_show->Start(), 1);
  auto top_row = [](const CMyBmpData& frame) {
    const uint8_t* p = frame.Bits() + (kWidth / 2) * 3;
    return Bgr{p[0], p[1], p[2]};
  };

  Attach(/*camera=*/nullptr);
  m_compositor.SetMainSource(m_show);
  m_compositor.SetVerticalStretch(20);
  CFrameCompositor::Frame frame = m_compositor.Compose();
  ASSERT_EQ(frame.result, OUTPUT_IMAGE_WRITTEN);
  EXPECT_EQ(top_row(*frame.image), (Bgr{0, 200, 0})) << "not the camera: no stretch";

  m_compositor.Detach();
  Attach(/*camera=*/m_show);
  m_compositor.SetMainSource(m_show);
  m_compositor.SetVerticalStretch(20);
  frame = m_compositor.Compose();
  ASSERT_EQ(frame.result, OUTPUT_IMAGE_WRITTEN);
  EXPECT_EQ(top_row(*frame.image), (Bgr{90, 90, 90})) << "the camera's frame is cut by a tenth at top and bottom";

  // Detached, nothing is pulled and nothing can be copied out.
  m_compositor.Detach();
  frame = m_compositor.Compose();
  EXPECT_EQ(frame.result, OUTPUT_IMAGE_NONE);
  CMyBmpData copy;
  ASSERT_NE(copy.Alloc(kWidth, -kHeight), nullptr);
  EXPECT_FALSE(m_compositor.CopyOutput(&copy, FIT_FILL));
}

}  // namespace
