// The desktop-capture source against a private X server painted with known colours. The source
// connects to $DISPLAY, so each test points DISPLAY at its own server first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/imagecore/PictureCodec.h"
#include "engine/imagecore/SourceDesktop.h"
#include "engine/imagecore/tests/TestImages.h"
#include "platform/gfx/tests/x_test_server.h"

namespace {

using namespace pictoria_test;
using platform::RECT;
using platform_test::XServerOptions;
using platform_test::XTestServer;

const cv::Vec3b kBlack(0, 0, 0);

// The painted screen: four quarters of different colours, and a white band along the top edge
// of each quarter so that a picture turned upside down is seen.
cv::Vec3b Painted(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return kBlack;
  const int qy = y < height / 2 ? 0 : height / 2;
  if (y - qy < 8) return cv::Vec3b(255, 255, 255);
  const bool right = x >= width / 2, bottom = y >= height / 2;
  if (!right && !bottom) return cv::Vec3b(0, 0, 220);   // red
  if (right && !bottom) return cv::Vec3b(0, 220, 0);    // green
  if (!right && bottom) return cv::Vec3b(220, 0, 0);    // blue
  return cv::Vec3b(0, 220, 220);                        // yellow
}

struct SourceDeleter {
  void operator()(ISourceDesktop* source) const { source->Release(); }
};
using Source = std::unique_ptr<ISourceDesktop, SourceDeleter>;

std::string ArtifactPath(const std::string& name) {
  const std::string dir = std::string(PICTORIA_SOURCES_ARTIFACT_DIR) + "/desktop";
  std::filesystem::create_directories(dir);
  return dir + "/" + name + ".png";
}

class DesktopSource : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr) m_saved_display = display;
    m_had_display = display != nullptr;
    std::string why;
    if (!m_server.Start(XServerOptions{}, &why)) GTEST_SKIP() << why;
    setenv("DISPLAY", m_server.Name().c_str(), 1);
    const int w = m_server.Width(), h = m_server.Height();
    for (const auto& [x, y, colour_x, colour_y] :
         {std::array<int, 4>{0, 0, 0, 8}, {w / 2, 0, w / 2, 8}, {0, h / 2, 0, h / 2 + 8}, {w / 2, h / 2, w / 2, h / 2 + 8}}) {
      const cv::Vec3b c = Painted(colour_x, colour_y, w, h);
      ASSERT_TRUE(m_server.Fill(x, y, w / 2, h / 2, c[2], c[1], c[0]));
      ASSERT_TRUE(m_server.Fill(x, y, w / 2, 8, 255, 255, 255));
    }
  }
  void TearDown() override {
    if (m_had_display) {
      setenv("DISPLAY", m_saved_display.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }

  // Number of pixels of a top-down frame of the rectangle's size that differ from the screen.
  int WrongPixels(const CMyBmpData& frame, const RECT& rect) {
    int wrong = 0;
    for (int r = 0; r < frame.AbsHeight(); ++r) {
      for (int c = 0; c < frame.Width(); ++c) {
        if (At(frame, c, r) != Painted(rect.left + c, rect.top + r, m_server.Width(), m_server.Height())) ++wrong;
      }
    }
    return wrong;
  }

  XTestServer m_server;
  std::string m_saved_display;
  bool m_had_display = false;
};

struct RectCase {
  const char* name;
  RECT rect;  // on a 640 x 480 screen
};

const RectCase kRects[] = {
    {"default_rectangle", {0, 0, 320, 240}},
    {"across_the_middle", {250, 200, 390, 280}},
    {"partly_off_right_and_bottom", {560, 400, 720, 520}},
    {"partly_off_left_and_top", {-40, -30, 81, 50}},
    {"wholly_off_screen", {700, 500, 740, 530}},
};

TEST_F(DesktopSource, DeliversTheRectangleUprightClippedWithBlackOffScreen) {
  ASSERT_EQ(640, m_server.Width());
  Source source(new CSourceDesktop());
  ASSERT_EQ(1, source->Init());
  ASSERT_EQ(1, source->Start());
  for (const RectCase& c : kRects) {
    ASSERT_EQ(1, source->SetCaptureRect(&c.rect)) << c.name;
    const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    Bmp frame = Solid(w, -h, cv::Vec3b(1, 2, 3));
    ASSERT_EQ(0, source->GetImageData(frame.get(), 1)) << c.name;
    EXPECT_EQ(0, WrongPixels(*frame, c.rect)) << c.name;
    pictoria::SaveImage(frame.get(), ArtifactPath(c.name).c_str(), false);
  }
}

TEST_F(DesktopSource, ScalesIntoTheCallersFrameWithTheFitMode) {
  // The left half of the screen (320 x 480) into a 640 x 480 frame: letterboxed with black bars
  // left and right, or stretched over the whole frame.
  Source source(new CSourceDesktop());
  const RECT left_half{0, 0, 320, 480};
  ASSERT_EQ(1, source->SetCaptureRect(&left_half));
  ASSERT_EQ(1, source->Start());
  Bmp frame = Solid(640, -480, cv::Vec3b(1, 2, 3));
  ASSERT_EQ(0, source->GetImageData(frame.get(), 0));
  EXPECT_EQ(kBlack, At(*frame, 20, 100));
  EXPECT_EQ(cv::Vec3b(0, 0, 220), At(*frame, 320, 100));
  EXPECT_EQ(cv::Vec3b(220, 0, 0), At(*frame, 320, 400));
  pictoria::SaveImage(frame.get(), ArtifactPath("left_half_letterboxed").c_str(), false);
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(cv::Vec3b(0, 0, 220), At(*frame, 20, 100));
  EXPECT_EQ(cv::Vec3b(220, 0, 0), At(*frame, 620, 400));
}

TEST_F(DesktopSource, StatesDecideWhatIsDelivered) {
  Source source(new CSourceDesktop());
  Bmp frame = Solid(320, -240, cv::Vec3b(1, 2, 3));
  // No rectangle yet: nothing to start, nothing to deliver.
  EXPECT_EQ(0, source->Start());
  EXPECT_EQ(-1, source->GetImageData(frame.get(), 1));
  ASSERT_EQ(1, source->Init());
  EXPECT_EQ(-1, source->GetImageData(frame.get(), 1));  // stopped
  // Paused before the first capture: the buffer is black, never stale memory.
  ASSERT_EQ(1, source->Pause());
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(kBlack, At(*frame, 100, 100));
  ASSERT_EQ(1, source->Start());
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(cv::Vec3b(0, 0, 220), At(*frame, 100, 100));

  // Paused: the screen changes but the previous capture is delivered again.
  ASSERT_EQ(1, source->Pause());
  ASSERT_TRUE(m_server.Fill(0, 0, 320, 240, 10, 20, 30));
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(cv::Vec3b(0, 0, 220), At(*frame, 100, 100));
  ASSERT_EQ(1, source->Start());
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(cv::Vec3b(30, 20, 10), At(*frame, 100, 100));

  ASSERT_EQ(1, source->Stop());
  EXPECT_EQ(-1, source->GetImageData(frame.get(), 1));
  EXPECT_EQ(-1, source->GetImageData(nullptr, 1));
  source->SetFramePeriod(1);  // ignored
}

TEST_F(DesktopSource, EmptyOrMissingRectanglesAreRefusedAndTheOldOneStays) {
  Source source(new CSourceDesktop());
  ASSERT_EQ(1, source->Init());
  const RECT refused[] = {{10, 10, 10, 50}, {10, 10, 50, 10}, {50, 10, 10, 40}, {10, 40, 50, 10}};
  for (const RECT& r : refused) EXPECT_EQ(0, source->SetCaptureRect(&r));
  EXPECT_EQ(0, source->SetCaptureRect(nullptr));
  EXPECT_EQ(0, source->GetCaptureRect(nullptr));
  RECT now{};
  ASSERT_EQ(1, source->GetCaptureRect(&now));
  EXPECT_EQ(320, now.right);
  EXPECT_EQ(240, now.bottom);
  // A rectangle whose buffer cannot exist (over 4 GiB of pixels) is refused too.
  const RECT huge{0, 0, 2000000, 2000000};
  EXPECT_EQ(0, source->SetCaptureRect(&huge));
  ASSERT_EQ(1, source->GetCaptureRect(&now));
  EXPECT_EQ(320, now.right);
  ASSERT_EQ(1, source->Start());
  Bmp frame = Solid(320, -240, cv::Vec3b(1, 2, 3));
  EXPECT_EQ(0, source->GetImageData(frame.get(), 1));
}

TEST_F(DesktopSource, ALostDisplayRefusesFramesWithoutEndingTheProcess) {
  if (!m_server.IsPrivate()) GTEST_SKIP() << "needs a private X server to stop";
  Source source(new CSourceDesktop());
  ASSERT_EQ(1, source->Init());
  ASSERT_EQ(1, source->Start());
  Bmp frame = Solid(320, -240, cv::Vec3b(1, 2, 3));
  ASSERT_EQ(0, source->GetImageData(frame.get(), 1));
  m_server.Stop();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(-1, source->GetImageData(frame.get(), 1)) << i;
}

}  // namespace
