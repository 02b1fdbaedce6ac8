// What a recording holds, read back with libavformat/libavcodec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recording_check {

struct Stream {
  int number = 0;  // the ASF stream number
  std::string codec;
  bool video = false;
  int64_t declaredBitrate = 0;  // from the file's header
  int64_t payloadBytes = 0;
  int packets = 0;
  double firstSeconds = -1;
  double lastSeconds = -1;
  int width = 0, height = 0;
  int rate = 0, channels = 0;
};

struct Recording {
  bool opened = false;
  std::string error;
  double durationSeconds = 0;
  bool readToEnd = false;  // every packet read without an error other than the end
  std::vector<Stream> streams;
  const Stream* Find(int number) const;
};

Recording Inspect(const std::string& path);

// The first audio stream decoded to mono samples (-1..1) from time 0 (the stream's start).
std::vector<float> DecodeAudio(const std::string& path, int* rate);

struct Picture {
  double seconds = 0;
  double meanLuma = 0;    // 0..255
  double topLuma = 0;     // mean of the top eighth
  double bottomLuma = 0;  // mean of the bottom eighth
};
// Every decoded picture of the first video stream.
std::vector<Picture> DecodeVideo(const std::string& path);

// Times (s) where |sample| first rises above `threshold` after at least `gap` s below it.
std::vector<double> Onsets(const std::vector<float>& samples, int rate, float threshold, double gap);

}  // namespace recording_check
