// Wave-out playback: the waveOut* calls the suite's sound player uses, on a PulseAudio playback
// stream to the server's default sink (the server is libpulse's own choice, PULSE_SERVER first).
//
// Semantics kept from the system the suite was written for:
// - waveOutOpen checks the format and opens the device; WAVE_MAPPER (or device 0) is the only
//   device. Formats: PCM with 8, 16, 24 or 32 bits, IEEE float with 32 bits, and both in
//   WAVE_FORMAT_EXTENSIBLE (read only when cbSize says the extension is there); nBlockAlign must be
//   channels * bits / 8. No sound server: MMSYSERR_NODRIVER (within two seconds).
// - Buffers must be prepared before waveOutWrite and are played in the order written; a trailing
//   partial frame of a buffer is not played. When a buffer has been played (or dropped by
//   waveOutReset) WHDR_DONE is set and the callback gets WOM_DONE with the header as parameter 1.
// - waveOutReset drops everything queued or buffered at once. waveOutPause/waveOutRestart stop
//   and resume the stream.
// - waveOutClose fails with WAVERR_STILLPLAYING while buffers are queued; it sends WOM_CLOSE.
// - The callback (CALLBACK_FUNCTION) runs on the device's own thread or, for waveOutReset, on the
//   caller's thread, with the device's lock held: it must not call waveOut functions.
// Handles are numbers from a table: a closed or made-up handle gives MMSYSERR_INVALHANDLE.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/base/waveformat.h"

namespace platform {

using MMRESULT = uint32_t;
using DWORD_PTR = uintptr_t;
struct WaveOutHandle;
using HWAVEOUT = WaveOutHandle*;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);
inline constexpr DWORD CALLBACK_NULL = 0x00000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x30000;

inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;

inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;
  uint8_t SubFormat[16];  // a GUID; its first two bytes are the plain format tag
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr DWORD WHDR_DONE = 0x01;
inline constexpr DWORD WHDR_PREPARED = 0x02;
inline constexpr DWORD WHDR_INQUEUE = 0x10;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// (device, message, instance, parameter 1, parameter 2)
using WaveOutProc = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);

}  // namespace platform
