// The picture slide-show source over virtual time: pictures written at test time, frames pulled
// as the core's work thread pulls them, one call per output frame.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "engine/imagecore/MyImageFiles.h"
#include "engine/imagecore/PictureCodec.h"
#include "engine/imagecore/PicturePrefetch.h"
#include "engine/imagecore/SourceImage.h"
#include "engine/imagecore/tests/TestImages.h"

namespace {

using namespace pictoria_test;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// 100 ms per frame keeps the arithmetic of the tables readable.
constexpr int64_t kPeriod100ms = 1000000;

const cv::Vec3b kColours[] = {{0, 0, 200},   {0, 200, 0},   {200, 0, 0},  {0, 200, 200},
                              {200, 200, 0}, {200, 0, 200}, {90, 90, 90}, {30, 60, 90}};
const cv::Vec3b kBlack(0, 0, 0);

std::string ArtifactDir() {
  const std::string dir = std::string(PICTORIA_SOURCES_ARTIFACT_DIR) + "/slideshow";
  std::filesystem::create_directories(dir);
  return dir;
}

// Releases the source through its interface, as the core does.
struct SourceDeleter {
  void operator()(ISourceImage* source) const { source->Release(); }
};
using Source = std::unique_ptr<ISourceImage, SourceDeleter>;

Source NewSource() { return Source(new CSourceImage()); }

class SlideShow : public ::testing::Test {
 protected:
  // A still picture file of one colour.
  std::string Still(int index) {
    const std::string path = m_dir.Path("still" + std::to_string(index) + ".png");
    EXPECT_TRUE(WriteBytes(path, EncodePng(cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(kColours[index])))));
    return path;
  }
  // An animated GIF with one colour per frame and the given delays (hundredths of a second).
  std::string Gif(const std::string& name, const std::vector<int>& delays_cs) {
    std::vector<cv::Vec3b> palette(std::begin(kColours), std::end(kColours));
    std::vector<GifFrame> frames;
    for (size_t i = 0; i < delays_cs.size(); ++i) {
      frames.push_back(SolidGifFrame(kWidth, kHeight, static_cast<uint8_t>(i), delays_cs[i]));
    }
    const std::string path = m_dir.Path(name);
    EXPECT_TRUE(WriteBytes(path, WriteGif(kWidth, kHeight, palette, frames)));
    return path;
  }
  Source ShowOf(const std::vector<std::string>& paths) {
    Source source = NewSource();
    EXPECT_EQ(1, source->Init());
    source->SetFramePeriod(kPeriod100ms);
    for (const std::string& path : paths) EXPECT_GT(source->AddPicture(path.c_str(), kWidth, kHeight, 1), 0) << path;
    return source;
  }

  TempDir m_dir;
  Bmp m_frame = Solid(kWidth, -kHeight, kBlack);
};

// What one pull delivered: the result and the colour of the frame (black when nothing came).
struct Pull {
  int result;
  cv::Vec3b colour;
};

Pull PullFrame(ISourceImage& source, CMyBmpData& frame) {
  for (int r = 0; r < kHeight; ++r) Set(frame, kWidth / 2, r, kBlack);
  const int result = source.GetImageData(&frame, 0);
  return Pull{result, At(frame, kWidth / 2, kHeight / 2)};
}

