/*
 * Checks the BT.601 limited-range conversion and the v4l2 writer against a fake device that the
 * writer owns after Attach, while the test reads the formats and frames it received through the
 * shared FakeV4l2State. BgrToStudioYuv is checked against a table of colours and against a
 * floating-point definition across a sample of the RGB cube. The writer tests cover YUYV, I420 and
 * RGB24 layouts, dropping of odd edges, row order, device line padding, setting the format once
 * per size, repeating the last frame while no new one comes, and a size the device refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "outside/vcamview/V4l2Writer.h"
#include "testing/FakeV4l2Device.h"

using platform::V4l2PixelFormat;
using Clock = CV4l2Writer::Clock;

namespace {

struct Bgr {
  uint8_t b, g, r;
};

// The textbook definition in floating point, apart from the code under test.
YuvPixel Reference(double r, double g, double b) {
  // Limited range puts Y in 16..235 and chroma in 128±112; floor(x + 0.5) rounds halves up. For
  // white, l = 255, so Y = 16 + 219 = 235 and both differences are zero, giving 128.
  const double l = 0.299 * r + 0.587 * g + 0.114 * b;
  return {static_cast<uint8_t>(std::floor(16 + 219.0 / 255.0 * l + 0.5)),
          static_cast<uint8_t>(std::floor(128 + 224.0 / 255.0 * (b - l) / 1.772 + 0.5)),
          static_cast<uint8_t>(std::floor(128 + 224.0 / 255.0 * (r - l) / 1.402 + 0.5))};
}

// A frame of `width` x `rows` pixels from rows of colours given top first; stored bottom-up
// (positive height) unless `top_down`.
VCamFrame Frame(const std::vector<std::vector<Bgr>>& rows_top_first, bool top_down = true) {
  VCamFrame f;
  f.width = static_cast<int>(rows_top_first[0].size());
  const int rows = static_cast<int>(rows_top_first.size());
  // A negative height marks top-down storage, so the same rows can be stored in either order and
  // must give the same output.
  f.height = top_down ? -rows : rows;
  f.stride = (f.width * 3 + 3) & ~3;
  f.pixels.assign(static_cast<std::size_t>(f.stride) * rows, 0xEE);
  for (int r = 0; r < rows; ++r) {
    const int stored = top_down ? r : rows - 1 - r;
    for (int c = 0; c < f.width; ++c) {
      uint8_t* p = f.pixels.data() + static_cast<std::size_t>(stored) * f.stride + 3 * c;
      p[0] = rows_top_first[r][c].b;
      p[1] = rows_top_first[r][c].g;
      p[2] = rows_top_first[r][c].r;
    }
  }
  return f;
}

// The state is shared with the fake device, so the test can still read formats_set and frames
// after the writer has taken ownership of the device.
struct Writer {
  std::shared_ptr<testing_support::FakeV4l2State> state = std::make_shared<testing_support::FakeV4l2State>();
  CV4l2Writer writer;
  explicit Writer(V4l2PixelFormat format) : writer(format) {
    EXPECT_TRUE(writer.Attach(std::make_unique<testing_support::FakeV4l2Device>(state)));
  }
  // Returns the most recent frame the device received, as bytes for comparison with expected
  // vectors.
  std::vector<uint8_t> Last() {
    const std::string& f = state->frames.back();
    return std::vector<uint8_t>(f.begin(), f.end());
  }
};

constexpr Bgr kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

}  // namespace

// Worked example for red: l = 0.299 × 255 ≈ 76.2, so Y = 16 + 76.2 × 219/255 ≈ 81.5, floored after
// adding 0.5 to 81. Cr = 128 + (255 − 76.2)/1.402 × 224/255 ≈ 240.
TEST(StudioYuv, ColoursHaveTheirBt601LimitedRangeValues) {
  struct Case {
    const char* label;
    Bgr bgr;
    uint8_t y, cb, cr;
  } cases[] = {
      {"black", kBlack, 16, 128, 128},        {"white", kWhite, 235, 128, 128},
      {"red", kRed, 81, 90, 240},             {"green", kGreen, 145, 54, 34},
      {"blue", kBlue, 41, 240, 110},          {"yellow", {0, 255, 255}, 210, 16, 146},
      {"cyan", {255, 255, 0}, 170, 166, 16},  {"magenta", {255, 0, 255}, 106, 202, 222},
      {"mid grey", {128, 128, 128}, 126, 128, 128}, {"skin", {140, 170, 224}, 173, 107, 154},
  };
  for (const Case& c : cases) {
    const YuvPixel p = BgrToStudioYuv(c.bgr.b, c.bgr.g, c.bgr.r);
    EXPECT_EQ(p.y, c.y) << c.label;
    EXPECT_EQ(p.cb, c.cb) << c.label;
    EXPECT_EQ(p.cr, c.cr) << c.label;
  }
}

// The steps 5, 3 and 7 give 52 × 86 × 37 = 165,464 samples, so the count check only fails if the
// loops are cut short. ASSERT stops at the first mismatch rather than flooding the log.
TEST(StudioYuv, MatchesTheFloatingPointDefinitionAcrossTheCube) {
  int compared = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        const YuvPixel want = Reference(r, g, b);
        const YuvPixel got = BgrToStudioYuv(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
        ASSERT_EQ(got.y, want.y) << r << "," << g << "," << b;
        ASSERT_EQ(got.cb, want.cb) << r << "," << g << "," << b;
        ASSERT_EQ(got.cr, want.cr) << r << "," << g << "," << b;
        ++compared;
      }
  EXPECT_GT(compared, 100000);
}

// Each output pair is Y0 Cb Y1 Cr, with chroma averaged over the two pixels. Red and blue give Y
// 81 and 41, Cb (90 + 240)/2 = 165 and Cr (240 + 110)/2 = 175. Width 5 keeps only 4 columns.
TEST(V4l2Writer, YuyvPairsPixelsAndAveragesTheirChroma) {
  Writer w(V4l2PixelFormat::Yuyv);
  // The odd last column does not go out; rows come top first whatever order the block has.
  for (bool top_down : {true, false}) {
    ASSERT_TRUE(w.writer.Write(Frame({{kRed, kBlue, kWhite, kBlack, kGreen}, {kGreen, kGreen, kBlack, kBlack, kRed}},
                                     top_down),
                               Clock::now()));
    const v4l2_pix_format& pix = w.state->formats_set.back().fmt.pix;
    EXPECT_EQ(pix.width, 4u);
    EXPECT_EQ(pix.height, 2u);
    EXPECT_EQ(w.Last(), (std::vector<uint8_t>{81, 165, 41, 175,  235, 128, 16, 128,  //
                                              145, 54, 145, 34,  16, 128, 16, 128}))
        << (top_down ? "top-down" : "bottom-up");
  }
  // Both passes use the same 4x2 size, so the second frame must not set the format again.
  EXPECT_EQ(w.state->formats_set.size(), 1u);  // same size: the format is set once
}

// The Y plane is 4x2, then Cb and Cr planes of 2x1 each. Every chroma sample is the mean of a 2x2
// block: the left block is all red (90, 240) and the right is white and black (128).
TEST(V4l2Writer, I420HasPlanesWithTheMeanOfEachBlock) {
  Writer w(V4l2PixelFormat::I420);
  // 4x3: the odd last row does not go out.
  ASSERT_TRUE(w.writer.Write(
      Frame({{kRed, kRed, kWhite, kBlack}, {kRed, kRed, kBlack, kWhite}, {kBlue, kBlue, kBlue, kBlue}}), Clock::now()));
  EXPECT_EQ(w.state->formats_set.back().fmt.pix.height, 2u);
  EXPECT_EQ(w.Last(), (std::vector<uint8_t>{81, 81, 235, 16,  81, 81, 16, 235,  // Y
                                            90, 128,                            // Cb
                                            240, 128}));                        // Cr
}

// With alignment 8, each 6-byte row is padded with two zero bytes. Output is R, G, B, so the
// source {b=1, g=2, r=3} comes out as 3, 2, 1.
TEST(V4l2Writer, Rgb24IsRedGreenBlueWithThePaddingTheDeviceAsks) {
  Writer w(V4l2PixelFormat::Rgb24);
  w.state->line_alignment = 8;
  ASSERT_TRUE(w.writer.Write(Frame({{kRed, kBlue}, {{1, 2, 3}, kGreen}}), Clock::now()));
  EXPECT_EQ(w.Last(), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255, 0, 0,  //
                                            3, 2, 1, 0, 255, 0, 0, 0}));
}

// A period of 66666 µs is one fifteenth of a second. At 60 ms the frame is short of one period and
// at 67 ms it is past it. At 100 ms the second repeat is not yet due and at 134 ms it is. Each
// repeat sends the same bytes as the first frame.
TEST(V4l2Writer, ThePausedEngineLastFrameIsRepeatedAtTheChannelRate) {
  Writer w(V4l2PixelFormat::Yuyv);
  const Clock::time_point t0{};
  EXPECT_FALSE(w.writer.RepeatIfDue(t0));  // nothing to repeat yet
  ASSERT_TRUE(w.writer.Write(Frame({{kRed, kBlue}}), t0));
  EXPECT_EQ(w.writer.Period(), std::chrono::microseconds(66666));
  EXPECT_FALSE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(60)));
  EXPECT_TRUE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(67)));
  EXPECT_FALSE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(100)));
  EXPECT_TRUE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(134)));
  ASSERT_EQ(w.state->frames.size(), 3u);
  EXPECT_EQ(w.state->frames[1], w.state->frames[0]);
  EXPECT_EQ(w.state->frames[2], w.state->frames[0]);
  // A new frame restarts the period.
  ASSERT_TRUE(w.writer.Write(Frame({{kWhite, kWhite}}), t0 + std::chrono::milliseconds(150)));
  EXPECT_FALSE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(200)));
  EXPECT_TRUE(w.writer.RepeatIfDue(t0 + std::chrono::milliseconds(217)));
  EXPECT_EQ(w.state->frames.back(), std::string("\xEB\x80\xEB\x80", 4));
}

// The device takes at most width 2, so the 4-wide format is tried once and then refused without a
// new attempt on each frame. No frame went out, so there is nothing to repeat even a second later.
TEST(V4l2Writer, ARefusedSizeIsNotAskedForFrameAfterFrame) {
  Writer w(V4l2PixelFormat::Yuyv);
  w.state->max_width = 2;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(w.writer.Write(Frame({{kRed, kRed, kRed, kRed}}), Clock::now()));
  EXPECT_EQ(w.state->formats_set.size(), 1u);
  EXPECT_TRUE(w.state->frames.empty());
  EXPECT_FALSE(w.writer.RepeatIfDue(Clock::now() + std::chrono::seconds(1)));
  // A size the device takes works again.
  EXPECT_TRUE(w.writer.Write(Frame({{kRed, kRed}}), Clock::now()));
  EXPECT_EQ(w.state->frames.size(), 1u);
}
