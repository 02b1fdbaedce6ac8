// What the player asks of the frame sink filter (its video renderer): the filter's identity
// and the control interface through which the newest frame is copied out.
#pragma once

#include <cstdint>

#include "Common/MyBmpData.h"
#include "engine/interfaces/IImageCore.h"
#include "platform/com/unknwn.h"

namespace reelcast {

inline constexpr char kFrameSinkClsid[] = "{DDBC4A39-FE07-41AC-95AF-FDF7931A8493}";
inline constexpr char kFrameSinkModule[] = "Sinkwell.ax";
// {42CFB114-A1C3-44AA-9FD4-175930716C57}
inline constexpr platform::IID IID_ISinkwell{0x42CFB114, 0xA1C3, 0x44AA, {0x9F, 0xD4, 0x17, 0x59, 0x30, 0x71, 0x6C, 0x57}};
// RGB24 and YUY2: what the player's decoders hand the sink.
inline constexpr int kPlayerSinkFormats = 3;

class ISinkwell : public platform::IUnknown {
 public:
  virtual platform::HRESULT SetAcceptedFormats(int bits) = 0;
  virtual platform::HRESULT SetFramePeriod(int64_t period100ns) = 0;
  // S_FALSE while no frame buffer exists.
  virtual platform::HRESULT GetVideoSize(int* width, int* height) = 0;
  virtual platform::HRESULT GetFrame(IImageCore* imageCore, CMyBmpData* dst, int mode) = 0;

 protected:
  ~ISinkwell() = default;
};

}  // namespace reelcast
