/*
 * Converts between FFmpeg stream parameters and graph media types in both directions.
 * MediaTypeFromStream builds a VideoInfo or WaveFormatEx type with the codec's extra data placed
 * after the format structure. VideoCodecFromType, AudioCodecFromType and ExtraDataFromType read
 * such types back into a codec id and its extra data. Video tags are found in a fixed order in
 * both directions: the H.264 and MJPEG special cases first, then FFmpeg's RIFF table, then its MOV
 * table. Uncompressed video subtypes and PCM or IEEE float audio map to no codec.
 */
#include "platform/graph/filters/ffcommon.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {

namespace {

// Returns 0 when neither table knows the codec. H.264 and MJPEG are fixed so they always get these
// exact codes, whatever a table would list first for them.
uint32_t VideoTag(const AVCodecParameters* par) {
  if (par->codec_id == AV_CODEC_ID_H264) return MakeFourcc('H', '2', '6', '4');
  if (par->codec_id == AV_CODEC_ID_MJPEG) return MakeFourcc('M', 'J', 'P', 'G');
  // av_codec_get_tag takes a null-terminated array of table pointers, so each lookup wraps its
  // single table this way.
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  unsigned int tag = av_codec_get_tag(tables, par->codec_id);
  if (!tag) {
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    tag = av_codec_get_tag(mov, par->codec_id);
  }
  return tag;
}

}  // namespace

// VideoCodecFromType checks against this list, so these subtypes are rejected before any fourcc
// lookup is tried.
bool IsUncompressedVideo(const GUID& s) {
  return s == MEDIASUBTYPE_RGB24 || s == MEDIASUBTYPE_RGB32 || s == MEDIASUBTYPE_RGB555 ||
         s == MEDIASUBTYPE_RGB565 || s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_YUYV || s == MEDIASUBTYPE_UYVY ||
         s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_NV12;
}

bool MediaTypeFromStream(const AVStream* stream, CMediaType* mt) {
  const AVCodecParameters* par = stream->codecpar;
  // Extra data counts only when its size is positive and its pointer is non-null. Otherwise
  // nothing is appended.
  int extra = par->extradata_size > 0 && par->extradata ? par->extradata_size : 0;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    // Both dimensions must lie in 1..16384. A rejection returns false before mt is touched.
    if (par->width <= 0 || par->height <= 0 || par->width > 16384 || par->height > 16384) return false;
    uint32_t tag = VideoTag(par);
    if (!tag) return false;
    *mt = CMediaType(MEDIATYPE_Video);
    mt->SetSubtype(FourccGuid(tag));
    mt->SetFormatType(FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra));
    if (!vih) return false;
    // Falls back to r_frame_rate when the average rate is unset. The frame time is kUnitsPerSecond
    // × den / num, so 30000/1001 gives kUnitsPerSecond × 1001 / 30000.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) vih->AvgTimePerFrame = av_rescale(kUnitsPerSecond, rate.den, rate.num);
    vih->dwBitRate = static_cast<DWORD>(par->bit_rate);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = par->width;
    vih->bmiHeader.biHeight = par->height;
    vih->bmiHeader.biPlanes = 1;
    // The bit count of 24 and an image size of width × height × 3 are set for every codec. For
    // example, 1920×1080 gives 6220800.
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = tag;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(par->width) * static_cast<DWORD>(par->height) * 3;
    if (extra) std::memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER), par->extradata, extra);
    mt->SetVariableSize();
    mt->SetTemporalCompression(TRUE);
    return true;
  }
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    unsigned int tag = av_codec_get_tag(tables, par->codec_id);
    int channels = par->ch_layout.nb_channels;
    // The tag must fit the 16-bit wFormatTag, channels must lie in 1..64, and the sample rate must
    // be positive.
    if (!tag || tag > 0xFFFF || channels <= 0 || channels > 64 || par->sample_rate <= 0) return false;
    // cbSize is a WORD, so the extra data is capped to keep the whole structure within 0xFFFF
    // bytes. With an 18-byte WAVEFORMATEX, that allows at most 65517 bytes.
    if (extra > 0xFFFF - static_cast<int>(sizeof(WAVEFORMATEX))) return false;
    *mt = CMediaType(MEDIATYPE_Audio);
    mt->SetSubtype(FourccGuid(tag));
    mt->SetFormatType(FORMAT_WaveFormatEx);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX) + extra));
    if (!wfx) return false;
    wfx->wFormatTag = static_cast<WORD>(tag);
    wfx->nChannels = static_cast<WORD>(channels);
    wfx->nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
    wfx->nAvgBytesPerSec = static_cast<DWORD>(par->bit_rate / 8);
    wfx->nBlockAlign = static_cast<WORD>(par->block_align);
    wfx->wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
    wfx->cbSize = static_cast<WORD>(extra);
    // PCM rates are recomputed from the channel count and sample width. For example, 2 channels at
    // 16 bits and 44100 Hz give a block align of 4 and 176400 bytes per second.
    if (tag == WAVE_FORMAT_PCM) {
      wfx->nBlockAlign = static_cast<WORD>(channels * wfx->wBitsPerSample / 8);
      wfx->nAvgBytesPerSec = wfx->nBlockAlign * wfx->nSamplesPerSec;
    }
    if (extra) std::memcpy(reinterpret_cast<BYTE*>(wfx) + sizeof(WAVEFORMATEX), par->extradata, extra);
    mt->SetVariableSize();
    return true;
  }
  return false;
}