int ColourIndex(cv::Vec3b colour) {
  for (int i = 0; i < static_cast<int>(std::size(kColours)); ++i) {
    if (kColours[i] == colour) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Timing of the show

struct ShowCase {
  const char* name;
  std::vector<int> gif_delays_cs;  // empty: only stills; else picture 0 is this animation
  int stills;                      // still pictures (colours 3, 4, ... when a GIF comes first)
  int interval_ms;                 // 0 keeps the default
  int64_t period;                  // 100-ns units
  int pulls;
  std::vector<int> switch_pulls;   // pulls that return 1
};

const ShowCase kShows[] = {
    {"one still never switches", {}, 1, 3000, kPeriod100ms, 400, {}},
    {"three stills every 3 s, wrapping", {}, 3, 3000, kPeriod100ms, 130, {30, 61, 92, 123}},
    {"default interval of 5 s", {}, 2, 0, kPeriod100ms, 110, {50, 101}},
    {"40 ms frames", {}, 2, 3000, 400000, 160, {75, 151}},
    {"an 8 s animation outlasts a 5 s interval", {200, 200, 200, 200}, 1, 5000, kPeriod100ms, 140, {80, 131}},
    {"a 1.2 s animation follows the interval", {40, 40, 40}, 1, 3000, kPeriod100ms, 65, {30, 61}},
};

TEST_F(SlideShow, SwitchesAfterTheLongerOfIntervalAndAnimationInVirtualTime) {
  for (const ShowCase& c : kShows) {
    std::vector<std::string> paths;
    if (!c.gif_delays_cs.empty()) paths.push_back(Gif("anim.gif", c.gif_delays_cs));
    for (int i = 0; i < c.stills; ++i) paths.push_back(Still(static_cast<int>(paths.size()) + (c.gif_delays_cs.empty() ? 0 : 2)));
    Source source = NewSource();
    if (c.interval_ms != 0) {
      ASSERT_EQ(1, source->SetInterval(c.interval_ms)) << c.name;
    }
    source->SetFramePeriod(c.period);
    for (const std::string& p : paths) ASSERT_GT(source->AddPicture(p.c_str(), kWidth, kHeight, 1), 0) << c.name;
    ASSERT_EQ(1, source->Start());

    std::vector<int> switches;
    Bmp last_seen = Solid(kWidth, -kHeight, kBlack);
    for (int pull = 0; pull < c.pulls; ++pull) {
      const int result = source->GetImageData(m_frame.get(), 0);
      ASSERT_NE(-1, result) << c.name << " pull " << pull;
      if (result == 1) {
        switches.push_back(pull);
        // The picture that was left is handed over as the last frame the viewer saw.
        Bmp left = Solid(kWidth, -kHeight, cv::Vec3b(1, 2, 3));
        ASSERT_EQ(1, source->GetLastPicture(left.get(), 0));
        EXPECT_TRUE(SamePixels(*left, *last_seen)) << c.name << " pull " << pull;
        EXPECT_EQ(static_cast<int>(switches.size() % paths.size()), source->GetCurrentPicture()) << c.name;
      }
      ASSERT_TRUE(last_seen->CopyFrom(*m_frame));
    }
    EXPECT_EQ(c.switch_pulls, switches) << c.name;
  }
}

TEST_F(SlideShow, AnimationFramesFollowTheirDelaysOnTheVirtualClock) {
  // Delays 0, 5, 20: frames end at 100, 150 and 350 ms; the loop restarts at 350.
  Source source = ShowOf({Gif("timing.gif", {0, 5, 20})});
  ASSERT_EQ(1, source->Start());
  // t = 0, 100, ..., 1200, i.e. 0, 100, 200, 300, 50, 150, 250, 0, 100, ... into the loop.
  const int expected_frame[] = {0, 1, 2, 2, 0, 2, 2, 0, 1, 2, 2, 0, 2};
  for (int pull = 0; pull < static_cast<int>(std::size(expected_frame)); ++pull) {
    const Pull got = PullFrame(*source, *m_frame);
    ASSERT_EQ(0, got.result) << "t = " << pull * 100;
    EXPECT_EQ(expected_frame[pull], ColourIndex(got.colour)) << "t = " << pull * 100;
  }
}

TEST_F(SlideShow, LastPictureIsTheAnimationFrameShownLast) {
  // 1.2 s animation (red, green, blue for 400 ms each) and a still; the switch comes at 3000 ms,
  // after the frame at 2900 ms = 500 ms into the third loop: green, not the animation's last frame.
  Source source = ShowOf({Gif("short.gif", {40, 40, 40}), Still(3)});
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->Start());
  std::vector<int> shown;
  for (int pull = 0; pull < 31; ++pull) {
    const Pull got = PullFrame(*source, *m_frame);
    shown.push_back(ColourIndex(got.colour));
    ASSERT_EQ(pull == 30 ? 1 : 0, got.result) << pull;
  }
  EXPECT_EQ(1, shown[29]);
  EXPECT_EQ(3, shown[30]);
  Bmp left = Solid(kWidth, -kHeight, kBlack);
  ASSERT_EQ(1, source->GetLastPicture(left.get(), 1));
  EXPECT_EQ(kColours[1], At(*left, 5, 5));
  pictoria::SaveImage(left.get(), (ArtifactDir() + "/last_picture_of_animation.png").c_str(), false);
  pictoria::SaveImage(m_frame.get(), (ArtifactDir() + "/first_frame_after_switch.png").c_str(), false);
}

TEST_F(SlideShow, LastPictureBeforeAnySwitchCopiesNothing) {
  Source source = ShowOf({Still(0), Still(1)});
  Bmp dst = Solid(kWidth, -kHeight, cv::Vec3b(7, 8, 9));
  EXPECT_EQ(1, source->GetLastPicture(dst.get(), 0));
  EXPECT_EQ(cv::Vec3b(7, 8, 9), At(*dst, 0, 0));
  EXPECT_EQ(0, source->GetLastPicture(nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// States and controls

TEST_F(SlideShow, StartStopPauseAndSelect) {
  Source source = ShowOf({Still(0), Still(1), Still(2)});
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);  // created stopped
  ASSERT_EQ(1, source->Start());
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result);

  // Paused: the picture stays past its interval.
  ASSERT_EQ(1, source->Pause());
  for (int i = 0; i < 100; ++i) {
    const Pull got = PullFrame(*source, *m_frame);
    ASSERT_EQ(0, got.result) << i;
    ASSERT_EQ(0, ColourIndex(got.colour));
  }
  // Back to running: the time spent paused counts, so the switch comes at once.
  ASSERT_EQ(1, source->Start());
  EXPECT_EQ(1, PullFrame(*source, *m_frame).result);
  EXPECT_EQ(1, source->GetCurrentPicture());

  ASSERT_EQ(1, source->Stop());
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);
  // Selecting sets the show running again, restarts the picture's time, keeps "paused".
  EXPECT_EQ(0, source->SelectPicture(3));
  EXPECT_EQ(0, source->SelectPicture(-1));
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);
  ASSERT_EQ(1, source->SelectPicture(2));
  EXPECT_EQ(2, source->GetCurrentPicture());
  for (int i = 0; i < 60; ++i) {
    const Pull got = PullFrame(*source, *m_frame);
    ASSERT_EQ(0, got.result) << i;  // Stop left it paused
    ASSERT_EQ(2, ColourIndex(got.colour));
  }
  ASSERT_EQ(1, source->Start());
  ASSERT_EQ(1, source->SelectPicture(0));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  EXPECT_EQ(1, PullFrame(*source, *m_frame).result);
}

