// The picture slide-show source: shows a list of still or animated pictures one after the other,
// each for a display interval of virtual time (the clock advances by one frame period per
// delivered frame). Created by IImageCore::CreateSourceImage; owned and released by the caller.
//
// Common slots (ISourceCommon):
//   GetImageData (dst, fitMode): -1 when not running, the list is empty or the current picture
//     cannot be decoded; 0 a frame was written; 1 a frame was written and the show has just moved
//     to a new picture (GetLastPicture then hands out the picture that was left).
//   Init: 1. Release: stops, clears the list, frees the buffers, deletes the object.
//   Start: running. Stop: not running (and paused). Pause: paused, still running: the picture
//     stays but an animation keeps playing. SetFramePeriod (100-ns units): the virtual clock step.
//
// Thread: GetImageData runs on the core's work thread; the list and control operations come from
// the program's thread through the core. The object locks itself (state lock, then list lock).
// Paths are UTF-8. Indexes count from 0 in insertion order.
#pragma once

#include "Common/ISourceCommon.h"

class CMyBmpData;

class ISourceImage : public ISourceCommon {
 public:
  // Slot 7. Appends a picture file shown at width x height with the given fit mode (decoded while
  // it is current, and ahead of its turn). A file that cannot be decoded is appended too and
  // skipped at play time. The first picture added to an empty list becomes current.
  // Returns the new picture count, -1 when the entry cannot be allocated.
  virtual int AddPicture(const char* path, int width, int height, int fitMode) = 0;
  // Slot 8. Removes the pictures first .. last (inclusive). Returns the new count; -1 (nothing
  // removed) when last >= count.
  virtual int RemovePictures(int first, int last) = 0;
  // Slot 9. Removes one picture; new count, -1 when index >= count.
  virtual int RemovePicture(int index) = 0;
  // Slot 10. Removes every picture; the current index becomes -1.
  virtual void ClearPictures() = 0;
  // Slot 11. Number of pictures.
  virtual int GetPictureCount() = 0;
  // Slot 12. Index of the current picture, -1 when the list is empty.
  virtual int GetCurrentPicture() = 0;
  // Slot 13. Makes `index` current (restarting its time) and sets running; 0 when out of range.
  virtual int SelectPicture(int index) = 0;
  // Slot 14. Display interval in ms (5000 at creation).
  virtual int GetInterval() = 0;
  // Slot 15. Sets the display interval in ms; 0 (unchanged) below 3000 ms, else 1.
  virtual int SetInterval(int ms) = 0;
  // Slot 16. Copies the last frame of the picture that was left last into `dst` with the fit
  // mode; copies nothing while there is none yet. Returns 1.
  virtual int GetLastPicture(CMyBmpData* dst, int fitMode) = 0;

 protected:
  ~ISourceImage() = default;
};
