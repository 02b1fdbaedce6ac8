// The recording profile: a WMA audio stream (number 1) and, for video recordings, a WMV video
// stream (number 2), handed to the ASF writer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graph/asfwriter.h"

class CASFProfileUtils {
 public:
  // Configures `writer` (the ASF writer filter) for the recording; width = height = 0 leave the
  // video stream out. S_OK on success; failures are logged at Error.
  static platform::HRESULT ConfigureFilterUsingProfile(platform::IBaseFilter* writer, uint32_t sampleRate,
                                                       uint16_t channels, uint16_t bits, int width, int height);
  // Builds the profile itself (what ConfigureFilterUsingProfile hands over).
  static platform::HRESULT MakeProfile(uint32_t sampleRate, uint16_t channels, uint16_t bits, int width, int height,
                                       platform::WMProfile* profile);
  // Among the formats of the first codec whose first format is of `subtype`: the one with exactly
  // this rate, channels and bits whose bytes per second are at least 12 000 and closest to it.
  static bool MatchAudioFormat(const std::vector<platform::WMCodecInfo>& codecs, const platform::GUID& subtype,
                               uint32_t sampleRate, uint16_t channels, uint16_t bits, platform::CMediaType* format);
  // The first format of the installed video codecs with this subtype.
  static bool GetVideoMediaType(const platform::GUID& subtype, platform::CMediaType* format);
};