TEST_F(SlideShow, IntervalBelowThreeSecondsIsRefused) {
  Source source = NewSource();
  EXPECT_EQ(5000, source->GetInterval());
  const struct {
    int ms;
    int result;
    int interval_after;
  } cases[] = {{2999, 0, 5000}, {-5, 0, 5000}, {3000, 1, 3000}, {0, 0, 3000}, {12000, 1, 12000}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, source->SetInterval(c.ms)) << c.ms;
    EXPECT_EQ(c.interval_after, source->GetInterval()) << c.ms;
  }
}

TEST_F(SlideShow, FramePeriodsThatWouldStopTheClockAreIgnored) {
  Source source = ShowOf({Still(0), Still(1)});
  source->SetFramePeriod(0);
  source->SetFramePeriod(-1000000);
  source->SetFramePeriod(9999);  // under a millisecond
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->Start());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  EXPECT_EQ(1, PullFrame(*source, *m_frame).result);  // still 100 ms per frame
}

// ---------------------------------------------------------------------------------------------
// The list

struct RemovalCase {
  const char* name;
  int current;  // selected before the removal
  int first, last;
  int result;
  int current_after;
  int colour_after;  // picture shown by the next pull, -1 = none
};

const RemovalCase kRemovals[] = {
    {"before the current one", 2, 0, 0, 4, 1, 2},
    {"after the current one", 2, 3, 4, 3, 2, 2},
    {"range holding the current one", 2, 1, 3, 2, 1, 4},
    {"the current last one", 4, 4, 4, 4, 0, 0},
    {"range to the end holding the current one", 3, 2, 4, 2, 0, 0},
    {"everything", 1, 0, 4, 0, -1, -1},
    {"index past the end", 2, 5, 5, -1, 2, 2},
    {"last past the end", 2, 0, 5, -1, 2, 2},
    {"negative index", 2, -1, -1, -1, 2, 2},
    {"negative first", 2, -2, 1, -1, 2, 2},
    {"reversed range", 2, 3, 1, -1, 2, 2},
};

