// The camera source: lists the video capture devices, opens one in a chosen format and hands out
// its newest frame. Created by the camera library's CreateInstance; owned by the core engine.
//
// Common slots (ISourceCommon):
//   GetImageData (dst, mode): while running, copies the newest captured frame into dst with the
//     fit mode and returns 0; -1 otherwise.
//   Init: prepares the capture graph and the device observer; 1 at once when already done.
//   Release: stops the graph, releases everything and deletes the object.
//   Start: builds the graph for the selected device and format and runs it (1 at once when it
//     already runs). Stop: stops and empties the graph (1 on success; 0 before Init).
//   Pause: stops the graph but keeps it and the running flag, so the last frame stays available.
//   SetFramePeriod: stored only.
//
// Thread: GetImageData runs on the core's work thread, the rest on the program's thread; the
// object's lock serialises them (not the property page, the format listing or the hot-plug names).
// The device observer and the property page live on the thread that called Init /
// ShowPropertyPage and need its message loop; the plug callback runs on that thread.
#pragma once

#include "Common/ISourceCommon.h"
#include "engine/interfaces/DeviceList.h"

// Told by the camera library when a capture device is plugged in or removed (implemented by the
// core engine, which posts messages 4026 / 4027). Called on the thread that called the camera's
// Init; must not block.
class IUsbCameraPlugCB {
 public:
  // Slot 0. A capture device was plugged in; its path is available from GetPluggedDevice.
  virtual void OnCameraPlugged() = 0;
  // Slot 1. A capture device was removed; its path is available from GetUnpluggedDevice.
  virtual void OnCameraUnplugged() = 0;

 protected:
  ~IUsbCameraPlugCB() = default;
};

class ISourceCamera : public ISourceCommon {
 public:
  // Slot 7. Lists the video capture devices in enumeration order into `list` (name = friendly
  // name, path = the name SelectDevice takes). Leaves out the device whose friendly name equals
  // `excludeName` exactly, and every device whose lower-cased friendly name contains one of the
  // keywords of `keywords` (split at `separator`, compared in lower case; empty items ignored).
  // Both filters may be null. 0 without touching `list` when there is no device (or the list
  // cannot be allocated), else 1.
  virtual int EnumDevices(DeviceList* list, const char* excludeName, const char* keywords, char separator) = 0;
  // Slot 8. Stops the camera and selects the device with this path (exact match); the format
  // becomes "UNKNOWN" until GetFormats or SetFormat. 0 for null or an unknown path.
  virtual int SelectDevice(const char* path) = 0;
  // Slot 9. Lists the selected device's capture formats (only video-info ones, each with its
  // capability index) into `list`; the first becomes the current format. An empty list is a
  // success. 0 when the device's formats cannot be read.
  virtual int GetFormats(FormatList* list) = 0;
  // Slot 10. Applies capability `index` (from GetFormats), restarting the camera when it was
  // running. 0 for an index out of range or when the device refuses it.
  virtual int SetFormat(int index) = 0;
  // Slot 11. Shows the device's own settings pages at (x, y) and returns when the user closes
  // them; 0 when there is no device or it has no pages.
  virtual int ShowPropertyPage(int x, int y) = 0;
  // Slot 12. Sets (or with null clears) the hot-plug callback; it is not owned.
  virtual void SetPlugCallback(IUsbCameraPlugCB* callback) = 0;
  // Slot 13. Copies the path of the last plugged device into `out` (new[]-allocated; the caller
  // frees it with FreeCountedString). An empty string when none was plugged yet.
  virtual void GetPluggedDevice(CountedString* out) = 0;
  // Slot 14. The same for the last removed device.
  virtual void GetUnpluggedDevice(CountedString* out) = 0;

 protected:
  ~ISourceCamera() = default;
};
