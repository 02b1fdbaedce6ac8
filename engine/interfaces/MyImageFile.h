// CMyImageFile: a decoded still or animated picture, indexed by time.
//
// Returned by IImageCore::LoadImageFromStream / LoadImageFromFile and owned by the caller, who
// destroys it with `delete` (the destroying slot). Frames are top-down 24-bit buffers owned by
// the picture; a returned frame stays valid until the next call on the same picture. No lock:
// the owner serialises calls.
#pragma once

#include <cstdint>

class CMyBmpData;

class CMyImageFile {
 public:
  // Slot 0: the frame shown `t_ms` milliseconds after the start of the animation; the last
  // frame at or after the end. Null when the frame could not be decoded.
  virtual CMyBmpData* GetFrame(uint32_t t_ms) = 0;
  // Slot 1: the frame for the time since the first call after creation or ResetClock, looping.
  virtual CMyBmpData* GetCurrentFrame() = 0;
  // Slot 2: the next GetCurrentFrame restarts the animation clock.
  virtual void ResetClock() = 0;
  // Slot 3: total animation time in milliseconds (1 for a still picture).
  virtual uint32_t GetDuration() = 0;
  // Slot 4: destroys the picture and its frames.
  virtual ~CMyImageFile() = default;
};
