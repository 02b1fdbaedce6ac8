// The frame sink filter's identity and control interface (module "Sinkwell.ax", build/bin/
// Sinkwell.so), for the camera library and the player.
//
// The filter renders uncompressed video (RGB24, YUY2/YUYV, UYVY, I420/IYUV, YV12), converts each
// sample to 24-bit BGR and keeps only the newest picture; its owner pulls that picture, scaled
// into its own buffer, whenever it wants it.
//
// Thread: samples arrive on the upstream streaming thread; GetFrame and GetVideoSize may be
// called from any thread. Both sides hold the filter's frame lock only while copying.
#pragma once

#include <cstdint>

#include "platform/com/unknwn.h"

class CMyBmpData;
class IImageCore;

namespace sinkwell {

// {DDBC4A39-FE07-41AC-95AF-FDF7931A8493}
inline constexpr platform::CLSID CLSID_Sinkwell{0xDDBC4A39, 0xFE07, 0x41AC, {0x95, 0xAF, 0xFD, 0xF7, 0x93, 0x1A, 0x84, 0x93}};
// {42CFB114-A1C3-44AA-9FD4-175930716C57}
inline constexpr platform::IID IID_ISinkwell{0x42CFB114, 0xA1C3, 0x44AA, {0x9F, 0xD4, 0x17, 0x59, 0x30, 0x71, 0x6C, 0x57}};

inline constexpr char kSinkwellName[] = "Sinkwell";
inline constexpr char kSinkwellPinName[] = "Input";
inline constexpr char kSinkwellModuleName[] = "Sinkwell.ax";

// Bits of the accepted-formats set.
inline constexpr int kAcceptRgb24 = 1;
inline constexpr int kAcceptYuy2 = 2;  // YUY2 or YUYV
inline constexpr int kAcceptUyvy = 4;
inline constexpr int kAcceptI420 = 8;  // I420 or IYUV
inline constexpr int kAcceptYv12 = 16;
inline constexpr int kAcceptPlayer = kAcceptRgb24 | kAcceptYuy2;  // 3, the filter's default
inline constexpr int kAcceptAll = 31;                            // the camera's setting

class ISinkwell : public platform::IUnknown {
 public:
  // Slot 3. The subtypes the input pin accepts from now on (bits above); S_OK.
  virtual platform::HRESULT SetAcceptedFormats(int bits) = 0;
  // Slot 4. Stored only (100-ns units); S_OK.
  virtual platform::HRESULT SetFramePeriod(int64_t period) = 0;
  // Slot 5. The picture's width and signed height (negative: rows top-down), S_OK; S_FALSE
  // while no media type has been set (nothing written then).
  virtual platform::HRESULT GetVideoSize(int* width, int* height) = 0;
  // Slot 6. Copies the newest picture into `dst` with the image core's CopyImage (scaled to the
  // size dst has, `mode` = fit mode): S_OK. S_FALSE, dst untouched, while no sample has been
  // converted since the media type was set (the picture would be empty or of another stream);
  // E_POINTER for a null image core or dst. The picture stays after the graph stops.
  virtual platform::HRESULT GetFrame(IImageCore* imageCore, CMyBmpData* dst, int mode) = 0;

 protected:
  ~ISinkwell() = default;
};

}  // namespace sinkwell