TEST_F(SlideShow, RemovalKeepsTheCurrentPictureBookkeeping) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(Still(i));
  for (const RemovalCase& c : kRemovals) {
    Source source = ShowOf(paths);
    ASSERT_EQ(1, source->SelectPicture(c.current)) << c.name;
    const int result = c.first == c.last && c.first >= -1 ? source->RemovePicture(c.first)
                                                         : source->RemovePictures(c.first, c.last);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.result == -1 ? 5 : c.result, source->GetPictureCount()) << c.name;
    EXPECT_EQ(c.current_after, source->GetCurrentPicture()) << c.name;
    const Pull got = PullFrame(*source, *m_frame);
    if (c.colour_after < 0) {
      EXPECT_EQ(-1, got.result) << c.name;
    } else {
      EXPECT_EQ(0, got.result) << c.name;
      EXPECT_EQ(c.colour_after, ColourIndex(got.colour)) << c.name;
    }
  }
}

TEST_F(SlideShow, RemovingTheCurrentPictureRestartsTheTimeAndOthersDoNot) {
  Source source = ShowOf({Still(0), Still(1), Still(2), Still(3)});
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->SelectPicture(2));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result);
  // Removing an earlier picture keeps the clock: 10 more frames to the switch.
  ASSERT_EQ(3, source->RemovePicture(0));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  ASSERT_EQ(1, PullFrame(*source, *m_frame).result);
  EXPECT_EQ(2, source->GetCurrentPicture());  // picture 3 of the original list
  for (int i = 0; i < 20; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result);
  // Removing the current picture gives the next one a whole interval.
  ASSERT_EQ(2, source->RemovePicture(2));
  EXPECT_EQ(0, source->GetCurrentPicture());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  EXPECT_EQ(1, PullFrame(*source, *m_frame).result);
}

TEST_F(SlideShow, AddingAndClearing) {
  Source source = NewSource();
  EXPECT_EQ(-1, source->GetCurrentPicture());
  EXPECT_EQ(-1, source->AddPicture(nullptr, kWidth, kHeight, 0));
  EXPECT_EQ(1, source->AddPicture(Still(0).c_str(), kWidth, kHeight, 0));
  EXPECT_EQ(0, source->GetCurrentPicture());  // the first picture becomes current
  EXPECT_EQ(2, source->AddPicture(Still(1).c_str(), kWidth, kHeight, 0));
  EXPECT_EQ(0, source->GetCurrentPicture());
  source->ClearPictures();
  EXPECT_EQ(0, source->GetPictureCount());
  EXPECT_EQ(-1, source->GetCurrentPicture());
  ASSERT_EQ(1, source->Start());
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);
  EXPECT_EQ(1, source->AddPicture(Still(2).c_str(), kWidth, kHeight, 0));
  const Pull got = PullFrame(*source, *m_frame);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(2, ColourIndex(got.colour));
}

