// The image core as the engine sees it: Pictoria.so loaded by name, its object created through
// the "CreateInstance" export and driven through IImageCore.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/MyImageFile.h"
#include "engine/imagecore/tests/TestImages.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

namespace {

using namespace pictoria_test;

// Opens Pictoria.so from SUITE_BIN_DIR, resolves CreateInstance, and creates and initialises one
// core per test; Init reports success as 1.
class ImageCoreModule : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Pictoria.so");
    ASSERT_NE(nullptr, m_module);
    auto create = reinterpret_cast<PFN_CreateImageCore>(platform::GetProcAddress(m_module, "CreateInstance"));
    ASSERT_NE(nullptr, create);
    m_core = create();
    ASSERT_NE(nullptr, m_core);
    ASSERT_EQ(1, m_core->Init());
  }
  // The core is released before the module is freed, because its Release code lives in that
  // module.
  void TearDown() override {
    if (m_core) m_core->Release();
    if (m_module) platform::FreeLibrary(m_module);
  }

  platform::ModuleHandle m_module = nullptr;
  IImageCore* m_core = nullptr;
};

// A second CreateInstance call must give a distinct object that initialises and releases on its
// own.
TEST_F(ImageCoreModule, EachCallMakesAnIndependentObject) {
  auto create = reinterpret_cast<PFN_CreateImageCore>(platform::GetProcAddress(m_module, "CreateInstance"));
  IImageCore* second = create();
  ASSERT_NE(nullptr, second);
  EXPECT_NE(m_core, second);
  EXPECT_EQ(1, second->Init());
  second->Release();
}

TEST_F(ImageCoreModule, SourcesComeFromTheirSlotsAndWorkThroughTheirInterfaces) {
  TempDir dir;
  const std::string picture = dir.Path("picture.png");
  ASSERT_TRUE(WriteBytes(picture, EncodePng(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)))));
  ISourceImage* show = m_core->CreateSourceImage();
  ASSERT_NE(nullptr, show);
  EXPECT_EQ(1, show->Init());
  // AddPicture answers 1 and then 2 for the second file, which does not exist: that file is kept
  // in the list, not refused.
  EXPECT_EQ(1, show->AddPicture(picture.c_str(), 64, 48, 0));
  // Kept, to be skipped at play time.
  EXPECT_EQ(2, show->AddPicture(dir.Path("missing.png").c_str(), 64, 48, 0));
  // Negative height, as elsewhere in these tests, gives a top-down 64 x 48 frame.
  Bmp frame = Solid(64, -48, cv::Vec3b(0, 0, 0));
  // Before Start no frame is delivered (-1). After Start a delivery returns 0 and the frame holds
  // the picture's colour even at its last pixel.
  EXPECT_EQ(-1, show->GetImageData(frame.get(), 0));
  EXPECT_EQ(1, show->Start());
  EXPECT_EQ(0, show->GetImageData(frame.get(), 0));
  EXPECT_EQ(cv::Vec3b(10, 20, 30), At(*frame, 63, 47));
  show->Release();

  ISourceDesktop* desktop = m_core->CreateSourceDesktop();
  ASSERT_NE(nullptr, desktop);
  EXPECT_EQ(0, desktop->Start());  // no rectangle yet
  EXPECT_EQ(1, desktop->Init());
  platform::RECT rect{};
  EXPECT_EQ(1, desktop->GetCaptureRect(&rect));
  EXPECT_EQ(0, rect.left);
  EXPECT_EQ(0, rect.top);
  EXPECT_EQ(320, rect.right);
  EXPECT_EQ(240, rect.bottom);
  EXPECT_EQ(1, desktop->Start());
  desktop->Release();
}

