// The graph layer's side of the FFmpeg filters module (see ffmpeg_module.h): the filters'
// factories, registered as usual, load the module on first use and hand the call on.
#include <string>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/graph/filters/ffmpeg_module.h"

namespace platform {

namespace {

const FfmpegFilterEntries* Entries() {
  // FFmpeg registers process-wide state and is never unloaded: loaded once, kept.
  static const FfmpegFilterEntries* const entries = []() -> const FfmpegFilterEntries* {
    if (!PinLibrary(kFfmpegFiltersModule)) return nullptr;
    ModuleHandle module = GetModuleHandle(kFfmpegFiltersModule);
    auto entry = module ? reinterpret_cast<FfmpegEntriesProc>(GetProcAddress(module, kFfmpegFiltersEntry)) : nullptr;
    return entry ? entry() : nullptr;
  }();
  return entries;
}

template <BuiltinCreateFn FfmpegFilterEntries::*kFactory>
HRESULT Forward(IUnknown* outer, REFIID iid, void** ppv) {
  const FfmpegFilterEntries* entries = Entries();
  if (!entries) {
    if (ppv) *ppv = nullptr;
    SetLastError(kErrorModNotFound, std::string(kFfmpegFiltersModule) + " cannot be loaded");
    return E_FAIL;
  }
  return (entries->*kFactory)(outer, iid, ppv);
}

}  // namespace

HRESULT CreateMediaSplitter(IUnknown* o, REFIID i, void** p) { return Forward<&FfmpegFilterEntries::media_splitter>(o, i, p); }
HRESULT CreateVideoDecoder(IUnknown* o, REFIID i, void** p) { return Forward<&FfmpegFilterEntries::video_decoder>(o, i, p); }
HRESULT CreateAudioDecoder(IUnknown* o, REFIID i, void** p) { return Forward<&FfmpegFilterEntries::audio_decoder>(o, i, p); }
HRESULT CreateMjpegDecompressor(IUnknown* o, REFIID i, void** p) {
  return Forward<&FfmpegFilterEntries::mjpeg_decompressor>(o, i, p);
}
HRESULT CreateAviDecompressor(IUnknown* o, REFIID i, void** p) {
  return Forward<&FfmpegFilterEntries::avi_decompressor>(o, i, p);
}
HRESULT CreateColourConverter(IUnknown* o, REFIID i, void** p) {
  return Forward<&FfmpegFilterEntries::colour_converter>(o, i, p);
}
HRESULT CreateAsfWriter(IUnknown* o, REFIID i, void** p) { return Forward<&FfmpegFilterEntries::asf_writer>(o, i, p); }

// No codecs without the module that has them.
std::vector<WMCodecInfo> WMEnumerateCodecs(const GUID& major_type) {
  const FfmpegFilterEntries* entries = Entries();
  return entries ? entries->enumerate_codecs(major_type) : std::vector<WMCodecInfo>{};
}

}  // namespace platform
