// The status codes of the core's Init and Run.
#pragma once

// GetLastErrorText gives their texts.
enum CoreStatus : int {
  CORE_STATUS_OK = 0,
  CORE_STATUS_NO_QMZFILE = 1,
  CORE_STATUS_NO_MIXER = 2,
  CORE_STATUS_MIXER_INIT = 3,
  CORE_STATUS_NO_IMAGECORE = 4,
  CORE_STATUS_IMAGECORE_INIT = 5,
  CORE_STATUS_NO_TEXTPROCESSOR = 6,
  CORE_STATUS_TEXTPROCESSOR_INIT = 7,
  CORE_STATUS_NO_SOURCEIMAGE = 8,
  CORE_STATUS_SOURCEIMAGE_INIT = 9,
  CORE_STATUS_NO_CAMERA = 10,
  CORE_STATUS_CAMERA_INIT = 11,
  CORE_STATUS_NO_PLAYER = 12,
  CORE_STATUS_PLAYER_INIT = 13,
  CORE_STATUS_NO_RECEIVER = 14,
  CORE_STATUS_NO_VCAM = 15,
  CORE_STATUS_NO_WORKTHREAD = 16,
};

// The text of a status code; "" for a code outside the table.
const char* CoreStatusText(int status);