// Every entry point given a null pointer, or an empty CMyBmpData, must refuse or return without
// effect. Calls with results give nullptr or 0, the rest must not crash. The image keeps its
// colour, and saving the empty bitmap creates no file.
TEST_F(ImageCoreModule, MissingPointersAreRefused) {
  TempDir dir;
  Bmp image = Solid(16, -16, cv::Vec3b(3, 4, 5));
  CMyBmpData empty;
  const platform::RECT box{0, 0, 8, 8};
  MemoryStream stream(EncodePng(cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3))));
  EXPECT_EQ(nullptr, m_core->LoadImageFromStream(nullptr, 0, 0, 0));
  EXPECT_EQ(nullptr, m_core->LoadImageFromFile(nullptr, 0, 0, 0));
  EXPECT_EQ(0, m_core->DrawImageStream(nullptr, &stream, 0));
  EXPECT_EQ(0, m_core->DrawImageStream(image.get(), nullptr, 0));
  EXPECT_EQ(0, m_core->DrawImageFile(nullptr, "x.png", 0));
  EXPECT_EQ(0, m_core->DrawImageFile(image.get(), nullptr, 0));
  EXPECT_EQ(0, m_core->DrawImageFileFill(nullptr, image.get()));
  EXPECT_EQ(0, m_core->SaveAsJpeg(nullptr, dir.Path("a.jpg").c_str()));
  EXPECT_EQ(0, m_core->SaveAsPng(image.get(), nullptr));
  EXPECT_EQ(0, m_core->SaveAsPng(&empty, dir.Path("b.png").c_str()));
  m_core->FlipVertical(nullptr);
  m_core->CopyImage(nullptr, image.get(), 0);
  m_core->CopyImage(image.get(), nullptr, 0);
  m_core->DrawPIP(nullptr, &box, image.get(), 1);
  m_core->CropZoom(image.get(), nullptr, &box);
  m_core->CropZoom(image.get(), image.get(), nullptr);
  m_core->AddColor(nullptr, 1, 1, 1);
  m_core->OverlayNonBlack(image.get(), nullptr);
  m_core->AddImage(nullptr, image.get());
  m_core->TransitionQuadrantsDefault(image.get(), nullptr, image.get(), 5);
  m_core->TransitionFade(image.get(), image.get(), nullptr, 5);
  m_core->TransitionSlide(nullptr, image.get(), image.get(), 5, 1, 0);
  m_core->TransitionBlinds(image.get(), nullptr, image.get(), 5, 0);
  m_core->TransitionQuadrants(image.get(), image.get(), nullptr, 5, 1, 0);
  m_core->TransitionMask(image.get(), image.get(), image.get(), 5, 1, 0, nullptr);
  m_core->TintImage(image.get(), nullptr, 1, 1, 1);
  m_core->MakeGammaTable(nullptr, 2.0f);
  m_core->SkinWhitening(image.get(), image.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(cv::Vec3b(3, 4, 5), At(*image, 15, 15));
  EXPECT_FALSE(platform::FileExists(dir.Path("b.png")));
}

