// What the FFmpeg-based filters share: media types for FFmpeg streams and back.
//
// A compressed video stream travels as MEDIATYPE_Video, subtype = the stream's four-character
// code (as the container's RIFF tables give it; H.264 is "H264"), FORMAT_VideoInfo with the
// codec's extra data appended after the header. A compressed audio stream travels as
// MEDIATYPE_Audio, subtype = its wave format tag as a four-character-code GUID,
// FORMAT_WaveFormatEx with the extra data after the structure (cbSize bytes).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <vector>

#include "platform/graph/mediatype.h"

namespace platform {

// False when the stream cannot be described (no known tag).
bool MediaTypeFromStream(const AVStream* stream, CMediaType* mt);
// The codec of a compressed type, AV_CODEC_ID_NONE when unknown or uncompressed.
AVCodecID VideoCodecFromType(const AM_MEDIA_TYPE& mt);
AVCodecID AudioCodecFromType(const AM_MEDIA_TYPE& mt);
// The extra data that follows the format structure.
std::vector<uint8_t> ExtraDataFromType(const AM_MEDIA_TYPE& mt);
// True for the uncompressed video subtypes the graph passes around as they are.
bool IsUncompressedVideo(const GUID& subtype);

inline constexpr AVRational kTime100ns{1, 10000000};

}  // namespace platform
