// The entry of the FFmpeg filters module (see ffmpeg_module.h). Everything else in the module
// is hidden: the graph layer exports the same names and forwards them here.
extern "C" {
#include <libavutil/log.h>
}

#include "platform/graph/filters/ffmpeg_module.h"

namespace platform {

namespace {

__attribute__((constructor)) void QuietenFfmpeg() {
  // Damaged input is reported through results; the libraries' own chatter stays quiet.
  av_log_set_level(AV_LOG_FATAL);
}

}  // namespace
}  // namespace platform

extern "C" __attribute__((visibility("default"))) const platform::FfmpegFilterEntries* SuiteGraphFfmpegEntries() {
  static const platform::FfmpegFilterEntries entries = {
      &platform::CreateMediaSplitter,     &platform::CreateVideoDecoder,   &platform::CreateAudioDecoder,
      &platform::CreateMjpegDecompressor, &platform::CreateAviDecompressor, &platform::CreateColourConverter,
      &platform::CreateAsfWriter,         &platform::WMEnumerateCodecs,
  };
  return &entries;
}
