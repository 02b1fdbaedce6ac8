// Media files made at test time with libavformat/libavcodec. Video frames show their own
// number as a row of black and white blocks (bit i of the number in block i), so a renderer
// can tell which frame it got even after lossy coding; audio is a sine tone.
#pragma once

#include <string>

#include "platform/graph/mediatype.h"

namespace graph_test {

struct MovieSpec {
  std::string container = "mp4";      // "mp4", "avi", "asf"
  std::string video_codec = "libx264";  // encoder name; empty: no video
  std::string audio_codec = "aac";      // encoder name; empty: no audio
  int frames = 30;
  int fps = 25;
  int width = 160;
  int height = 96;
  int sample_rate = 44100;
  int channels = 2;
  double tone_hz = 440.0;
  double audio_seconds = 0;  // 0: as long as the video (or 1 s without video)
};

// Writes the file; false (with a message in *error) when an encoder is missing or a call fails.
bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error);

// The frame number shown in a decoded picture (RGB24 bottom-up with stride, or YUY2/I420
// top-down), -1 when the blocks cannot be read.
int ReadFrameNumber(const platform::BYTE* data, platform::LONG size, const platform::AM_MEDIA_TYPE& mt);

}  // namespace graph_test
