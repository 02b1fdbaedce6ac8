// The picture objects the loaders return: a still picture, an animation decoded completely at
// load (from a stream), and an animation decoded frame by frame on request (from a file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "engine/interfaces/MyImageFile.h"
#include "engine/imagecore/PictureCodec.h"
#include "platform/com/unknwn.h"

namespace pictoria {

// The animation clock shared by the animated pictures: started by the first GetCurrentFrame
// after creation or ResetClock, on the platform's millisecond tick.
class AnimationClock {
 public:
  void Reset() { m_started = false; }
  // Milliseconds since the start, modulo `duration_ms` (which must not be 0).
  uint32_t Elapsed(uint32_t duration_ms);

 private:
  bool m_started = false;
  uint32_t m_start_tick = 0;
};

// End time of each frame: the running sum of the frame durations (delay x 10 ms, 100 ms for a
// delay of 0).
std::vector<uint32_t> FrameEndTimes(const std::vector<uint32_t>& delays_cs);
// Index of the frame shown at `t_ms`: the first whose end time is greater, the last one at or
// after the end.
size_t FrameIndexAt(const std::vector<uint32_t>& end_times, uint32_t t_ms);

}  // namespace pictoria

class CMySingleFrameImageFile final : public CMyImageFile {
 public:
  explicit CMySingleFrameImageFile(std::unique_ptr<CMyBmpData> frame) : m_frame(std::move(frame)) {}
  CMyBmpData* GetFrame(uint32_t) override { return m_frame.get(); }
  CMyBmpData* GetCurrentFrame() override { return m_frame.get(); }
  void ResetClock() override {}
  uint32_t GetDuration() override { return 1; }

 private:
  std::unique_ptr<CMyBmpData> m_frame;
};

// All frames decoded at load time.
class CMyMultiFrameImageFile final : public CMyImageFile {
 public:
  struct Entry {
    uint32_t end_ms;
    std::unique_ptr<CMyBmpData> frame;  // null when its allocation failed
  };
  explicit CMyMultiFrameImageFile(std::vector<Entry> entries);
  CMyBmpData* GetFrame(uint32_t t_ms) override;
  CMyBmpData* GetCurrentFrame() override;
  void ResetClock() override { m_clock.Reset(); }
  uint32_t GetDuration() override { return m_duration_ms; }

 private:
  std::vector<Entry> m_entries;
  std::vector<uint32_t> m_end_times;
  uint32_t m_duration_ms;
  pictoria::AnimationClock m_clock;
};

// Keeps the decoded file open and builds the frame asked for on each call into one cached
// buffer, so a long animation takes the memory of one output frame.
class CMyMultiFrameImageFile2 final : public CMyImageFile {
 public:
  CMyMultiFrameImageFile2(std::unique_ptr<pictoria::PictureSource> picture, int width, int height, int fitMode);
  CMyBmpData* GetFrame(uint32_t t_ms) override;
  CMyBmpData* GetCurrentFrame() override;
  void ResetClock() override { m_clock.Reset(); }
  uint32_t GetDuration() override { return m_duration_ms; }

 private:
  std::unique_ptr<pictoria::PictureSource> m_picture;
  std::vector<uint32_t> m_end_times;  // frame i ends at m_end_times[i]
  int m_width;
  int m_height;
  int m_fit_mode;
  CMyBmpData m_cache;  // the most recently built frame
  uint32_t m_duration_ms;
  pictoria::AnimationClock m_clock;
};

namespace pictoria {

// The loaders behind IImageCore slots 5 and 6.
CMyImageFile* LoadImageFromStream(platform::IStream* stream, int width, int height, int fitMode);
CMyImageFile* LoadImageFromFile(const char* path, int width, int height, int fitMode);
// Decodes the first frame of a picture into `dst`, keeping dst's size (slots 7, 8, 11).
bool DrawPicture(CMyBmpData* dst, std::string bytes, int fitMode);

}  // namespace pictoria
