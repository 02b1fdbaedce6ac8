// Picture files: decoding still and animated pictures from their bytes, and encoding records
// as JPEG or PNG. The format is recognised by the bytes, never by a file name: GIF through
// giflib (every frame, with its delay), PNG through libpng, JPEG through libjpeg-turbo and BMP
// through our own reader (first image, EXIF orientation ignored). Very large still pictures are
// decoded reduced (see OpenStill).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Common/MyBmpData.h"
#include "platform/com/unknwn.h"

namespace pictoria {

// A decoded picture: one or more frames of one size. Not thread-safe.
class PictureSource {
 public:
  // Null when the bytes are not a picture that can be decoded.
  static std::unique_ptr<PictureSource> Open(std::string bytes);
  virtual ~PictureSource() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int FrameCount() const = 0;
  // Display time of each frame in hundredths of a second, as stored (0 = none given).
  virtual std::vector<uint32_t> DelaysCs() const = 0;
  // The full picture as it shows frame `index` (8-bit BGR, Width x Height, top-down). Frames
  // of an animation build on each other, so decoding them in order is cheapest.
  virtual bool DecodeFrame(int index, cv::Mat& bgr) = 0;
};

// The size a still picture's header states, read before anything is decoded: PNG, JPEG and BMP;
// 0 x 0 for other formats and for a header that does not tell.
struct HeaderSize {
  int64_t width = 0;
  int64_t height = 0;
  bool jpeg = false;
};
HeaderSize PeekPictureSize(const std::string& bytes);

// Reads a stream from its current position to its end (at most 1 GiB).
bool ReadStreamBytes(platform::IStream* stream, std::string& out);

// Decoded frames as the image core hands them out: a top-down record whose width is the
// picture's width rounded down to a multiple of 4 (the rightmost columns are dropped); when
// `width` and `height` are both nonzero and differ from the picture's size, the frame is
// scaled with the fit mode to (width rounded down to a multiple of 4) x height instead.
// `target` is reused when it is large enough. False when the frame cannot be built.
bool BuildFrame(const cv::Mat& bgr, int width, int height, int fitMode, CMyBmpData& target);

// Writes `image` (upright, whatever its orientation) as a JPEG or PNG file. The file is
// replaced atomically; false when encoding or writing fails.
bool SaveImage(const CMyBmpData* image, const char* path, bool jpeg);

}  // namespace pictoria
