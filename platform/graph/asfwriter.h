// Writing Windows Media files: the profile records and codec list of the media-format kit, and
// the ASF writer filter (CLSID_WMAsfWriter), on libavformat's "asf" muxer with FFmpeg's encoders.
//
// Codecs offered (what FFmpeg 5.1 can encode of the family):
//   audio  WMMEDIASUBTYPE_WMAudioV8 (wave format tag 0x0161, FFmpeg "wmav2"): 16-bit, 1 or 2
//          channels, 8 000 to 48 000 Hz, constant bit rates from 24 to 320 kbps (formats whose bit
//          rate is below that of the PCM they encode); each format is a WAVEFORMATEX with the
//          codec's bytes per second
//   video  WMMEDIASUBTYPE_WMV2 (FFmpeg "wmv2"): one format, VIDEOINFOHEADER, 320 x 240, that a
//          profile changes to its size and bit rate
//
// The writer: ConfigureFilterUsingProfile (only while stopped) makes one input pin per stream of
// the profile, named "Audio Input 01", "Video Input 01", ... in stream-number order. Audio pins
// take PCM of the stream's rate and channels, 16 bits; video pins take RGB24 of the stream's
// width and height, bottom-up or top-down (the picture is written upright either way). The file
// is created when the filter leaves the stopped state (set its name with IFileSinkFilter first)
// and finished when it stops: the encoders are flushed and the index and the header's sizes
// written, so the file plays and seeks.
// Times: audio samples are placed by the number of samples received (the stream has no gaps);
// video samples at their start time (100 ns units) on the stream's frame grid: a frame whose
// slot was already taken is dropped, frames with negative times are dropped.
// wmv2 wants an even width: an odd picture is padded with its last column.
//
// Disk full: the writer keeps space reserved ahead of what it has written (fallocate, blocks
// kept beyond the end of the file); when that reservation can no longer grow, the writer stops
// taking samples, finishes the file in the reserved space (so it plays up to that point), sends
// EC_ERRORABORT with ERROR_DISK_FULL as an HRESULT and refuses further samples. Any other write
// error does the same with its own code; a file that could not be finished is removed.
// GetWriteError reports the first such error (S_OK when none).
#pragma once

#include <string>
#include <vector>

#include "platform/graph/interfaces.h"
#include "platform/graph/mediatype.h"

namespace platform {

inline constexpr GUID WMMEDIATYPE_Audio = MEDIATYPE_Audio;
inline constexpr GUID WMMEDIATYPE_Video = MEDIATYPE_Video;
inline constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = FourccGuid(WAVE_FORMAT_WMAUDIO2);
inline constexpr GUID WMMEDIASUBTYPE_WMV2 = FourccGuid(MakeFourcc('W', 'M', 'V', '2'));
inline constexpr DWORD WMT_VER_9_0 = 0x00090000;

inline constexpr HRESULT HRESULT_DISK_FULL = static_cast<HRESULT>(0x80070070u);  // ERROR_DISK_FULL

// One stream of a profile (IWMStreamConfig with IWMMediaProps and IWMVideoMediaProps).
struct WMStreamConfig {
  GUID majorType = GUID_NULL;
  CMediaType mediaType;          // the codec format (subtype = codec, format block as listed)
  DWORD bitrate = 0;             // bits per second
  std::string streamName;
  std::string connectionName;
  DWORD bufferWindowMs = 0;
  WORD streamNumber = 0;         // 1..63
  REFERENCE_TIME maxKeyFrameSpacing = 0;  // 100 ns units; 0 = the encoder's choice (video)
  DWORD quality = 0;             // 0..100 (video)
  int complexity = 0;            // encoder complexity property "_COMPLEXITYEX" (video)
};

struct WMProfile {
  DWORD version = WMT_VER_9_0;
  std::vector<WMStreamConfig> streams;
};

struct WMCodecInfo {
  std::string name;
  std::vector<CMediaType> formats;
};

// The codecs of `majorType` this machine can encode, in the order the kit lists them.
std::vector<WMCodecInfo> WMEnumerateCodecs(const GUID& majorType);

// {7C23220E-55BB-11D3-8B16-00C04FB6BD3D}
inline constexpr CLSID CLSID_WMAsfWriter{0x7c23220e, 0x55bb, 0x11d3, {0x8b, 0x16, 0x00, 0xc0, 0x4f, 0xb6, 0xbd, 0x3d}};
// {A2104830-7C70-11CF-8BCE-00AA00A3F1A6}
inline constexpr IID IID_IFileSinkFilter{0xa2104830, 0x7c70, 0x11cf, {0x8b, 0xce, 0x00, 0xaa, 0x00, 0xa3, 0xf1, 0xa6}};
// {00855B90-CE1B-11D0-BD4F-00A0C911CE86}
inline constexpr IID IID_IFileSinkFilter2{0x00855b90, 0xce1b, 0x11d0, {0xbd, 0x4f, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};
// {45086030-F7E4-486A-B504-826BB5792A3B}
inline constexpr IID IID_IConfigAsfWriter{0x45086030, 0xf7e4, 0x486a, {0xb5, 0x04, 0x82, 0x6b, 0xb5, 0x79, 0x2a, 0x3b}};

inline constexpr DWORD AM_FILE_OVERWRITE = 0x1;

class IFileSinkFilter : public IUnknown {
 public:
  // `name` is a UTF-8 path; the type is ignored (the profile decides the streams).
  virtual HRESULT SetFileName(const char* name, const AM_MEDIA_TYPE* mt) = 0;
  // A CoTaskMemAlloc'ed copy of the name (the caller frees it); null when none is set.
  virtual HRESULT GetCurFile(char** name, AM_MEDIA_TYPE* mt) = 0;

 protected:
  ~IFileSinkFilter() = default;
};

class IFileSinkFilter2 : public IFileSinkFilter {
 public:
  virtual HRESULT SetMode(DWORD flags) = 0;
  virtual HRESULT GetMode(DWORD* flags) = 0;

 protected:
  ~IFileSinkFilter2() = default;
};

class IConfigAsfWriter : public IUnknown {
 public:
  // Copies the profile: E_INVALIDARG for a profile the writer cannot write (no stream, a stream
  // number twice or outside 1..63, an unknown codec or format), VFW_E_WRONG_STATE while running.
  virtual HRESULT ConfigureFilterUsingProfile(const WMProfile* profile) = 0;
  // The first write error since the file was opened, S_OK when none.
  virtual HRESULT GetWriteError() = 0;

 protected:
  ~IConfigAsfWriter() = default;
};

HRESULT CreateAsfWriter(IUnknown* outer, REFIID iid, void** ppv);

}  // namespace platform