// The PNG round trip through file and stream is compared pixel for pixel. The JPEG is only checked
// for size, since JPEG is lossy. Saving into a folder that does not exist returns 0.
TEST_F(ImageCoreModule, SavesAndDecodesThroughTheSlots) {
  TempDir dir;
  Bmp image = Coded(64, -48);
  const std::string png = dir.Path("frame.png");
  const std::string jpg = dir.Path("frame.jpg");
  ASSERT_EQ(1, m_core->SaveAsPng(image.get(), png.c_str()));
  ASSERT_EQ(1, m_core->SaveAsJpeg(image.get(), jpg.c_str()));
  EXPECT_EQ(0, m_core->SaveAsJpeg(image.get(), dir.Path("missing/frame.jpg").c_str()));

  Bmp back = Solid(64, -48, cv::Vec3b(0, 0, 0));
  ASSERT_EQ(1, m_core->DrawImageFile(back.get(), png.c_str(), 0));
  EXPECT_TRUE(SamePixels(*back, *image));

  std::string bytes;
  ASSERT_TRUE(platform::ReadFileBytes(png, bytes));
  MemoryStream stream(bytes);
  Bmp from_stream = Solid(64, -48, cv::Vec3b(0, 0, 0));
  ASSERT_EQ(1, m_core->DrawImageStream(from_stream.get(), &stream, 0));
  EXPECT_TRUE(SamePixels(*from_stream, *image));

  // Fill mode: a 64 x 48 picture into 48 x 48 keeps source columns 8 .. 55.
  Bmp square = Solid(48, -48, cv::Vec3b(0, 0, 0));
  // The checks read channel 0 of the Coded picture as its source column: (64 - 48) / 2 = 8 columns
  // are cut from each side.
  ASSERT_EQ(1, m_core->DrawImageFileFill(png.c_str(), square.get()));
  EXPECT_NEAR(8.0, At(*square, 0, 0)[0], 1.0);
  EXPECT_NEAR(55.0, At(*square, 47, 47)[0], 1.0);

  EXPECT_EQ(0, m_core->DrawImageFile(back.get(), dir.Path("none.png").c_str(), 0));

  // Asking for 32 x 24 scales the decoded frame to that width; with 0, 0 the stream keeps its own
  // size. The caller owns and deletes each returned CMyImageFile.
  CMyImageFile* picture = m_core->LoadImageFromFile(jpg.c_str(), 32, 24, 1);
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(32, picture->GetFrame(0)->Width());
  delete picture;
  MemoryStream again(bytes);
  picture = m_core->LoadImageFromStream(&again, 0, 0, 0);
  ASSERT_NE(nullptr, picture);
  EXPECT_TRUE(SamePixels(*picture->GetCurrentFrame(), *image));
  delete picture;
}

TEST_F(ImageCoreModule, PixelSlotsReachTheOperations) {
  Bmp a = Solid(40, -30, cv::Vec3b(10, 20, 30));
  Bmp b = Solid(40, -30, cv::Vec3b(200, 150, 100));
  Bmp out = Solid(40, -30, cv::Vec3b(0, 0, 0));

  // Slot 19 is the quadrant transition coming in with pattern 2: at step 15 the top-left
  // quarter has moved halfway right, so its left part of 10 columns shows the new picture.
  m_core->TransitionQuadrantsDefault(out.get(), a.get(), b.get(), 15);
  EXPECT_EQ(cv::Vec3b(200, 150, 100), At(*out, 9, 5));
  EXPECT_EQ(cv::Vec3b(10, 20, 30), At(*out, 10, 5));
  m_core->TransitionFade(out.get(), a.get(), b.get(), 15);
  // At step 15 the fade is an even mix: (10 + 200) / 2 = 105, (20 + 150) / 2 = 85, (30 + 100) / 2
  // = 65.
  EXPECT_EQ(cv::Vec3b(105, 85, 65), At(*out, 0, 0));

  m_core->CopyImage(out.get(), a.get(), 0);
  // The arguments are red, green, blue and land in channels 2, 1, 0: blue 3 makes channel 0 become
  // 13.
  m_core->AddColor(out.get(), 1, 2, 3);
  EXPECT_EQ(cv::Vec3b(13, 22, 31), At(*out, 39, 29));
  // Each channel of b is scaled by its amount / 255, so green 0 clears it and 255 keeps 200 and
  // 100.
  m_core->TintImage(out.get(), b.get(), 255, 0, 255);
  EXPECT_EQ(cv::Vec3b(200, 0, 100), At(*out, 39, 29));
  m_core->AddImage(out.get(), a.get());
  EXPECT_EQ(cv::Vec3b(210, 20, 130), At(*out, 39, 29));

  uint8_t table[256];
  m_core->MakeGammaTable(table, 2.0f);
  // (64 / 255)^(1 / 2) * 255 = 127.75, kept as 127.
  EXPECT_EQ(127, table[64]);

  Bmp mask = Solid(40, -30, cv::Vec3b(255, 255, 255));
  // With an all-white mask at step 15 the centre pixel still shows the first picture, a.
  m_core->TransitionMask(out.get(), a.get(), b.get(), 15, 1, 0, mask.get());
  EXPECT_EQ(cv::Vec3b(10, 20, 30), At(*out, 20, 15));
}

}  // namespace
