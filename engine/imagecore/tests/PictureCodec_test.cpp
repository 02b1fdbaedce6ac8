/*
 * Checks the picture codec end to end: saving a pixel record to PNG or JPEG, decoding picture
 * bytes into an existing record with `DrawPicture`, sniffing sizes from headers, loading picture
 * objects from files and streams, and timing and composing animated GIF frames. The local helpers
 * turn records into comparable matrices: `Upright` removes the difference between top-down and
 * bottom-up storage, `CodedMat` produces a generated top-down picture as a matrix, and `Psnr`
 * measures how far a lossy round trip drifted. The clock test installs a manual clock globally and
 * must uninstall it before returning so that later tests do not inherit it.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "engine/imagecore/ImageEffects.h"
#include "engine/imagecore/MyImageFiles.h"
#include "engine/imagecore/PictureCodec.h"
#include "engine/imagecore/PngFile.h"
#include "engine/imagecore/tests/TestImages.h"
#include "platform/base/paths.h"
#include "platform/base/time.h"

namespace {

using namespace pictoria_test;

// Pixels of a record as a top-down matrix (a copy), whatever its orientation.
cv::Mat Upright(const CMyBmpData& bmp) {
  // `clone` makes the result independent of the record, so the flip below changes only the copy.
  cv::Mat view = pictoria::View(&bmp).clone();
  // A bottom-up record holds its last visible row first; flipping vertically puts the top row
  // first, so records of opposite orientation compare equal.
  if (!bmp.IsTopDown()) cv::flip(view, view, 0);
  return view;
}

cv::Mat CodedMat(int w, int h) {
  // The negative height asks for a top-down record, so the view's rows are already in display
  // order and no flip is needed.
  Bmp bmp = Coded(w, -h);
  return pictoria::View(bmp.get()).clone();
}

// Peak signal-to-noise ratio over three 8-bit channels. For example, an `mse` of 65.025 gives 10 *
// log10(65025 / 65.025) = 10 * log10(1000) = 30 dB; identical inputs give 99 rather than an
// infinite value.
double Psnr(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  // Squares of differences reach 65025, which would saturate in 8 bits, so the squaring is done in
  // doubles.
  diff.convertTo(diff, CV_64F);
  diff = diff.mul(diff);
  const cv::Scalar sums = cv::sum(diff);
  // The three channel sums are divided by pixels times 3, so this assumes three-channel inputs of
  // equal size.
  const double mse = (sums[0] + sums[1] + sums[2]) / (static_cast<double>(a.total()) * 3);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---------------------------------------------------------------------------------------------
// Saving and decoding into buffers

TEST(SaveImage, PngRoundTripIsExactInBothOrientations) {
  TempDir dir;
  // -60 gives a top-down record and 60 a bottom-up one, so both row orders go through the PNG
  // writer.
  for (int height : {-60, 60}) {
    Bmp image = Coded(320, height);
    const std::string path = dir.Path("round" + std::to_string(height) + ".png");
    ASSERT_TRUE(pictoria::SaveImage(image.get(), path.c_str(), false));
    // The file shows the picture upright.
    pictoria::BgrPicture file;
    ASSERT_TRUE(pictoria::ReadPngFile(path, &file, nullptr));
    const cv::Mat decoded(file.height, file.width, CV_8UC3, file.bgr.data());
    // An infinity norm of 0 means every channel of every pixel matches exactly, i.e. the PNG path
    // is lossless.
    ASSERT_EQ(0, cv::norm(decoded, Upright(*image), cv::NORM_INF)) << height;

    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(path, bytes));
    // The destination is always top-down at the same size, while `image` may be bottom-up;
    // `Upright` on both sides makes the comparison independent of storage order.
    Bmp back = Solid(320, -60, cv::Vec3b(0, 0, 0));
    ASSERT_TRUE(pictoria::DrawPicture(back.get(), bytes, 0));
    EXPECT_EQ(0, cv::norm(Upright(*back), Upright(*image), cv::NORM_INF)) << height;
  }
}

TEST(SaveImage, JpegRoundTripKeepsMoreThan30Decibels) {
  TempDir dir;
  Bmp image = Solid(320, -240, cv::Vec3b(0, 0, 0));
  // Horizontal and vertical ramps plus a sinusoid in the third channel give the encoder real
  // detail, so the 30 dB threshold means something; 30 dB corresponds to a mean squared error
  // below about 65.
  for (int r = 0; r < 240; ++r) {
    for (int c = 0; c < 320; ++c) {
      Set(*image, c, r,
          cv::Vec3b(static_cast<uint8_t>(c * 255 / 319), static_cast<uint8_t>(r * 255 / 239),
                    static_cast<uint8_t>(128 + 100 * std::sin(c / 20.0) * std::cos(r / 25.0))));
    }
  }
  const std::string path = dir.Path("snap.jpg");
  ASSERT_TRUE(pictoria::SaveImage(image.get(), path.c_str(), true));
  std::string bytes;
  ASSERT_TRUE(platform::ReadFileBytes(path, bytes));
  // Every JPEG begins with the start-of-image marker FF D8, so this shows the `true` flag produced
  // JPEG bytes.
  ASSERT_EQ(0, bytes.compare(0, 2, "\xFF\xD8"));  // a JPEG
  Bmp back = Solid(320, -240, cv::Vec3b(0, 0, 0));
  ASSERT_TRUE(pictoria::DrawPicture(back.get(), bytes, 0));
  const double psnr = Psnr(Upright(*back), Upright(*image));
  EXPECT_GT(psnr, 30.0);
}

TEST(SaveImage, FailsForAMissingFolderOrBuffer) {
  TempDir dir;
  Bmp image = Coded(16, -16);
  const std::string path = dir.Path("no/such/folder/x.jpg");
  // Saving into a folder that does not exist fails and must leave no file behind.
  EXPECT_FALSE(pictoria::SaveImage(image.get(), path.c_str(), true));
  EXPECT_FALSE(platform::FileExists(path));
  CMyBmpData empty;
  // A default-constructed record has no pixels, so there is nothing to encode and saving fails.
  EXPECT_FALSE(pictoria::SaveImage(&empty, dir.Path("e.png").c_str(), false));
  // An empty path is refused as well; the check below confirms the earlier failure wrote no
  // partial file either.
  EXPECT_FALSE(pictoria::SaveImage(image.get(), "", false));
  EXPECT_FALSE(platform::FileExists(dir.Path("e.png")));
}

TEST(DrawPicture, CutsTheWidthToAMultipleOfFourBeforeCopying) {
  // 642 x 480 into 640 x 480: the two rightmost columns are dropped, nothing is scaled.
  const cv::Mat picture = CodedMat(642, 480);
  Bmp dst = Solid(640, -480, cv::Vec3b(1, 1, 1));
  ASSERT_TRUE(pictoria::DrawPicture(dst.get(), EncodePng(picture), 1));
  // Width 642 rounded down to a multiple of four is 640, equal to the destination, so the first
  // 640 columns must arrive unscaled.
  EXPECT_EQ(0, cv::norm(pictoria::View(dst.get()), picture.colRange(0, 640), cv::NORM_INF));
}

TEST(DrawPicture, ScalesWithTheFitMode) {
  // A 2:1 picture into a square, letterboxed: black bars above and below.
  cv::Mat picture(100, 200, CV_8UC3, cv::Scalar(40, 50, 60));
  Bmp dst = Solid(120, -120, cv::Vec3b(1, 1, 1));
  ASSERT_TRUE(pictoria::DrawPicture(dst.get(), EncodePng(picture), 0));
  // Fitting 200 x 100 into 120 x 120 scales by 0.6 to 120 x 60, centred with (120 - 60) / 2 = 30
  // rows of black above; the picture therefore covers rows 30 through 89 and row 90 is black
  // again.
  EXPECT_EQ(cv::Vec3b(0, 0, 0), At(*dst, 60, 29));
  EXPECT_EQ(cv::Vec3b(40, 50, 60), At(*dst, 60, 30));
  EXPECT_EQ(cv::Vec3b(40, 50, 60), At(*dst, 60, 89));
  EXPECT_EQ(cv::Vec3b(0, 0, 0), At(*dst, 60, 90));
}

// Bytes that are not a picture, or a damaged one.
std::vector<std::pair<std::string, std::string>> BadPictures() {
  const std::string png = EncodePng(CodedMat(64, 48));
  const std::string jpeg = EncodeJpeg(CodedMat(64, 48));
  const std::string gif = WriteGif(40, 30, {{0, 0, 255}, {0, 255, 0}},
                                   {SolidGifFrame(40, 30, 0, 5), SolidGifFrame(40, 30, 1, 5)});
  std::string noise(5000, '\0');
  // A fixed formula rather than a random generator, so every run feeds the same bytes.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  std::string gif_huge_canvas = gif;
  // Bytes 6 to 9 of a GIF are the little-endian logical screen width and height; setting all four
  // to FF states a canvas of 65535 x 65535.
  gif_huge_canvas[6] = gif_huge_canvas[7] = gif_huge_canvas[8] = gif_huge_canvas[9] = '\xff';  // 65535 x 65535
  // `gif_header_only` keeps 13 bytes: the 6-byte signature plus the 7-byte screen descriptor, with
  // no image data.
  return {
      {"empty", ""},
      {"noise", noise},
      {"png_truncated", png.substr(0, png.size() / 2)},
      {"png_header_only", png.substr(0, 40)},
      {"jpeg_header_only", jpeg.substr(0, 20)},
      {"gif_truncated", gif.substr(0, gif.size() / 2)},
      {"gif_header_only", gif.substr(0, 13)},
      {"gif_signature_only", "GIF89a"},
      {"gif_huge_canvas", gif_huge_canvas},
  };
}

TEST(DrawPicture, BadBytesFailAndLeaveTheBufferUnchanged) {
  for (const auto& [name, bytes] : BadPictures()) {
    Bmp dst = Solid(32, -32, cv::Vec3b(4, 5, 6));
    EXPECT_FALSE(pictoria::DrawPicture(dst.get(), bytes, 0)) << name;
    // Every row of the rightmost column must keep its fill, so a failed decode has written no
    // partial rows.
    for (int r = 0; r < 32; ++r) ASSERT_EQ(cv::Vec3b(4, 5, 6), At(*dst, 31, r)) << name;
  }
}

TEST(DrawPicture, NeedsADestinationWithPixels) {
  CMyBmpData empty;
  // Both an empty record and a null destination are refused before any decoding happens.
  EXPECT_FALSE(pictoria::DrawPicture(&empty, EncodePng(CodedMat(8, 8)), 0));
  EXPECT_FALSE(pictoria::DrawPicture(nullptr, EncodePng(CodedMat(8, 8)), 0));
}

// ---------------------------------------------------------------------------------------------
// Loading picture objects

TEST(LoadImage, RecognisesTheFormatByItsBytesNotItsName) {
  TempDir dir;
  const cv::Mat picture = CodedMat(64, 48);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each name disagrees with its content or has no extension, so a pass shows the loader chooses
  // the decoder from the bytes.
  const Case cases[] = {
      {"really_png.jpg", EncodePng(picture)},
      {"really_jpeg.png", EncodeJpeg(picture)},
      {"really_gif.bmp", WriteGif(64, 48, {{0, 0, 255}, {255, 0, 0}}, {SolidGifFrame(64, 48, 1, 10)})},
      {"no_extension", EncodePng(picture)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path(c.name);
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromFile(path.c_str(), 0, 0, 0));
    ASSERT_NE(nullptr, image) << c.name;
    CMyBmpData* frame = image->GetFrame(0);
    ASSERT_NE(nullptr, frame) << c.name;
    EXPECT_EQ(64, frame->Width()) << c.name;
    // A height of -48 means 48 rows stored top-down.
    EXPECT_EQ(-48, frame->Height()) << c.name;
    // A single-frame GIF reports duration 1, the same as a still.
    EXPECT_EQ(1u, image->GetDuration()) << c.name;
  }
}

TEST(LoadImage, RefusesSwfNamesInAnyCase) {
  TempDir dir;
  const std::string png = EncodePng(CodedMat(16, 16));
  // The `.swf` ending is matched without regard to case and refused even though the content is a
  // valid PNG.
  for (const char* name : {"clip.swf", "clip.SWF", "clip.Swf"}) {
    const std::string path = dir.Path(name);
    ASSERT_TRUE(WriteBytes(path, png));
    EXPECT_EQ(nullptr, pictoria::LoadImageFromFile(path.c_str(), 0, 0, 0)) << name;
  }
  // Only a name ending in `.swf` is refused: "swf" elsewhere in the name, a longer extension, or a
  // bare "swf" still loads.
  for (const char* name : {"swf.png", "clip.swf2", "swf"}) {
    const std::string path = dir.Path(name);
    ASSERT_TRUE(WriteBytes(path, png));
    std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromFile(path.c_str(), 0, 0, 0));
    EXPECT_NE(nullptr, image) << name;
  }
}

TEST(LoadImage, RefusesBadBytesNarrowPicturesAndMissingFiles) {
  TempDir dir;
  for (const auto& [name, bytes] : BadPictures()) {
    const std::string path = dir.Path(name);
    ASSERT_TRUE(WriteBytes(path, bytes));
    EXPECT_EQ(nullptr, pictoria::LoadImageFromFile(path.c_str(), 0, 0, 0)) << name;
    MemoryStream stream(bytes);
    EXPECT_EQ(nullptr, pictoria::LoadImageFromStream(&stream, 0, 0, 0)) << name;
  }
  // Three pixels wide is too narrow; four is enough.
  MemoryStream narrow(EncodePng(CodedMat(3, 10)));
  // A width rounded down to a multiple of four becomes 0 for 3 pixels, so the picture is refused;
  // 4 stays 4.
  EXPECT_EQ(nullptr, pictoria::LoadImageFromStream(&narrow, 0, 0, 0));
  MemoryStream four(EncodePng(CodedMat(4, 10)));
  std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&four, 0, 0, 0));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(4, image->GetFrame(0)->Width());

  // A missing file gives null rather than an empty object.
  EXPECT_EQ(nullptr, pictoria::LoadImageFromFile(dir.Path("missing.png").c_str(), 0, 0, 0));
  MemoryStream failing(EncodePng(CodedMat(8, 8)), true);
  EXPECT_EQ(nullptr, pictoria::LoadImageFromStream(&failing, 0, 0, 0));
}

// Two halves of a wide picture, so that a reduced picture can be seen to keep its content.
cv::Mat Halves(int width, int height) {
  // The left half has a high first channel (200, 40, 0) and the right half a high third channel
  // (0, 40, 200), which the checks below sample at a quarter and at three quarters of the width.
  cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(200, 40, 0));
  bgr.colRange(width / 2, width).setTo(cv::Scalar(0, 40, 200));
  return bgr;
}

TEST(LoadImage, VeryLargePicturesAreDecodedReducedWithTheirProportions) {
  // A panorama as JPEG (decoded straight to a reduced size) and as PNG (decoded whole, then
  // reduced), and a 50-megapixel photo; each comes out within 8192 per side and 16 megapixels.
  struct Case {
    const char* name;
    int width, height;
    bool jpeg;
  };
  const Case cases[] = {{"panorama.jpg", 20000, 4000, true},
                        {"panorama.png", 20000, 4000, false},
                        {"photo.jpg", 8660, 5774, true}};
  for (const Case& c : cases) {
    const std::string bytes = c.jpeg ? EncodeJpeg(Halves(c.width, c.height)) : EncodePng(Halves(c.width, c.height));
    MemoryStream stream(bytes);
    std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, 0, 0, 0));
    ASSERT_NE(nullptr, image) << c.name;
    const CMyBmpData* frame = image->GetFrame(0);
    ASSERT_NE(nullptr, frame);
    const int w = frame->Width(), h = frame->AbsHeight();
    EXPECT_LE(w, 8192) << c.name;
    EXPECT_LE(static_cast<int64_t>(w) * h, int64_t{1} << 24) << c.name;
    // The area must stay within 2^24 (16,777,216 pixels) yet above 2^23, so the picture was not
    // halved once more than needed; a 5:1 panorama at width 8192 is 8192 x 1638, about 13.4
    // million pixels, which meets both bounds.
    EXPECT_GT(static_cast<int64_t>(w) * h, int64_t{1} << 23) << c.name << ": reduced no further than needed";
    // The aspect ratio must survive the reduction to within 0.01.
    EXPECT_NEAR(static_cast<double>(c.width) / c.height, static_cast<double>(w) / h, 0.01) << c.name;
    const cv::Vec3b left = At(*frame, w / 4, h / 2), right = At(*frame, 3 * w / 4, h / 2);
    EXPECT_NEAR(200, left[0], 8) << c.name;
    EXPECT_NEAR(200, right[2], 8) << c.name;
    // Shown in an output frame as any picture is.
    MemoryStream again(bytes);
    // When a size is requested, the reduced picture is still scaled to 640 wide like any other
    // picture.
    std::unique_ptr<CMyImageFile> shown(pictoria::LoadImageFromStream(&again, 640, 480, 0));
    ASSERT_NE(nullptr, shown) << c.name;
    EXPECT_EQ(640, shown->GetFrame(0)->Width());
  }
}

TEST(LoadImage, PicturesBeyondTheDecodeBudgetAreRefusedBeforeDecoding) {
  // Headers that state 60000 x 60000 (3.6 gigapixels). JPEG would be decoded at an eighth of
  // its size, which fits; formats decoded whole are refused.
  std::string png = EncodePng(CodedMat(16, 16));
  // The PNG header stores width at byte 16 and height at byte 20 as big-endian 32-bit values, and
  // 00 00 EA 60 is 60000.
  const char side[4] = {0, 0, '\xea', '\x60'};
  png.replace(16, 4, side, 4);
  png.replace(20, 4, side, 4);
  std::string bmp = EncodeBmp(CodedMat(16, 16));
  const int32_t big = 60000;
  // The BMP info header holds width at byte 18 and height at byte 22.
  bmp.replace(18, 4, reinterpret_cast<const char*>(&big), 4);
  bmp.replace(22, 4, reinterpret_cast<const char*>(&big), 4);
  for (const std::string& bytes : {png, bmp}) {
    // The header is read faithfully; the refusal below comes from the loader's budget, not from a
    // failure to read the size.
    EXPECT_EQ(60000, pictoria::PeekPictureSize(bytes).width);
    MemoryStream stream(bytes);
    EXPECT_EQ(nullptr, pictoria::LoadImageFromStream(&stream, 640, 480, 0));
  }
}

TEST(PeekPictureSize, ReadsTheSizeFromTheHeadersThatStateIt) {
  const cv::Mat picture = CodedMat(40, 24);
  const std::string bmp = EncodeBmp(picture);
  std::string top_down = bmp;
  const int32_t minus_24 = -24;
  // A negative BMP height marks top-down storage; the peek still reports a height of 24.
  top_down.replace(22, 4, reinterpret_cast<const char*>(&minus_24), 4);
  std::string jpeg = EncodeJpeg(picture);
  // Segments before the frame header and fill bytes between markers are passed over.
  std::string huge_png = EncodePng(picture);
  // F0 00 00 00 read big-endian exceeds 2^31 - 1, so the peek reports 0 for such a side.
  const char beyond[4] = {'\xf0', 0, 0, 0};
  huge_png.replace(16, 4, beyond, 4);
  huge_png.replace(20, 4, beyond, 4);
  // After the SOI marker this inserts a comment segment (FF FE) whose length 00 05 covers its own
  // two length bytes plus "abc", followed by one FF fill byte before the next marker.
  std::string padded = jpeg.substr(0, 2) + std::string("\xff\xfe\x00\x05" "abc" "\xff", 8) + jpeg.substr(2);
  struct Case {
    const char* name;
    std::string bytes;
    int64_t width, height;
    bool jpeg;
  };
  const Case cases[] = {
      {"png", EncodePng(picture), 40, 24, false},
      {"bmp", bmp, 40, 24, false},
      {"top-down bmp", top_down, 40, 24, false},
      {"jpeg", jpeg, 40, 24, true},
      {"jpeg with comment", padded, 40, 24, true},
      {"jpeg cut before its frame header", jpeg.substr(0, 20), 0, 0, false},
      {"gif", WriteGif(8, 8, {{0, 0, 0}}, {SolidGifFrame(8, 8, 0, 0)}), 0, 0, false},
      {"empty", "", 0, 0, false},
      {"png signature only", EncodePng(picture).substr(0, 12), 0, 0, false},
      {"png beyond 2^31 per side", huge_png, 0, 0, false},
  };
  for (const Case& c : cases) {
    const pictoria::HeaderSize size = pictoria::PeekPictureSize(c.bytes);
    EXPECT_EQ(c.width, size.width) << c.name;
    EXPECT_EQ(c.height, size.height) << c.name;
    EXPECT_EQ(c.jpeg, size.jpeg) << c.name;
  }
  // A side beyond what any format allows is the decoder's to refuse (once found by fuzzing: the
  // size's arithmetic overflowed).
  MemoryStream stream(huge_png);
  // With the peek reporting 0, the decoder itself must refuse the oversized sides.
  EXPECT_EQ(nullptr, pictoria::LoadImageFromStream(&stream, 64, 48, 0));
}

TEST(LoadImage, StillPictureIsCutAndScaledToTheRequestedSize) {
  const std::string png = EncodePng(CodedMat(642, 480));
  struct Case {
    int width, height, expected_width, expected_rows;
  };
  // Each width is rounded down to a multiple of four (642 to 640, 322 to 320); giving only one
  // dimension counts as asking for the native size.
  const Case cases[] = {
      {0, 0, 640, 480},      // native size, cut to a multiple of 4
      {642, 480, 640, 480},  // the picture's own size: no scaling
      {322, 240, 320, 240},  // requested width cut too
      {320, 0, 640, 480},    // only one dimension given: native size
  };
  for (const Case& c : cases) {
    MemoryStream stream(png);
    std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, c.width, c.height, 1));
    ASSERT_NE(nullptr, image);
    CMyBmpData* frame = image->GetCurrentFrame();
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(c.expected_width, frame->Width()) << c.width << "x" << c.height;
    EXPECT_EQ(-c.expected_rows, frame->Height()) << c.width << "x" << c.height;
    // A still returns the same record at any time.
    EXPECT_EQ(frame, image->GetFrame(12345));
  }
  // Native size keeps the pixels.
  MemoryStream stream(png);
  std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, 0, 0, 0));
  // At native size the pixel at (639, 479) equals the generated pattern, so nothing was resampled.
  EXPECT_EQ(CodedPixel(639, 479), At(*image->GetFrame(0), 639, 479));
}

// ---------------------------------------------------------------------------------------------
// Animated GIF

const std::vector<cv::Vec3b> kPalette = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}, {255, 255, 255}};
// The channels are in BGR order, so red is (0, 0, 255).
const cv::Vec3b kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0), kBlack(0, 0, 0), kWhite(255, 255, 255);

// Three frames, red, green, blue, with delays 0, 5 and 20 hundredths of a second.
std::string ThreeFrameGif() {
  return WriteGif(40, 30, kPalette,
                  {SolidGifFrame(40, 30, 0, 0), SolidGifFrame(40, 30, 1, 5), SolidGifFrame(40, 30, 2, 20)});
}

std::vector<std::unique_ptr<CMyImageFile>> LoadBothWays(const std::string& gif, int width, int height, TempDir& dir) {
  std::vector<std::unique_ptr<CMyImageFile>> images;
  MemoryStream stream(gif);
  images.emplace_back(pictoria::LoadImageFromStream(&stream, width, height, 1));
  const std::string path = dir.Path("anim.gif");
  WriteBytes(path, gif);
  images.emplace_back(pictoria::LoadImageFromFile(path.c_str(), width, height, 1));
  return images;
}

TEST(AnimatedGif, FrameEndTimesComeFromTheDelays) {
  // Delays are in hundredths of a second and a delay of 0 counts as 100 ms here: 0, 5, 20 become
  // 100, 50, 200 ms, giving end times of 100, 150 and 350.
  EXPECT_EQ((std::vector<uint32_t>{100, 150, 350}), pictoria::FrameEndTimes({0, 5, 20}));
  TempDir dir;
  for (auto& image : LoadBothWays(ThreeFrameGif(), 0, 0, dir)) {
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(350u, image->GetDuration());
    struct Case {
      uint32_t t;
      cv::Vec3b colour;
    };
    // End times are exclusive (t = 100 already shows green), times at or past 350 keep the last
    // frame, and times that go back, such as 0 after 1000, are served correctly.
    const Case cases[] = {{0, kRed},    {99, kRed},   {100, kGreen}, {149, kGreen}, {150, kBlue},
                          {349, kBlue}, {350, kBlue}, {1000, kBlue}, {0, kRed},     {120, kGreen}};
    for (const Case& c : cases) {
      CMyBmpData* frame = image->GetFrame(c.t);
      ASSERT_NE(nullptr, frame) << c.t;
      EXPECT_EQ(40, frame->Width());
      EXPECT_EQ(-30, frame->Height());
      EXPECT_EQ(c.colour, At(*frame, 39, 29)) << "t = " << c.t;
    }
  }
}

TEST(AnimatedGif, FramesAreScaledToTheRequestedSize) {
  TempDir dir;
  for (auto& image : LoadBothWays(ThreeFrameGif(), 66, 50, dir)) {
    ASSERT_NE(nullptr, image);
    CMyBmpData* frame = image->GetFrame(200);
    ASSERT_NE(nullptr, frame);
    // The requested 66 rounds down to 64; the 50 rows are kept.
    EXPECT_EQ(64, frame->Width());
    EXPECT_EQ(-50, frame->Height());
    EXPECT_EQ(kBlue, At(*frame, 63, 49));
  }
}

TEST(AnimatedGif, CurrentFrameFollowsTheClockAndLoops) {
  platform::ManualClock clock(5000);
  // Installs the manual clock for every picture object; it is removed at the end so later tests do
  // not see it.
  platform::SetClock(&clock);
  TempDir dir;
  for (auto& image : LoadBothWays(ThreeFrameGif(), 0, 0, dir)) {
    ASSERT_NE(nullptr, image);
    // The first `GetCurrentFrame` call starts the object's clock, so the 777 ms before it count
    // for nothing.
    clock.AdvanceMs(777);  // the clock starts at the first call, not at load
    EXPECT_EQ(kRed, At(*image->GetCurrentFrame(), 0, 0));
    clock.AdvanceMs(120);
    EXPECT_EQ(kGreen, At(*image->GetCurrentFrame(), 0, 0));
    clock.AdvanceMs(100);  // 220
    EXPECT_EQ(kBlue, At(*image->GetCurrentFrame(), 0, 0));
    // 0 + 120 + 100 + 150 = 370, and 370 - 350 = 20 falls in the first frame of the second loop;
    // adding 90 gives 110, which is green.
    clock.AdvanceMs(150);  // 370 -> 20 in the second round
    EXPECT_EQ(kRed, At(*image->GetCurrentFrame(), 0, 0));
    clock.AdvanceMs(90);  // 110
    EXPECT_EQ(kGreen, At(*image->GetCurrentFrame(), 0, 0));
    // After a reset the clock starts over: 10 ms later is red and a further 160 ms later is blue.
    image->ResetClock();
    clock.AdvanceMs(10);
    EXPECT_EQ(kRed, At(*image->GetCurrentFrame(), 0, 0));
    clock.AdvanceMs(160);
    EXPECT_EQ(kBlue, At(*image->GetCurrentFrame(), 0, 0));
  }
  platform::SetClock(nullptr);
}

TEST(AnimatedGif, TransparencyAndDisposalComposeTheFrames) {
  // Frame 1: red everywhere. Frame 2: a 10 x 10 white square at (5, 5) whose left half is
  // transparent, then restored to background. Frame 3: a 4 x 4 blue square at (30, 20) only.
  GifFrame square;
  square.left = 5;
  square.top = 5;
  square.width = 10;
  square.height = 10;
  square.delay_cs = 10;
  // Palette index 3 is marked transparent, so the left half of the square lets the frame below
  // show through while index 4 paints white.
  square.transparent = 3;
  // After this frame has been shown, its rectangle is cleared to the background, which the checks
  // expect to be black.
  square.disposal = DISPOSE_BACKGROUND;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) square.indices.push_back(x < 5 ? 3 : 4);
  }
  GifFrame corner = SolidGifFrame(4, 4, 2, 10);
  corner.left = 30;
  corner.top = 20;
  const std::string gif = WriteGif(40, 30, kPalette, {SolidGifFrame(40, 30, 0, 10), square, corner});
  TempDir dir;
  for (auto& image : LoadBothWays(gif, 0, 0, dir)) {
    ASSERT_NE(nullptr, image);
    // With 10 hundredths per frame the end times are 100, 200 and 300, so 150 is the second frame
    // and 250 the third.
    CMyBmpData* second = image->GetFrame(150);
    EXPECT_EQ(kRed, At(*second, 6, 6));    // transparent: the frame below shows
    EXPECT_EQ(kWhite, At(*second, 12, 6));
    EXPECT_EQ(kRed, At(*second, 20, 20));
    CMyBmpData* third = image->GetFrame(250);
    EXPECT_EQ(kBlack, At(*third, 6, 6));  // the square's area went back to background
    EXPECT_EQ(kBlack, At(*third, 12, 6));
    EXPECT_EQ(kRed, At(*third, 20, 20));
    EXPECT_EQ(kBlue, At(*third, 31, 21));
    // Going back in time rebuilds from the first frame.
    EXPECT_EQ(kRed, At(*image->GetFrame(50), 6, 6));
    EXPECT_EQ(kWhite, At(*image->GetFrame(150), 12, 6));
  }
}

TEST(AnimatedGif, DrawingAPictureUsesItsFirstFrame) {
  Bmp dst = Solid(40, -30, cv::Vec3b(7, 7, 7));
  // Fit mode 2 is used; only the first frame, red, is drawn.
  ASSERT_TRUE(pictoria::DrawPicture(dst.get(), ThreeFrameGif(), 2));
  EXPECT_EQ(kRed, At(*dst, 20, 15));
}

TEST(AnimatedGif, SingleFrameGifIsAStill) {
  MemoryStream stream(WriteGif(16, 8, kPalette, {SolidGifFrame(16, 8, 2, 30)}));
  std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, 0, 0, 0));
  ASSERT_NE(nullptr, image);
  // Even with a 30-hundredth delay, a single frame is treated as a still with duration 1.
  EXPECT_EQ(1u, image->GetDuration());
  EXPECT_EQ(kBlue, At(*image->GetFrame(0), 15, 7));
}

TEST(AnimatedGif, FramesReachingOutsideTheCanvasAreClipped) {
  GifFrame wide = SolidGifFrame(30, 30, 2, 10);
  // The frame covers columns 25 to 54 and rows 10 to 39 on a 40 x 30 canvas; only columns 25 to 39
  // and rows 10 to 29 can be drawn.
  wide.left = 25;  // 25 .. 54 on a 40-wide canvas
  wide.top = 10;
  const std::string gif = WriteGif(40, 30, kPalette, {SolidGifFrame(40, 30, 0, 10), wide});
  MemoryStream stream(gif);
  std::unique_ptr<CMyImageFile> image(pictoria::LoadImageFromStream(&stream, 0, 0, 0));
  ASSERT_NE(nullptr, image);
  CMyBmpData* frame = image->GetFrame(150);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(kBlue, At(*frame, 39, 29));
  // Column 24 lies left of the frame and row 9 lies above it, so both still show the red first
  // frame.
  EXPECT_EQ(kRed, At(*frame, 24, 29));
  EXPECT_EQ(kRed, At(*frame, 39, 9));
}

}  // namespace