TEST_F(SlideShow, PicturesAreDeliveredWithTheCallersFitMode) {
  // A 64 x 48 picture into a 64 x 64 frame: letterboxed with black bars, or stretched.
  Source source = ShowOf({Still(0)});
  ASSERT_EQ(1, source->Start());
  Bmp square = Solid(kWidth, -kWidth, cv::Vec3b(9, 9, 9));
  ASSERT_EQ(0, source->GetImageData(square.get(), 0));
  EXPECT_EQ(kBlack, At(*square, 32, 0));
  EXPECT_EQ(kColours[0], At(*square, 32, 32));
  ASSERT_EQ(0, source->GetImageData(square.get(), 1));
  EXPECT_EQ(kColours[0], At(*square, 32, 0));
  EXPECT_EQ(-1, source->GetImageData(nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// Pictures that cannot be decoded

TEST_F(SlideShow, FilesThatAreNoPictureAreKeptInTheListAndSkippedWhenTheirTurnComes) {
  // The program's playlist addresses the list by index, so every file it adds takes its place.
  Source source = ShowOf({Still(0)});
  ASSERT_EQ(1, source->SetInterval(3000));
  std::string noise(3000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131 + 7) % 256);
  const struct {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"noise.png", noise},
      {"empty.jpg", ""},
      {"truncated.png", EncodePng(cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(1, 2, 3))).substr(0, 60)},
      {"narrow.png", EncodePng(cv::Mat(10, 3, CV_8UC3, cv::Scalar(1, 2, 3)))},
      {"movie.swf", EncodePng(cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(1, 2, 3)))},
  };
  int count = 1;
  for (const auto& b : bad) {
    const std::string path = m_dir.Path(b.name);
    ASSERT_TRUE(WriteBytes(path, b.bytes));
    EXPECT_EQ(++count, source->AddPicture(path.c_str(), kWidth, kHeight, 0)) << b.name;
  }
  EXPECT_EQ(++count, source->AddPicture(m_dir.Path("missing.png").c_str(), kWidth, kHeight, 0));
  EXPECT_EQ(8, source->AddPicture(Still(1).c_str(), kWidth, kHeight, 0));
  EXPECT_EQ(8, source->GetPictureCount());

  // The show passes over the six at play time: picture 0, then the last one, then 0 again (the
  // frame of a switch starts the new picture's time at 0).
  ASSERT_EQ(1, source->Start());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, ColourIndex(PullFrame(*source, *m_frame).colour)) << i;
  Pull got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(1, ColourIndex(got.colour));
  EXPECT_EQ(7, source->GetCurrentPicture());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(0, ColourIndex(got.colour));
  EXPECT_EQ(0, source->GetCurrentPicture());
  // Removing by index still removes the entry the playlist means.
  EXPECT_EQ(7, source->RemovePicture(7));
  EXPECT_EQ(0, source->GetCurrentPicture());
}

TEST_F(SlideShow, TheNextPictureIsDecodedAheadOfItsSwitch) {
  const std::string a = Still(0), b = Still(1);
  Source source = ShowOf({a, b});
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->Start());
  ASSERT_EQ(0, PullFrame(*source, *m_frame).result);
  // Picture 1 was decoded while picture 0 shows: the switch needs its file no more.
  static_cast<CSourceImage*>(source.get())->WaitForPrefetch();
  ASSERT_TRUE(std::filesystem::remove(b));
  for (int i = 0; i < 29; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  Pull got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(1, ColourIndex(got.colour));
  // Picture 0 is decoded ahead again (a picture is let go when it stops being current).
  static_cast<CSourceImage*>(source.get())->WaitForPrefetch();
  ASSERT_TRUE(WriteBytes(a, "no longer a picture"));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(0, ColourIndex(got.colour));
}

TEST(PicturePrefetch, HandsOverWhatWasAskedAndOnlyThat) {
  TempDir dir;
  const std::string path = dir.Path("p.png");
  ASSERT_TRUE(WriteBytes(path, EncodePng(cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(kColours[2])))));
  CPicturePrefetch prefetch;
  std::unique_ptr<CMyImageFile> picture;
  EXPECT_FALSE(prefetch.Take(1, picture)) << "nothing asked";
  ASSERT_TRUE(prefetch.Ask({1, path, kWidth, kHeight, 0}));
  EXPECT_EQ(1u, prefetch.Asked());
  EXPECT_FALSE(prefetch.Take(2, picture)) << "another entry";
  // A newer request replaces the first; Take waits for its decode.
  ASSERT_TRUE(prefetch.Ask({2, path, kWidth / 2, kHeight / 2, 0}));
  EXPECT_FALSE(prefetch.Take(1, picture));
  ASSERT_TRUE(prefetch.Take(2, picture));
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(kWidth / 2, picture->GetFrame(0)->Width());
  EXPECT_EQ(0u, prefetch.Asked());
  EXPECT_FALSE(prefetch.Take(2, picture)) << "taken once";
  // A file that cannot be decoded is handed over as nothing; a dropped request is gone.
  ASSERT_TRUE(prefetch.Ask({3, dir.Path("missing.png"), kWidth, kHeight, 0}));
  ASSERT_TRUE(prefetch.Take(3, picture));
  EXPECT_EQ(nullptr, picture);
  ASSERT_TRUE(prefetch.Ask({4, path, kWidth, kHeight, 0}));
  prefetch.Drop();
  EXPECT_FALSE(prefetch.Take(4, picture));
  // Destroyed with a decode running: it finishes and goes.
  ASSERT_TRUE(prefetch.Ask({5, path, kWidth, kHeight, 0}));
}

