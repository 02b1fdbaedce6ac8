// Records through which device lists and device names are handed across library boundaries:
// the camera's device list and hot-plug names (camera capture) and the audio output device list
// (media player) have the same shape.
//
// Ownership: the callee allocates with the array form of operator new (the runtime is shared by
// every library of the process) and the caller frees the record with the Free* helpers below.
// A record passed to a callee must be zero-initialised or hold what an earlier call put there;
// a callee that refills a record frees what it replaces.
//
// Text is zero-terminated UTF-8; `length` counts its bytes without the terminator.
#pragma once

#include <cstdint>

struct CountedString {
  int length;  // bytes of text, without the terminator
  char* text;  // new[]-allocated, zero-terminated; null when empty
};

// One device: its display name (friendly name) and the path that selects it (the device path or
// the name a Select call takes).
struct DeviceEntry {
  CountedString name;
  CountedString path;
};

struct DeviceList {
  int count;
  DeviceEntry* entries;  // new[]-allocated array of `count` entries
};

// Capture format of a camera. The subtype name is one of "YUY2", "YUYV", "RGB24", "I420", "IYUV",
// "MJPG", "UYVY", "YV12", "RGB32", "RGB555", "RGB565", "HDYC" or "UNKNOWN" (ASCII).
struct FormatEntry {
  char subtype[8];  // zero-terminated
  int width;
  int height;  // always positive
  int index;   // capability index to pass to SetFormat
};

struct FormatList {
  int count;
  FormatEntry* entries;  // new[]-allocated array of `count` entries
};

inline void FreeCountedString(CountedString& s) {
  delete[] s.text;
  s.text = nullptr;
  s.length = 0;
}

inline void FreeDeviceList(DeviceList& list) {
  for (int i = 0; i < list.count && list.entries; ++i) {
    FreeCountedString(list.entries[i].name);
    FreeCountedString(list.entries[i].path);
  }
  delete[] list.entries;
  list.entries = nullptr;
  list.count = 0;
}

inline void FreeFormatList(FormatList& list) {
  delete[] list.entries;
  list.entries = nullptr;
  list.count = 0;
}