AVCodecID VideoCodecFromType(const AM_MEDIA_TYPE& mt) {
  uint32_t fourcc = 0;
  // Only video subtypes that are four-character-code GUIDs and are not in the uncompressed list
  // reach the table lookups.
  if (mt.majortype != MEDIATYPE_Video || IsUncompressedVideo(mt.subtype) || !IsFourccGuid(mt.subtype, &fourcc))
    return AV_CODEC_ID_NONE;
  if (fourcc == MakeFourcc('H', '2', '6', '4')) return AV_CODEC_ID_H264;
  if (fourcc == MakeFourcc('M', 'J', 'P', 'G')) return AV_CODEC_ID_MJPEG;
  const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(riff, fourcc);
  if (id == AV_CODEC_ID_NONE) {
    const AVCodecTag* const mov[] = {avformat_get_mov_video_tags(), nullptr};
    id = av_codec_get_id(mov, fourcc);
  }
  // Raw video counts as uncompressed, so it maps to no codec.
  return id == AV_CODEC_ID_RAWVIDEO ? AV_CODEC_ID_NONE : id;
}

AVCodecID AudioCodecFromType(const AM_MEDIA_TYPE& mt) {
  const WAVEFORMATEX* wfx = AudioFormat(mt);
  if (mt.majortype != MEDIATYPE_Audio || !wfx) return AV_CODEC_ID_NONE;
  // PCM and IEEE float are treated as uncompressed and get no codec.
  if (wfx->wFormatTag == WAVE_FORMAT_PCM || wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return AV_CODEC_ID_NONE;
  const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(riff, wfx->wFormatTag);
}

// VideoInfo and VideoInfo2 yield every byte after their header. WaveFormatEx yields cbSize bytes,
// clamped to what cbFormat holds: cbFormat 20 with cbSize 10 gives 2 bytes. Any other format type
// yields nothing.
std::vector<uint8_t> ExtraDataFromType(const AM_MEDIA_TYPE& mt) {
  size_t header = 0;
  if (mt.formattype == FORMAT_VideoInfo) header = sizeof(VIDEOINFOHEADER);
  else if (mt.formattype == FORMAT_VideoInfo2) header = sizeof(VIDEOINFOHEADER2);
  else if (mt.formattype == FORMAT_WaveFormatEx) {
    const WAVEFORMATEX* wfx = AudioFormat(mt);
    if (!wfx || mt.cbFormat < sizeof(WAVEFORMATEX)) return {};
    size_t n = std::min<size_t>(wfx->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
    return std::vector<uint8_t>(mt.pbFormat + sizeof(WAVEFORMATEX), mt.pbFormat + sizeof(WAVEFORMATEX) + n);
  }
  // A format block no longer than its header has no extra data.
  if (!header || mt.cbFormat <= header) return {};
  return std::vector<uint8_t>(mt.pbFormat + header, mt.pbFormat + mt.cbFormat);
}

}  // namespace platform