TEST_F(SlideShow, APictureThatFailsLaterIsSkipped) {
  const std::string a = Still(0), b = Still(1), c = Still(2);
  Source source = ShowOf({a, b, c});
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->Start());
  ASSERT_TRUE(WriteBytes(b, "no longer a picture"));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  Pull got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(2, ColourIndex(got.colour));
  EXPECT_EQ(2, source->GetCurrentPicture());

  // Only the first picture is left that loads: the show comes back to it.
  ASSERT_TRUE(std::filesystem::remove(c));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, PullFrame(*source, *m_frame).result) << i;
  got = PullFrame(*source, *m_frame);
  EXPECT_EQ(1, got.result);
  EXPECT_EQ(0, ColourIndex(got.colour));
  Bmp left = Solid(kWidth, -kHeight, kBlack);
  source->GetLastPicture(left.get(), 0);
  EXPECT_EQ(kColours[2], At(*left, 0, 0));

  // A selected picture that cannot be loaded gives way to the next one that can.
  ASSERT_EQ(1, source->SelectPicture(1));
  got = PullFrame(*source, *m_frame);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(0, ColourIndex(got.colour));
  EXPECT_EQ(0, source->GetCurrentPicture());

  // Nothing loads: no frame, and the next pull tries again.
  ASSERT_TRUE(std::filesystem::remove(a));
  ASSERT_EQ(1, source->SelectPicture(1));
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);
  EXPECT_EQ(-1, PullFrame(*source, *m_frame).result);
  Still(1);  // picture 1 is a picture again
  got = PullFrame(*source, *m_frame);
  EXPECT_EQ(0, got.result);
  EXPECT_EQ(1, ColourIndex(got.colour));
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST_F(SlideShow, ListChangesFromTheProgramThreadWhileTheWorkThreadPulls) {
  // The core pulls on its work thread while the program edits the list; every pull must see a
  // consistent list (run under the thread sanitizer to see the locking).
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(Still(i));
  Source source = ShowOf(paths);
  ASSERT_EQ(1, source->SetInterval(3000));
  ASSERT_EQ(1, source->Start());
  std::atomic<bool> done{false};
  std::atomic<int> bad_results{0}, frames{0};
  std::thread work([&] {
    Bmp frame = Solid(kWidth, -kHeight, kBlack);
    Bmp left = Solid(kWidth, -kHeight, kBlack);
    while (!done) {
      const int r = source->GetImageData(frame.get(), 0);
      if (r < -1 || r > 1) ++bad_results;
      if (r >= 0) ++frames;
      if (r == 1) source->GetLastPicture(left.get(), 0);
    }
  });
  for (int round = 0; round < 200; ++round) {
    source->AddPicture(paths[static_cast<size_t>(round % 4)].c_str(), kWidth, kHeight, round % 3);
    const int count = source->GetPictureCount();
    if (count > 6) source->RemovePictures(1, count - 3);
    source->SelectPicture(round % (count > 0 ? count : 1));
    source->RemovePicture(0);
    if (round % 50 == 49) source->ClearPictures();
    if (round % 7 == 0) source->Pause();
    if (round % 7 == 3) source->Start();
  }
  source->AddPicture(paths[0].c_str(), kWidth, kHeight, 0);
  source->Start();
  const int before = frames.load();
  while (frames.load() < before + 5) std::this_thread::yield();
  done = true;
  work.join();
  EXPECT_EQ(0, bad_results.load());
  EXPECT_GE(source->GetPictureCount(), 1);
}

}  // namespace
