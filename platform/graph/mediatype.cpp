/*
 * Helpers and the CMediaType class for building, copying, freeing and comparing media type
 * records. Format blocks are allocated with CoTaskMemAlloc, and a record owns its block and holds
 * a reference on pUnk. CopyMediaType is the single deep-copy path: CreateMediaType, and every
 * CMediaType copy constructor and assignment, go through it, and FreeMediaType undoes it. Once a
 * record exists, the video and audio helpers read its format block, and the Make* builders fill
 * one in through AllocFormatBuffer.
 */
#include "platform/graph/mediatype.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/combase.h"

namespace platform {

// Rebuilds the four-character-code GUID from Data1 and compares the whole GUID, so the other
// fields must match the fourcc pattern exactly.
bool IsFourccGuid(const GUID& g, uint32_t* fourcc) {
  GUID base = FourccGuid(g.Data1);
  if (base != g) return false;
  if (fourcc) *fourcc = g.Data1;
  return true;
}

// Fields are zeroed after freeing, so a second call or a later CopyMediaType into this record
// frees nothing twice.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // The struct copy above brought over src's block pointer and pUnk; here the block is replaced by
  // a private allocation so the two records never share it.
  if (src->cbFormat != 0 && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      // pUnk is cleared because the AddRef below is skipped on this path, so dst must not look as
      // if it holds a reference.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
  }
  // Balances the reference that FreeMediaType will release for this copy.
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  // On a failed copy the raw allocation is freed here, because DeleteMediaType would try to
  // release a record that was never filled.
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

// ---- CMediaType ----

void CMediaType::InitMediaType() {
  // Defaults: no types, fixed-size samples of 1 byte, no format block. Constructors run this first
  // so that a failed CopyMediaType still leaves defined fields.
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  formattype = GUID_NULL;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}

CMediaType::CMediaType() { InitMediaType(); }
CMediaType::CMediaType(const GUID& major) {
  InitMediaType();
  majortype = major;
}
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) {
  InitMediaType();
  CopyMediaType(this, &mt);
}
CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE() {
  InitMediaType();
  CopyMediaType(this, &mt);
}
CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  // Self-assignment must return early: FreeMediaType would otherwise free the very block it is
  // about to copy.
  if (&mt == this) return *this;
  FreeMediaType(*this);
  CopyMediaType(this, &mt);
  return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& mt) { return *this = static_cast<const AM_MEDIA_TYPE&>(mt); }
CMediaType::~CMediaType() { FreeMediaType(*this); }

