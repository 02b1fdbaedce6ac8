// The desktop-capture source: a rectangle of the screen as a frame source. Created by
// IImageCore::CreateSourceDesktop; owned and released by the caller.
//
// Common slots (ISourceCommon):
//   GetImageData (dst, fitMode): 0 a frame was written; -1 when no rectangle was ever set, the
//     source is stopped or the screen cannot be read. While paused the previous capture is
//     delivered again.
//   Init: sets the capture rectangle (0, 0, 320, 240); 1. Release: stops, frees, deletes.
//   Start: running when the rectangle is not empty, else 0. Stop: stopped. Pause: paused.
//   SetFramePeriod: ignored.
//
// Thread: one lock guards everything; GetImageData runs on the core's work thread.
#pragma once

#include "Common/ISourceCommon.h"
#include "platform/base/types.h"

class ISourceDesktop : public ISourceCommon {
 public:
  // Slot 7. Sets the capture rectangle in screen pixels (not clipped to the screen) and sizes the
  // capture buffer to it. 0 (rectangle unchanged) for null or an empty rectangle (left >= right
  // or top >= bottom), else 1.
  virtual int SetCaptureRect(const platform::RECT* rect) = 0;
  // Slot 8. Writes the capture rectangle; 0 for a null argument, else 1.
  virtual int GetCaptureRect(platform::RECT* rect) = 0;

 protected:
  ~ISourceDesktop() = default;
};
