// Media types of the filter graph: the GUIDs that name major types, subtypes and format blocks
// (their real values, so text written with StringFromGUID2 matches rule files and registrations),
// the media type record and the format blocks with the field widths of the original platform.
//
// Ownership: a media type's format block (pbFormat) and pUnk are owned by the record. Format
// blocks are allocated with CoTaskMemAlloc, so a record filled by one module can be freed by
// another: FreeMediaType frees the block (and releases pUnk), DeleteMediaType frees the block
// and the record itself (records handed out by enumerators and GetStreamCaps are
// CoTaskMemAlloc'ed, as CreateMediaType makes them).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"
#include "platform/base/waveformat.h"
#include "platform/com/unknwn.h"

namespace platform {

using REFERENCE_TIME = int64_t;  // 100-ns units
using LONGLONG = int64_t;

inline constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// ---- GUIDs ----

// A subtype made from a four-character code: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccGuid(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
// True when `g` is a four-character-code subtype; *fourcc gets the code.
bool IsFourccGuid(const GUID& g, uint32_t* fourcc);

inline constexpr GUID MEDIATYPE_Video = FourccGuid(MakeFourcc('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourccGuid(MakeFourcc('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Interleaved = FourccGuid(MakeFourcc('i', 'a', 'v', 's'));
inline constexpr GUID MEDIATYPE_Stream{0xe436eb83, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
inline constexpr GUID MEDIASUBTYPE_RGB8{0xe436eb7a, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB565{0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555{0xe436eb7c, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24{0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32{0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_Avi{0xe436eb88, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_Asf{0x3db80f90, 0x9412, 0x11d1, {0xad, 0xed, 0x00, 0x00, 0xf8, 0x75, 0x4b, 0x99}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourccGuid(MakeFourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_YUYV = FourccGuid(MakeFourcc('Y', 'U', 'Y', 'V'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourccGuid(MakeFourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourccGuid(MakeFourcc('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_IYUV = FourccGuid(MakeFourcc('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_YV12 = FourccGuid(MakeFourcc('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourccGuid(MakeFourcc('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_MJPG = FourccGuid(MakeFourcc('M', 'J', 'P', 'G'));
inline constexpr GUID MEDIASUBTYPE_HDYC = FourccGuid(MakeFourcc('H', 'D', 'Y', 'C'));
inline constexpr GUID MEDIASUBTYPE_H264 = FourccGuid(MakeFourcc('H', '2', '6', '4'));
inline constexpr GUID MEDIASUBTYPE_PCM = FourccGuid(0x00000001);  // WAVE_FORMAT_PCM
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourccGuid(0x00000003);

inline constexpr GUID FORMAT_None{0x0f6417d6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo{0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID FORMAT_VideoInfo2{0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
inline constexpr GUID FORMAT_WaveFormatEx{0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// ---- Format blocks (field widths and order of the original platform) ----

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;  // BI_RGB or a four-character code
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

#pragma pack(pop)

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);

// ---- The media type record ----

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// Frees the format block and releases pUnk; the record is left empty (cbFormat 0).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree of the record. Null is allowed.
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into `dst` (which must not own anything); E_OUTOFMEMORY leaves dst empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A CoTaskMemAlloc'ed deep copy (free with DeleteMediaType); null on failure.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

// A media type record that owns its contents (copying copies the format block).
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID& major);
  CMediaType(const AM_MEDIA_TYPE& mt);  // NOLINT: copies, as the original kit does
  CMediaType(const CMediaType& mt);
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  CMediaType& operator=(const CMediaType& mt);
  ~CMediaType();

  bool operator==(const CMediaType& o) const;
  bool operator!=(const CMediaType& o) const { return !(*this == o); }

  void SetType(const GUID& g) { majortype = g; }
  void SetSubtype(const GUID& g) { subtype = g; }
  void SetFormatType(const GUID& g) { formattype = g; }
  void SetSampleSize(ULONG size);  // 0 means variable-size samples
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }
  // Replaces the format block with a copy of `length` bytes (false when out of memory).
  bool SetFormat(const BYTE* format, ULONG length);
  // Replaces the format block with `length` zero bytes and returns it (null when out of memory).
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  const GUID* Type() const { return &majortype; }
  const GUID* Subtype() const { return &subtype; }
  const GUID* FormatType() const { return &formattype; }
  // True when the major type is not GUID_NULL (the record has been filled).
  bool IsValid() const { return majortype != GUID_NULL; }
  // Wildcards: a GUID_NULL major type or subtype in `this` matches anything in `other`.
  bool MatchesPartial(const CMediaType* other) const;
  void ResetFormatBuffer();
  void InitMediaType();
};

// The video header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type, or null.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt);
// The audio format of a FORMAT_WaveFormatEx type with a big enough block, or null.
const WAVEFORMATEX* AudioFormat(const AM_MEDIA_TYPE& mt);
// Bytes per row of an uncompressed picture (rows padded to 4 bytes).
inline LONG DibWidthBytes(LONG width, WORD bit_count) {
  return static_cast<LONG>(((static_cast<int64_t>(width) * bit_count + 31) / 32) * 4);
}
// Byte size of an uncompressed picture described by `bih` (planar YUV sizes included).
DWORD GetBitmapSize(const BITMAPINFOHEADER& bih);
// A video type: major video, `subtype`, FORMAT_VideoInfo with width, height (as stored in the
// header), bit count and fourcc/compression, fixed-size samples of the image size.
CMediaType MakeVideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bit_count, DWORD compression,
                             REFERENCE_TIME avg_time_per_frame);
// An audio type: major audio, PCM (or IEEE float for 32-bit float), FORMAT_WaveFormatEx.
CMediaType MakePcmType(DWORD rate, WORD channels, WORD bits);

// Short readable name of a subtype ("YUY2", "RGB24", ...) or its GUID text.
std::string SubtypeName(const GUID& subtype);

}  // namespace platform
