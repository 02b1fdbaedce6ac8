// The picture objects: which variant a loader builds, and that long animations read from a
// stream stay bounded in memory while still showing every frame at its time.
#include <gtest/gtest.h>

#include <memory>

#include "engine/imagecore/MyImageFiles.h"
#include "engine/imagecore/tests/TestImages.h"

namespace {

using namespace pictoria_test;

const std::vector<cv::Vec3b> kPalette = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}};

// `count` frames of 10 ms each, cycling through red, green, blue.
std::string LongGif(int count) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < count; ++i) frames.push_back(SolidGifFrame(64, 48, static_cast<uint8_t>(i % 3), 1));
  return WriteGif(64, 48, kPalette, frames);
}

TEST(PictureObjects, StreamAnimationsAreDecodedUpFrontOnlyWithinTheMemoryBudget) {
  struct Case {
    const char* name;
    int frames;
    int width, height;  // requested frame size
    bool all_frames_at_load;
  } cases[] = {
      {"short animation at its own size", 3, 0, 0, true},
      {"400 frames of 64 x 48", 400, 0, 0, true},
      {"400 frames of 1280 x 720 (over 1 GiB)", 400, 1280, 720, false},
      {"200 frames of 1280 x 720 (about 550 MB)", 200, 1280, 720, false},
      {"100 frames of 1280 x 720 (about 280 MB)", 100, 1280, 720, true},
  };
  for (const Case& c : cases) {
    MemoryStream stream(LongGif(c.frames));
    std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, c.width, c.height, 1));
    ASSERT_NE(nullptr, image) << c.name;
    EXPECT_EQ(c.all_frames_at_load, dynamic_cast<CMyMultiFrameImageFile*>(image.get()) != nullptr) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(c.frames) * 10, image->GetDuration()) << c.name;
    // Whichever way it was built, every frame shows at its own time.
    for (int frame : {0, 1, 2, c.frames / 2, c.frames - 1}) {
      CMyBmpData* bmp = image->GetFrame(static_cast<uint32_t>(frame) * 10 + 5);
      ASSERT_NE(nullptr, bmp) << c.name << " frame " << frame;
      EXPECT_EQ(c.width == 0 ? 64 : c.width, bmp->Width()) << c.name;
      EXPECT_EQ(kPalette[static_cast<size_t>(frame % 3)], At(*bmp, 3, 3)) << c.name << " frame " << frame;
    }
  }
}

TEST(PictureObjects, ManyFramesOnALargeCanvasAreComposedOnRequest) {
  // A red 1024 x 1024 canvas and 300 small 4 x 4 frames in its corner, cycling green, blue, red:
  // composing all of them up front would scale the whole canvas 300 times.
  std::vector<GifFrame> frames = {SolidGifFrame(1024, 1024, 0, 1)};
  for (int i = 1; i < 300; ++i) frames.push_back(SolidGifFrame(4, 4, static_cast<uint8_t>(i % 3), 1));
  MemoryStream stream(WriteGif(1024, 1024, kPalette, frames));
  std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, 256, 256, 1));
  ASSERT_NE(nullptr, image);
  EXPECT_NE(nullptr, dynamic_cast<CMyMultiFrameImageFile2*>(image.get()));
  for (int frame : {0, 1, 2, 3, 150, 299, 7}) {
    CMyBmpData* bmp = image->GetFrame(static_cast<uint32_t>(frame) * 10 + 5);
    ASSERT_NE(nullptr, bmp) << frame;
    EXPECT_EQ(kPalette[static_cast<size_t>(frame % 3)], At(*bmp, 0, 0)) << frame;
    EXPECT_EQ(kPalette[0], At(*bmp, 255, 255)) << frame;
  }
}

TEST(PictureObjects, FilesKeepOneFrameAndStillsHaveOneFrame) {
  TempDir dir;
  const std::string gif = dir.Path("anim.gif");
  ASSERT_TRUE(WriteBytes(gif, LongGif(3)));
  std::unique_ptr<CMyImageFile> animation(pictoria::LoadImageFromFile(gif.c_str(), 0, 0, 0));
  ASSERT_NE(nullptr, animation);
  EXPECT_NE(nullptr, dynamic_cast<CMyMultiFrameImageFile2*>(animation.get()));
  // One cached buffer serves every frame.
  CMyBmpData* first = animation->GetFrame(0);
  CMyBmpData* third = animation->GetFrame(25);
  EXPECT_EQ(first, third);
  EXPECT_EQ(kPalette[2], At(*third, 0, 0));

  const std::string png = dir.Path("still.png");
  ASSERT_TRUE(WriteBytes(png, EncodePng(cv::Mat(20, 20, CV_8UC3, cv::Scalar(5, 6, 7)))));
  std::unique_ptr<CMyImageFile> still(pictoria::LoadImageFromFile(png.c_str(), 0, 0, 0));
  ASSERT_NE(nullptr, still);
  EXPECT_NE(nullptr, dynamic_cast<CMySingleFrameImageFile*>(still.get()));
  EXPECT_EQ(1u, still->GetDuration());
  still->ResetClock();
  EXPECT_EQ(still->GetFrame(0), still->GetCurrentFrame());
  EXPECT_EQ(still->GetFrame(0), still->GetFrame(999999));
}

}  // namespace
