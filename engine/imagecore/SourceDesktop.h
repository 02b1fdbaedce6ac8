// CSourceDesktop: the desktop-capture source behind ISourceDesktop.
//
// Every running frame copies the capture rectangle of the screen into a bottom-up buffer of the
// rectangle's size (the parts of the rectangle off the screen are black) and hands it out with
// the fit mode. The source keeps its own connection to the display; when the display cannot be
// read the frame is refused (-1) and the next one tries again.
//
// Thread: m_cs guards everything; GetImageData runs on the core's work thread, the rest on the
// program's thread.
#pragma once

#include <memory>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "platform/base/sync.h"
#include "platform/gfx/screen.h"

class CSourceDesktop final : public ISourceDesktop {
 public:
  enum State : int { STATE_RUNNING = 0, STATE_STOPPED = 1, STATE_PAUSED = 2 };

  CSourceDesktop() = default;

  int GetImageData(CMyBmpData* dst, int fitMode) override;
  int Init() override;
  void Release() override;
  int Start() override;
  int Stop() override;
  int Pause() override;
  void SetFramePeriod(int64_t period100ns) override;

  int SetCaptureRect(const platform::RECT* rect) override;
  int GetCaptureRect(platform::RECT* rect) override;

 private:
  ~CSourceDesktop() = default;

  platform::RecursiveLock m_cs;
  int m_nState = STATE_STOPPED;                 // guarded by m_cs
  std::unique_ptr<CMyBmpData> m_pCapture;       // guarded by m_cs; bottom-up, null until a rectangle is set
  platform::RECT m_rcCapture{0, 0, 0, 0};       // guarded by m_cs
  platform::ScreenCapture m_Screen;             // guarded by m_cs
};