bool CMediaType::operator==(const CMediaType& o) const {
  return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype && cbFormat == o.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size) {
  // A size of 0 only marks samples as variable-size; the previous lSampleSize is left as it was.
  if (size == 0) {
    bFixedSizeSamples = FALSE;
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  BYTE* p = AllocFormatBuffer(length);
  if (length && !p) return false;
  if (length) std::memcpy(p, format, length);
  return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  // A block of the same length is reused and zeroed instead of reallocated; for example, asking
  // for 88 bytes when 88 are held returns the same pointer.
  if (cbFormat == length && pbFormat) {
    std::memset(pbFormat, 0, length);
    return pbFormat;
  }
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!pbFormat) return nullptr;
  std::memset(pbFormat, 0, length);
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// A GUID_NULL formattype in this record skips the format check. Otherwise the format GUID, the
// length and the bytes must all be equal.
bool CMediaType::MatchesPartial(const CMediaType* other) const {
  if (majortype != GUID_NULL && other->majortype != majortype) return false;
  if (subtype != GUID_NULL && other->subtype != subtype) return false;
  if (formattype != GUID_NULL) {
    if (other->formattype != formattype) return false;
    if (cbFormat != other->cbFormat) return false;
    if (cbFormat && std::memcmp(pbFormat, other->pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

// ---- Helpers ----

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt) {
  if (!mt.pbFormat) return nullptr;
  // The length checks ensure the whole header struct (88 or 112 bytes) lies inside the block
  // before it is cast.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return nullptr;
}

const WAVEFORMATEX* AudioFormat(const AM_MEDIA_TYPE& mt) {
  // Requires the WaveFormatEx tag, a block, and at least 16 bytes of it.
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < 16) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

DWORD GetBitmapSize(const BITMAPINFOHEADER& bih) {
  // Negative sizes (top-down pictures) are taken as positive.
  int64_t w = bih.biWidth < 0 ? -static_cast<int64_t>(bih.biWidth) : bih.biWidth;
  int64_t h = bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight;
  switch (bih.biCompression) {
    case MakeFourcc('I', '4', '2', '0'):
    case MakeFourcc('I', 'Y', 'U', 'V'):
    case MakeFourcc('Y', 'V', '1', '2'):
    case MakeFourcc('N', 'V', '1', '2'):
      // Planar 4:2:0: a full luma plane plus two chroma planes of half width and half height,
      // rounded up. For 640x480 that is 307200 + 2*320*240 = 460800 bytes; for 5x3 it is 15 +
      // 2*3*2 = 27 bytes.
      return static_cast<DWORD>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
    default:
      break;
  }
  // A bit count of 0 is taken as 24. For 640x480 at 24 bits a row is 1920 bytes, so the image is
  // 921600 bytes.
  WORD bits = bih.biBitCount ? bih.biBitCount : 24;
  return static_cast<DWORD>(DibWidthBytes(static_cast<LONG>(w), bits) * h);
}

CMediaType MakeVideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bit_count, DWORD compression,
                             REFERENCE_TIME avg_time_per_frame) {
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(subtype);
  mt.SetFormatType(FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  // When the allocation fails, the type is returned with its GUIDs set but no format block.
  if (!vih) return mt;
  vih->AvgTimePerFrame = avg_time_per_frame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = bit_count;
  vih->bmiHeader.biCompression = compression;
  vih->bmiHeader.biSizeImage = GetBitmapSize(vih->bmiHeader);
  // Bits per second equal image bytes times 8 times units per second, divided by the frame time.
  // For example, 921600 bytes at 400000 units per frame (25 fps) gives 184320000.
  if (avg_time_per_frame > 0)
    vih->dwBitRate = static_cast<DWORD>(static_cast<int64_t>(vih->bmiHeader.biSizeImage) * 8 * kUnitsPerSecond /
                                        avg_time_per_frame);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  mt.SetTemporalCompression(FALSE);
  return mt;
}

CMediaType MakePcmType(DWORD rate, WORD channels, WORD bits) {
  CMediaType mt(MEDIATYPE_Audio);
  // A bit count of 32 selects IEEE float and any other selects integer PCM.
  mt.SetSubtype(bits == 32 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM);
  mt.SetFormatType(FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfx) return mt;
  wfx->wFormatTag = bits == 32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  wfx->wBitsPerSample = bits;
  // For example, 2 channels of 16 bits give 4-byte blocks, and at 48000 Hz that is 192000 bytes
  // per second. The sample size is one block.
  wfx->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
  wfx->cbSize = 0;
  mt.SetSampleSize(wfx->nBlockAlign);
  return mt;
}

std::string SubtypeName(const GUID& s) {
  struct Named {
    const GUID* guid;
    const char* name;
  };
  static const Named kNames[] = {
      {&MEDIASUBTYPE_RGB24, "RGB24"}, {&MEDIASUBTYPE_RGB32, "RGB32"}, {&MEDIASUBTYPE_RGB555, "RGB555"},
      {&MEDIASUBTYPE_RGB565, "RGB565"}, {&MEDIASUBTYPE_RGB8, "RGB8"}, {&MEDIASUBTYPE_PCM, "PCM"},
      {&MEDIASUBTYPE_IEEE_FLOAT, "IEEE_FLOAT"},
  };
  for (const Named& n : kNames)
    if (*n.guid == s) return n.name;
  uint32_t fourcc = 0;
  // Only codes above 0xFFFF are printed as four characters, low byte first, so
  // MakeFourcc('Y','U','Y','2') prints "YUY2". Small wave-format tags not found in the table fall
  // through to the GUID text.
  if (IsFourccGuid(s, &fourcc) && fourcc > 0xFFFF) {
    std::string name;
    for (int i = 0; i < 4; ++i) name.push_back(static_cast<char>((fourcc >> (8 * i)) & 0xFF));
    return name;
  }
  return GuidToString(s);
}

}  // namespace platform
