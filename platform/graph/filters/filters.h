// The system filters of the graph layer and their registration.
//
//   CLSID_AsyncReader        reads a file for a pull-mode splitter (IFileSourceFilter, IAsyncReader)
//   CLSID_MediaSplitter      FFmpeg demuxer over IAsyncReader: one output pin per audio/video stream
//   CLSID_VideoDecoder       FFmpeg video decoder: to RGB24 (bottom-up), YUY2 or I420
//   CLSID_AudioDecoder       FFmpeg audio decoder: to 16-bit (or 8-bit) PCM, at most 2 channels
//   CLSID_NullRenderer       takes any type and drops it (paced by the clock)
//   CLSID_VideoCapture       a V4L2 camera (made by the device enumerator's monikers of
//                            CLSID_VideoInputDeviceCategory, see capture/v4l2device.h)
//   CLSID_MjpegDec           the video decoder restricted to MJPG input
//   CLSID_DMOWrapperFilter   a media object (IMediaObject, created by class id) as a transform
//   CLSID_AVIDec, CLSID_Colour  uncompressed video converted between RGB24, YUY2 and I420 (the
//                            AVI decompressor also decodes compressed video)
//   CLSID_WMAsfWriter        writes Windows Media files (asfwriter.h)
//   CLSID_DSoundRender       the audio renderer: PulseAudio when a sound server answers, else
//                            paced by the system clock (so playback never fails on a silent
//                            machine); a clock, IBasicAudio
#pragma once

#include <vector>

#include "platform/graph/capture/v4l2device.h"
#include "platform/graph/interfaces.h"

namespace platform {

// Our own system filters' class ids.
inline constexpr CLSID CLSID_MediaSplitter{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x10, 0x01}};
inline constexpr CLSID CLSID_VideoDecoder{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x10, 0x02}};
inline constexpr CLSID CLSID_AudioDecoder{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x10, 0x03}};
inline constexpr CLSID CLSID_VideoCapture{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x10, 0x04}};

// The page the capture filter names through ISpecifyPropertyPages: one labelled slider (check
// box for on/off controls) per user control of the device; values reach the device on Apply.
inline constexpr CLSID CLSID_VideoProcAmpPropertyPage{0x71f96464, 0x78f3, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};

// The capture filter's device controls (in-process only: the page and the filter live in this
// library).
inline constexpr IID IID_ICaptureDeviceControls{0x5a1c2e10, 0x7d3b, 0x4c61, {0x9a, 0x3e, 0x21, 0x6f, 0x4b, 0x8d, 0x20, 0x01}};
class ICaptureDeviceControls : public IUnknown {
 public:
  virtual HRESULT GetControls(std::vector<VideoControl>* controls) = 0;
  virtual HRESULT GetControl(uint32_t id, int32_t* value) = 0;
  // *value (may be null) receives what the device made of it (drivers round to their step).
  virtual HRESULT SetControl(uint32_t id, int32_t value, int32_t* stored) = 0;

 protected:
  ~ICaptureDeviceControls() = default;
};

// Registers every system filter as a built-in class and with the filter mapper.
void RegisterSystemFilters();

}  // namespace platform
