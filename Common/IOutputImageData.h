// The pull interface of every frame producer (the core, every source, the media player).
// Objects cross library boundaries by address, so the virtual slot order is binding; the
// interfaces have no virtual destructor (that would add slots): objects are deleted by their
// own Release.
#pragma once

#include "Common/MyBmpData.h"

// Results of GetImageData.
enum : int {
  OUTPUT_IMAGE_NONE = -1,        // no frame: not started, no image yet, no source
  OUTPUT_IMAGE_WRITTEN = 0,      // a frame was written
  OUTPUT_IMAGE_NEW_PICTURE = 1,  // a frame was written and the producer moved to a new picture
};

class IOutputImageData {
 public:
  // Slot 0. Copies the producer's current picture into `dst`, scaled to the size `dst` already
  // has, with fit mode `mode` (0 letterbox, 1 stretch, other values centre-crop fill).
  virtual int GetImageData(CMyBmpData* dst, int mode) = 0;

 protected:
  ~IOutputImageData() = default;
};
