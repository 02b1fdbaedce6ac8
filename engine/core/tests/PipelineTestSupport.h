// The frame pipeline's tests run the real image core, QMZ library and mixer (the camera and the
// player stay test-only). The tick is driven by hand where the order of frames is the point; the
// fixture reads frames back from the engine (output copy) and from a second process (vcamview).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tests/CoreTestSupport.h"
#include "testing/TestPictures.h"

namespace core_test {

using testing_support::Bgr;
using testing_support::PixelFn;

// A top-down 24-bit picture held by the test.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;  // rows of width * 3 bytes
  Bgr At(int x, int y) const;
  bool Empty() const { return bgr.empty(); }
};

Picture MakePicture(int width, int height, const PixelFn& pixel);
// Decodes a PNG written by vcamview.
Picture ReadPng(const std::string& path);
// Largest difference of any channel between two pictures of one size (256 when sizes differ).
int MaxDifference(const Picture& a, const Picture& b);

class PipelineTest : public CoreTest {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override;
  void TearDown() override;

  // One work tick, as the work thread runs it.
  void Tick();
  // The engine's output copy.
  Picture Output();

  // Picture files in the test's folder.
  std::string WritePicture(const std::string& name, const PixelFn& pixel, int width = kWidth, int height = kHeight);
  std::string WriteEfc(const std::string& name, const PixelFn& pixel, const char* attribute, int width = kWidth,
                       int height = kHeight);

  // The frames the test-only camera delivers (output size) and the result of its next pull.
  void SetCameraFrame(const Picture& picture);
  void SetCameraNextResult(int result);
};

}  // namespace core_test
