// Sound capture: the DirectSound-capture calls the recorder uses, on a PulseAudio record stream
// from the server's default source (libpulse's choice of server, PULSE_SERVER first), or on a
// backend a test installs.
//
// Semantics kept from the system the recorder was written for:
// - DirectSoundCaptureCreate8 makes the capture object (only the default device: null or
//   GUID_NULL); CreateCaptureBuffer checks the format (PCM, 8 or 16 bits, 1 or 2 channels,
//   block align = channels * bits / 8, bytes per second = rate * block align) and a buffer size
//   that is a whole number of blocks, and opens the device: DSERR_NODRIVER when none answers.
// - The buffer is a ring of dwBufferBytes. Once started, captured bytes are written into it at
//   the capture position; with DSCBSTART_LOOPING the position wraps at the end, without it the
//   buffer stops when it is full; each Start from stopped begins at offset 0. GetCurrentPosition gives the capture and the read position
//   (here both: everything captured is readable at once).
// - IDirectSoundNotify (queried from the buffer): each position's event is set when the capture
//   position reaches or passes its offset (offset 0 when the ring wraps); DSBPN_OFFSETSTOP
//   events are set when the buffer stops. Positions can be set only while not capturing.
// - Lock gives the bytes at an offset as one or two parts (the second when the range wraps);
//   Unlock ends the access. Lock never hands out more than the ring holds.
// - Unlike a device, the ring does not overwrite what its reader has not read yet: unlocking the
//   oldest unread bytes frees their room, and what the sound server delivers meanwhile waits
//   (up to 4 s; beyond that the ring is overwritten as a device would). A reader that falls
//   behind for a moment therefore loses nothing; one block of the ring always stays free.
// Objects are reference counted; the buffer keeps the capture object's device.
//
// Events are platform::Event objects passed by address (the HANDLE of the original calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/sync.h"
#include "platform/base/types.h"
#include "platform/base/waveformat.h"
#include "platform/com/unknwn.h"

namespace platform {

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);

inline constexpr DWORD DSCBSTART_LOOPING = 0x1;
inline constexpr DWORD DSCBSTATUS_CAPTURING = 0x1;
inline constexpr DWORD DSCBSTATUS_LOOPING = 0x2;
inline constexpr DWORD DSCBLOCK_ENTIREBUFFER = 0x1;
inline constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// {00990DF4-0DBB-4872-833E-6D303E80AEB6}
inline constexpr IID IID_IDirectSoundCaptureBuffer8{0x00990df4, 0x0dbb, 0x4872, {0x83, 0x3e, 0x6d, 0x30, 0x3e, 0x80, 0xae, 0xb6}};
// {B0210783-89CD-11D0-AF08-00A0C925CD16}
inline constexpr IID IID_IDirectSoundNotify{0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};

struct DSCBUFFERDESC {
  DWORD dwSize;  // sizeof(DSCBUFFERDESC)
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  const WAVEFORMATEX* lpwfxFormat;
  DWORD dwFXCount;  // effects are not offered: must be 0
  void* lpDSCFXDesc;
};

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;  // a byte offset in the ring, or DSBPN_OFFSETSTOP
  Event* hEventNotify;
};

class IDirectSoundCaptureBuffer8 : public IUnknown {
 public:
  virtual HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Start(DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;

 protected:
  ~IDirectSoundCaptureBuffer8() = default;
};

class IDirectSoundNotify : public IUnknown {
 public:
  virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;

 protected:
  ~IDirectSoundNotify() = default;
};

class IDirectSoundCapture8 : public IUnknown {
 public:
  virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer8** buffer,
                                      IUnknown* outer) = 0;

 protected:
  ~IDirectSoundCapture8() = default;
};

HRESULT DirectSoundCaptureCreate8(const GUID* device, IDirectSoundCapture8** capture, IUnknown* outer);

// ---- Where captured sound comes from ----

class CaptureBackend {
 public:
  // Receives captured bytes (whole blocks) on a thread of the backend.
  using Sink = std::function<void(const uint8_t* data, size_t bytes)>;
  virtual ~CaptureBackend() = default;
  // Opens the device for `format` (not capturing yet); false when there is none.
  virtual bool Open(const WAVEFORMATEX& format, Sink sink) = 0;
  virtual bool Start() = 0;
  // After Stop returns the sink is not called any more (until the next Start).
  virtual void Stop() = 0;
};

using CaptureBackendFactory = std::function<std::unique_ptr<CaptureBackend>()>;
// Replaces the backend of buffers created from now on (process-wide); an empty factory restores
// the sound server's.
void SetCaptureBackendFactory(CaptureBackendFactory factory);
std::unique_ptr<CaptureBackend> CreatePulseCaptureBackend();

// A capture device a test drives by hand: whatever Deliver hands over arrives in the running
// buffer on the caller's thread, so positions and notifications follow deterministically.
class FakeCaptureDevice : public std::enable_shared_from_this<FakeCaptureDevice> {
 public:
  // Installs a fake as the backend of new buffers; uninstalls it when the last reference goes.
  static std::shared_ptr<FakeCaptureDevice> Install();
  ~FakeCaptureDevice();

  // Hands `bytes` to the capturing buffer; false (nothing taken) when none captures.
  bool Deliver(const void* data, size_t bytes);
  bool Capturing();
  int Opens();
  // Makes the next opens fail, as a machine without a capture device.
  void SetAbsent(bool absent);

 private:
  friend class FakeBackend;
  RecursiveLock m_lock;
  CaptureBackend::Sink m_sink;  // of the open backend
  bool m_capturing = false;
  bool m_absent = false;
  int m_opens = 0;
};

}  // namespace platform
