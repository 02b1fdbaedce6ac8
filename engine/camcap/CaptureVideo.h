// CCaptureVideo: the camera source of the camera library (Lenscatch). Lists the video capture
// devices, opens the chosen one in the chosen format, builds a capture graph that ends in the
// frame sink (Sinkwell) and hands the newest frame to the core through GetImageData. The
// contract of each slot is in engine/interfaces/ISourceCamera.h.
//
// Thread: GetImageData runs on the core's work thread, everything else on the program's thread;
// m_cs serialises them. The device observer lives on the thread that called Init.
#pragma once

#include <string>

#include "Common/DyncDllManager.h"
#include "engine/camcap/DeviceObserver.h"
#include "engine/interfaces/ISourceCamera.h"
#include "filters/sinkwell/ISinkwell.h"
#include "platform/base/sync.h"
#include "platform/graph/interfaces.h"

class IImageCore;

class CCaptureVideo final : public ISourceCamera {
 public:
  CCaptureVideo() = default;

  // ISourceCommon / IOutputImageData
  int GetImageData(CMyBmpData* dst, int mode) override;
  int Init() override;
  void Release() override;
  int Start() override;
  int Stop() override;
  int Pause() override;
  void SetFramePeriod(int64_t period) override;

  // ISourceCamera
  int EnumDevices(DeviceList* list, const char* excludeName, const char* keywords, char separator) override;
  int SelectDevice(const char* path) override;
  int GetFormats(FormatList* list) override;
  int SetFormat(int index) override;
  int ShowPropertyPage(int x, int y) override;
  void SetPlugCallback(IUsbCameraPlugCB* callback) override;
  void GetPluggedDevice(CountedString* out) override;
  void GetUnpluggedDevice(CountedString* out) override;

  // The name of the capture format in use ("UNKNOWN" until one is known), for tests.
  std::string CurrentSubtype();

 private:
  ~CCaptureVideo();

  bool LoadFilter();
  bool BuildGraph();
  bool GraphIsBuilt();
  int StopLocked();
  void ReleaseGraphObjects();
  platform::IAMStreamConfig* StreamConfig();

  platform::RecursiveLock m_cs;
  bool m_bInit = false;     // guarded by m_cs
  bool m_bRunning = false;  // guarded by m_cs
  int64_t m_llFramePeriod = 666667;
  std::string m_strSubtype = "UNKNOWN";  // guarded by m_cs

  CDyncDllManager m_CDyncDllManager;
  IImageCore* m_pIImageCore = nullptr;
  platform::ICaptureGraphBuilder2* m_pICaptureGraphBuilder2 = nullptr;
  platform::IGraphBuilder* m_pIGraphBuilder = nullptr;
  platform::IMediaControl* m_pIMediaControl = nullptr;
  sinkwell::ISinkwell* m_pISinkwell = nullptr;
  platform::IBaseFilter* m_pISinkFilter = nullptr;
  platform::IBaseFilter* m_pICapFilter = nullptr;
  platform::IBaseFilter* m_pAviDecompressor = nullptr;
  platform::IBaseFilter* m_pMjpegDecompressor = nullptr;
  CDeviceObserver m_CDeviceObserver;
};
