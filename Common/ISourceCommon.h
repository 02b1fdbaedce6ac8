// The common part of every frame source (camera, picture slideshow, desktop region, media
// player). Derived source interfaces add their operations after these slots.
#pragma once

#include <cstdint>

#include "Common/IOutputImageData.h"

// Frame periods are counted in 100-nanosecond units, as the media pipeline counts them.
inline constexpr int64_t k100nsPerMs = 10000;
// 15 frames per second.
inline constexpr int64_t kDefaultFramePeriod100ns = 666667;

// Whole milliseconds of a frame period (rounded down).
constexpr int64_t FramePeriodMs(int64_t period100ns) { return period100ns / k100nsPerMs; }

class ISourceCommon : public IOutputImageData {
 public:
  // Slot 1: prepares the source; nonzero on success.
  virtual int Init() = 0;
  // Slot 2: stops and deletes the source; the pointer is invalid afterwards.
  virtual void Release() = 0;
  // Slot 3: starts producing frames.
  virtual int Start() = 0;
  // Slot 4: stops producing frames and releases what Start built.
  virtual int Stop() = 0;
  // Slot 5: stops producing frames but keeps what Start built.
  virtual int Pause() = 0;
  // Slot 6: frame period in 100-nanosecond units.
  virtual void SetFramePeriod(int64_t period100ns) = 0;

 protected:
  ~ISourceCommon() = default;
};
