/*
 * Implements the desktop source as a small state machine under m_cs. SetCaptureRect builds a black
 * capture buffer of the rectangle's size and swaps it in. Start, Stop and Pause only change the
 * state. While running, GetImageData captures the screen rectangle bottom-up into that buffer and
 * then copies it to the destination with the fit mode. While paused it copies the last capture
 * again.
 */
#include "engine/imagecore/SourceDesktop.h"

#include <cstring>
#include <exception>
#include <new>

#include "Common/LogWriter.h"
#include "engine/imagecore/ImageEffects.h"

int CSourceDesktop::GetImageData(CMyBmpData* dst, int fitMode) {
  platform::LockGuard guard(m_cs);
  // Until a rectangle has been set there is no buffer, so no frame is given.
  if (!m_pCapture || m_pCapture->Bits() == nullptr || dst == nullptr) return OUTPUT_IMAGE_NONE;
  if (m_nState == STATE_STOPPED) return OUTPUT_IMAGE_NONE;
  if (m_nState == STATE_RUNNING) {
    if (!m_Screen.Capture(m_rcCapture, m_pCapture->Bits(), m_pCapture->Stride(), platform::RowOrder::BottomUp)) {
      return OUTPUT_IMAGE_NONE;
    }
  }
  // Paused: the previous capture is handed out again.
  try {
    // CopyImage may throw, for example on a failed allocation; the frame is then refused.
    pictoria::CopyImage(dst, m_pCapture.get(), fitMode);
  } catch (const std::exception&) {
    return OUTPUT_IMAGE_NONE;
  }
  return OUTPUT_IMAGE_WRITTEN;
}

int CSourceDesktop::Init() {
  // If the 320 x 240 buffer cannot be allocated, Init still returns 1.
  const platform::RECT initial{0, 0, 320, 240};
  SetCaptureRect(&initial);
  return 1;
}

void CSourceDesktop::Release() {
  {
    platform::LockGuard guard(m_cs);
    m_nState = STATE_STOPPED;
    m_pCapture.reset();
  }
  // State and buffer are cleared under the lock before the object deletes itself, so no call may
  // follow Release.
  delete this;
}

int CSourceDesktop::Start() {
  platform::LockGuard guard(m_cs);
  // Start fails while the rectangle is empty, which stays so until SetCaptureRect succeeds.
  if (m_rcCapture.left >= m_rcCapture.right || m_rcCapture.top >= m_rcCapture.bottom) return 0;
  m_nState = STATE_RUNNING;
  return 1;
}

int CSourceDesktop::Stop() {
  platform::LockGuard guard(m_cs);
  m_nState = STATE_STOPPED;
  return 1;
}

int CSourceDesktop::Pause() {
  platform::LockGuard guard(m_cs);
  m_nState = STATE_PAUSED;
  return 1;
}

// The period is ignored; a frame is captured on each GetImageData call while running.
void CSourceDesktop::SetFramePeriod(int64_t) {}

int CSourceDesktop::SetCaptureRect(const platform::RECT* rect) {
  if (rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  // Widened to 64 bits so right - left cannot overflow int, for example from INT32_MIN to
  // INT32_MAX.
  const int64_t width = int64_t{rect->right} - rect->left;
  const int64_t height = int64_t{rect->bottom} - rect->top;
  // A rectangle whose buffer cannot be had is refused, and the previous one stays in use.
  if (width > INT32_MAX || height > INT32_MAX) return 0;
  // Allocating and clearing happen before the lock is taken, so GetImageData is not held up by
  // them.
  auto buffer = std::unique_ptr<CMyBmpData>(new (std::nothrow) CMyBmpData);
  if (!buffer || buffer->Alloc(static_cast<int>(width), static_cast<int>(height)) == nullptr) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CSourceDesktop::SetCaptureRect(%d, %d, %d, %d): no memory for the capture\n",
              rect->left, rect->top, rect->right, rect->bottom);
    return 0;
  }
  // Black until the first capture, in case the source is paused before it runs.
  std::memset(buffer->Bits(), 0, buffer->ImageSize());
  platform::LockGuard guard(m_cs);
  m_rcCapture = *rect;
  m_pCapture = std::move(buffer);
  return 1;
}

int CSourceDesktop::GetCaptureRect(platform::RECT* rect) {
  if (rect == nullptr) return 0;
  platform::LockGuard guard(m_cs);
  *rect = m_rcCapture;
  return 1;
}
