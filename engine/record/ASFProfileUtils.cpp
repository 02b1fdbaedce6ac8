/*
 * Builds the ASF recording profile from the installed codecs and hands it to the writer filter.
 * MakeProfile adds a WMA audio stream whose format MatchAudioFormat picks. When both dimensions
 * are nonzero, it also adds a WMV2 video stream, using the format GetVideoMediaType finds and then
 * resizing it. ConfigureFilterUsingProfile builds that profile and passes it through the writer's
 * IConfigAsfWriter.
 */
#include "engine/record/ASFProfileUtils.h"

#include "Common/LogWriter.h"
#include "platform/com/combase.h"

using namespace platform;

namespace {

constexpr DWORD kMinAudioBytesPerSecond = 12000;
constexpr DWORD kBufferWindowMs = 3000;
// In 100 ns units this is 66.67 ms per frame, about 15 frames a second.
constexpr REFERENCE_TIME kFrameTime = 666666;
constexpr REFERENCE_TIME kKeyFrameSpacing = 30000000;  // 3 s
constexpr DWORD kVideoQuality = 75;
constexpr int kComplexity = 2;

}  // namespace

// Only the first codec whose first format has this subtype is examined; if none of its formats
// fit, the result is false and later codecs are not tried.
bool CASFProfileUtils::MatchAudioFormat(const std::vector<WMCodecInfo>& codecs, const GUID& subtype,
                                        uint32_t sampleRate, uint16_t channels, uint16_t bits, CMediaType* format) {
  for (const WMCodecInfo& codec : codecs) {
    if (codec.formats.empty() || codec.formats.front().subtype != subtype) continue;
    const CMediaType* best = nullptr;
    for (const CMediaType& f : codec.formats) {
      const WAVEFORMATEX* wf = AudioFormat(f);
      if (!wf || wf->nSamplesPerSec != sampleRate || wf->nChannels != channels || wf->wBitsPerSample != bits) continue;
      if (wf->nAvgBytesPerSec < kMinAudioBytesPerSecond) continue;
      // Keeps the lowest byte rate that is not below the minimum; of 8000, 16000 and 20000 bytes/s
      // it takes 16000.
      if (!best || wf->nAvgBytesPerSec < AudioFormat(*best)->nAvgBytesPerSec) best = &f;
    }
    if (!best) return false;
    if (format) *format = *best;
    return true;
  }
  return false;
}

bool CASFProfileUtils::GetVideoMediaType(const GUID& subtype, CMediaType* format) {
  for (const WMCodecInfo& codec : WMEnumerateCodecs(WMMEDIATYPE_Video)) {
    for (const CMediaType& f : codec.formats) {
      if (f.subtype != subtype) continue;
      if (format) *format = f;
      return true;
    }
  }
  return false;
}

// If the video step fails, the audio stream is already in profile->streams.
HRESULT CASFProfileUtils::MakeProfile(uint32_t sampleRate, uint16_t channels, uint16_t bits, int width, int height,
                                      WMProfile* profile) {
  if (!profile) return E_POINTER;
  profile->version = WMT_VER_9_0;
  profile->streams.clear();

  WMStreamConfig audio;
  audio.majorType = WMMEDIATYPE_Audio;
  if (!MatchAudioFormat(WMEnumerateCodecs(WMMEDIATYPE_Audio), WMMEDIASUBTYPE_WMAudioV8, sampleRate, channels, bits,
                        &audio.mediaType)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CASFProfileUtils::ConfigureFilterUsingProfile MatchAudioFormat Error\n");
    return E_FAIL;
  }
  // Converts bytes per second to bits, so 16000 B/s gives 128000.
  audio.bitrate = AudioFormat(audio.mediaType)->nAvgBytesPerSec * 8;
  audio.streamName = "Audio Stream";
  audio.connectionName = "Audio";
  audio.bufferWindowMs = kBufferWindowMs;
  audio.streamNumber = 1;
  profile->streams.push_back(std::move(audio));

  if (width != 0 && height != 0) {
    WMStreamConfig video;
    video.majorType = WMMEDIATYPE_Video;
    if (!GetVideoMediaType(WMMEDIASUBTYPE_WMV2, &video.mediaType)) {
      LOG_WRITE(LOG_LEVEL_ERROR,
                "CASFProfileUtils::ConfigureFilterUsingProfile GetVideoMediaType(WMMEDIASUBTYPE_WMV3) Error\n");
      return E_FAIL;
    }
    // Three times the pixel count, so 320x240 gives 230400; the product is taken in 64 bits before
    // the cast.
    const DWORD bitrate = static_cast<DWORD>(int64_t{width} * height * 3);
    // The found format's block is written as a VIDEOINFOHEADER, with its source, target and bitmap
    // sizes set to the recording's.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(video.mediaType.Format());
    vih->rcSource = RECT{0, 0, width, height};
    vih->rcTarget = RECT{0, 0, width, height};
    vih->dwBitRate = bitrate;
    vih->AvgTimePerFrame = kFrameTime;
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    video.complexity = kComplexity;
    video.quality = kVideoQuality;
    video.maxKeyFrameSpacing = kKeyFrameSpacing;
    video.streamName = "Video Stream";
    video.connectionName = "Video";
    video.bitrate = bitrate;
    video.bufferWindowMs = kBufferWindowMs;
    video.streamNumber = 2;
    profile->streams.push_back(std::move(video));
  }
  return S_OK;
}

HRESULT CASFProfileUtils::ConfigureFilterUsingProfile(IBaseFilter* writer, uint32_t sampleRate, uint16_t channels,
                                                      uint16_t bits, int width, int height) {
  if (!writer) return E_POINTER;
  WMProfile profile;
  HRESULT hr = MakeProfile(sampleRate, channels, bits, width, height, &profile);
  if (FAILED(hr)) return hr;
  ComPtr<IConfigAsfWriter> config;
  // The profile is built before the writer is queried, so a codec failure returns without touching
  // the writer.
  hr = writer->QueryInterface(IID_IConfigAsfWriter, config.ReceiveVoid());
  if (FAILED(hr)) return hr;
  return config->ConfigureFilterUsingProfile(&profile);
}
