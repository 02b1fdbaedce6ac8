// The system filters built on FFmpeg (splitter, decoders, colour converter, ASF writer) live in a
// module of their own, libsuite-graph-ffmpeg.so, which the graph layer loads the first time one
// of them is made. A process that builds no graph with them (a slide show, a camera preview
// before anything plays) does not load FFmpeg and the hundred-odd libraries it links.
#pragma once

#include <vector>

#include "platform/com/combase.h"
#include "platform/graph/asfwriter.h"

namespace platform {

// What the module hands the graph layer; the pointers stay valid for the process's lifetime.
struct FfmpegFilterEntries {
  BuiltinCreateFn media_splitter;
  BuiltinCreateFn video_decoder;
  BuiltinCreateFn audio_decoder;
  BuiltinCreateFn mjpeg_decompressor;
  BuiltinCreateFn avi_decompressor;
  BuiltinCreateFn colour_converter;
  BuiltinCreateFn asf_writer;
  std::vector<WMCodecInfo> (*enumerate_codecs)(const GUID& major_type);
};

// The filters' factories (and CreateAsfWriter, WMEnumerateCodecs in asfwriter.h): in the module
// the filters themselves, in the graph layer forwarders that load the module.
HRESULT CreateMediaSplitter(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateVideoDecoder(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateAudioDecoder(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateMjpegDecompressor(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateAviDecompressor(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateColourConverter(IUnknown* outer, REFIID iid, void** ppv);

inline constexpr const char* kFfmpegFiltersModule = "libsuite-graph-ffmpeg.so";
inline constexpr const char* kFfmpegFiltersEntry = "SuiteGraphFfmpegEntries";
using FfmpegEntriesProc = const FfmpegFilterEntries* (*)();

}  // namespace platform
