/*
 * Decodes the audio of an ASF source to interleaved 16-bit PCM and hands it to an IReaderCallback
 * from a thread of its own. OpenStream wraps a COM IStream in a custom AVIOContext, and OpenFile
 * opens a path. Both go through OpenWith, which checks the header itself and then builds a decoder
 * and resampler for each audio stream, all converting to one common format. Start runs Deliver on
 * `thread_`, which seeks, demuxes and decodes only the chosen stream, trims to the start time and
 * reports through OnSample and OnStatus. Stream choice sits under `selectionLock_` and is read for
 * each packet, so a switch takes effect in the middle of a run. Stop joins the thread, and Close
 * stops and then frees everything.
 */
#include "filters/qmzsource/WmReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qmzsource {

using platform::E_FAIL;
using platform::FAILED;
using platform::E_INVALIDARG;
using platform::E_POINTER;
using platform::HRESULT;
using platform::S_OK;

namespace {

// A damaged song is reported through our results and the log; FFmpeg's own chatter would land
// on the terminal of whoever plays it. This module may be the first in the process to use FFmpeg.
__attribute__((constructor)) void QuietenFfmpeg() { av_log_set_level(AV_LOG_FATAL); }

constexpr int kIoBufferBytes = 64 * 1024;
constexpr int64_t kSeekLeadIn = 5'000'000;  // 100 ns units

void Report(const char* what) { std::fprintf(stderr, "WMReader: %s\n", what); }

// A failed Read becomes an I/O error; a successful Read of zero bytes tells the demuxer the stream
// has ended.
int ReadStream(void* opaque, uint8_t* buf, int size) {
  auto* stream = static_cast<platform::IStream*>(opaque);
  platform::ULONG got = 0;
  if (FAILED(stream->Read(buf, platform::ULONG(size), &got))) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : int(got);
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<platform::IStream*>(opaque);
  uint64_t pos = 0;
  // AVSEEK_SIZE asks for the total size: it is measured by seeking to the end and back, so the
  // current position is unchanged.
  if (whence & AVSEEK_SIZE) {
    uint64_t here = 0, end = 0;
    if (FAILED(stream->Seek(0, platform::STREAM_SEEK_CUR, &here)) || FAILED(stream->Seek(0, platform::STREAM_SEEK_END, &end)) ||
        FAILED(stream->Seek(int64_t(here), platform::STREAM_SEEK_SET, nullptr)))
      return AVERROR(EIO);
    return int64_t(end);
  }
  platform::DWORD origin = platform::STREAM_SEEK_SET;
  // The AVSEEK_FORCE bit is masked off; any other origin is refused.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = platform::STREAM_SEEK_SET; break;
    case SEEK_CUR: origin = platform::STREAM_SEEK_CUR; break;
    case SEEK_END: origin = platform::STREAM_SEEK_END; break;
    default: return AVERROR(EINVAL);
  }
  if (FAILED(stream->Seek(offset, origin, &pos))) return AVERROR(EIO);
  return int64_t(pos);
}

// Example: pts 1500 in a 1/1000 time base gives 15,000,000 units of 100 ns.
int64_t To100ns(int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, AVRational{1, 10000000}); }

}  // namespace

// Owns its codec and resampler contexts, so deleting an AudioStream releases both.
struct WmReader::AudioStream {
  uint16_t number = 0;
  int index = -1;  // libavformat's stream index
  bool selected = true;
  bool output = true;  // in the group the output carries
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  ~AudioStream() {
    avcodec_free_context(&codec);
    swr_free(&swr);
  }
};

WmReader::WmReader() = default;
WmReader::~WmReader() { Close(); }

HRESULT WmReader::OpenStream(platform::IStream* stream, IReaderCallback* callback) {
  if (!stream || !callback) return E_POINTER;
  Close();
  if (FAILED(stream->Seek(0, platform::STREAM_SEEK_SET, nullptr))) return E_FAIL;
  // On success the buffer belongs to the I/O context and FreeAll frees it; here it is freed only
  // when the context could not be made.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, stream, ReadStream, nullptr, SeekStream) : nullptr;
  if (!io) {
    av_free(buffer);
    return E_FAIL;
  }
  // This reference is held until FreeAll releases it.
  stream->AddRef();
  stream_ = stream;
  return OpenWith(io, callback);
}

HRESULT WmReader::OpenFile(const std::string& path, IReaderCallback* callback) {
  if (!callback) return E_POINTER;
  Close();
  AVIOContext* io = nullptr;
  if (path.empty() || avio_open(&io, path.c_str(), AVIO_FLAG_READ) < 0) return E_FAIL;
  // Tells FreeAll to close with avio_closep rather than freeing a custom context.
  ownIo_ = true;
  return OpenWith(io, callback);
}

HRESULT WmReader::OpenWith(AVIOContext* io, IReaderCallback* callback) {
  io_ = io;
  callback_ = callback;
  // Our own look at the header first: what FFmpeg does not report, and a refusal of anything
  // that is not ASF before the demuxer sees it.
  uint8_t prefix[kAsfHeaderPrefixBytes];
  uint64_t headerBytes = 0;
  // AsfHeaderSize reads the full header length from the prefix; 0 means not ASF or too short, and
  // the `why` text stays "not an ASF file".
  if (avio_read(io_, prefix, sizeof prefix) == int(sizeof prefix)) headerBytes = AsfHeaderSize(prefix, sizeof prefix);
  std::vector<uint8_t> header;
  std::string why = "not an ASF file";
  if (headerBytes > 0) {
    header.resize(std::size_t(headerBytes));
    std::memcpy(header.data(), prefix, sizeof prefix);
    int rest = int(headerBytes - sizeof prefix);
    if (avio_read(io_, header.data() + sizeof prefix, rest) != rest) {
      why = "truncated header";
      headerBytes = 0;
    } else if (!ParseAsfHeader(header.data(), header.size(), &header_, &why)) {
      headerBytes = 0;
    }
  }
  // Rewinds so the demuxer parses from byte 0. Every failure path calls FreeAll, so E_FAIL leaves
  // nothing open.
  if (headerBytes == 0 || avio_seek(io_, 0, SEEK_SET) != 0) {
    Report(why.c_str());
    FreeAll();
    return E_FAIL;
  }
  format_ = avformat_alloc_context();
  if (!format_) {
    FreeAll();
    return E_FAIL;
  }
  format_->pb = io_;
  // With custom I/O set, avformat_close_input leaves `io_` alone and FreeAll frees it.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* asf = av_find_input_format("asf");
  if (avformat_open_input(&format_, nullptr, asf, nullptr) < 0 || avformat_find_stream_info(format_, nullptr) < 0) {
    Report("the demuxer refused the file");
    FreeAll();
    return E_FAIL;
  }
  // Audio streams in header order, matched to the demuxer's streams by ASF stream number.
  bool missingCodec = false;
  for (const AsfStream& s : header_.streams) {
    if (s.type != AsfStreamType::Audio) continue;
    AVStream* st = nullptr;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (format_->streams[i]->id == s.number) st = format_->streams[i];
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    auto* a = new AudioStream;
    a->number = s.number;
    a->index = st->index;
    a->codec = dec ? avcodec_alloc_context3(dec) : nullptr;
    // A missing decoder or one that will not open marks MissingCodec, and the stream is left out.
    if (!a->codec || avcodec_parameters_to_context(a->codec, st->codecpar) < 0 || avcodec_open2(a->codec, dec, nullptr) < 0) {
      missingCodec = true;
      delete a;
      continue;
    }
    // The first stream that opens sets the common output: its rate, and its channel count capped
    // at 2 (six channels become 2, mono stays 1). Later streams are resampled to it.
    if (output_.sampleRate == 0) {
      output_.sampleRate = a->codec->sample_rate;
      output_.channels = std::min(a->codec->ch_layout.nb_channels, 2);
    }
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, output_.channels);
    // A stream whose resampler fails is dropped without a MissingCodec report.
    if (swr_alloc_set_opts2(&a->swr, &outLayout, AV_SAMPLE_FMT_S16, output_.sampleRate, &a->codec->ch_layout,
                            a->codec->sample_fmt, a->codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(a->swr) < 0) {
      delete a;
      continue;
    }
    audio_.push_back(a);
  }
  if (!audio_.empty()) {
    // The streams that share the first audio stream's exclusion group are marked as output; with
    // no group, every stream is.
    const std::vector<uint16_t>* group = header_.ExclusionGroupOf(audio_.front()->number);
    for (AudioStream* a : audio_)
      a->output = !group || std::find(group->begin(), group->end(), a->number) != group->end();
  }
  // MissingCodec always goes out before Opened.
  if (missingCodec) callback_->OnStatus(ReaderStatus::MissingCodec);
  callback_->OnStatus(ReaderStatus::Opened);
  return S_OK;
}

void WmReader::Close() {
  // Taken before FreeAll clears `format_`, so Closed is sent only when something was open.
  bool wasOpen = format_ != nullptr;
  Stop();
  FreeAll();
  if (wasOpen && callback_) callback_->OnStatus(ReaderStatus::Closed);
  callback_ = nullptr;
}

void WmReader::FreeAll() {
  for (AudioStream* a : audio_) delete a;
  audio_.clear();
  if (format_) avformat_close_input(&format_);
  if (io_) {
    if (ownIo_) {
      avio_closep(&io_);
    } else {
      // The context's current buffer is freed before the context itself.
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }
  ownIo_ = false;
  if (stream_) stream_->Release();
  stream_ = nullptr;
  // Header, output format and selection mode are reset so the next open starts clean.
  header_ = AsfHeaderInfo{};
  output_ = PcmFormat{};
  manualSelection_ = false;
}

void WmReader::SetManualStreamSelection(bool manual) {
  std::lock_guard<std::mutex> l(selectionLock_);
  manualSelection_ = manual;
  // Leaving manual mode selects every stream again.
  if (!manual)
    for (AudioStream* a : audio_) a->selected = true;
}

HRESULT WmReader::SetStreamsSelected(const std::vector<std::pair<uint16_t, bool>>& streams) {
  std::lock_guard<std::mutex> l(selectionLock_);
  // Every number is checked before any change, so one bad number changes nothing. A number in the
  // header whose stream has no decoder is accepted and has no effect.
  if (!manualSelection_) return E_FAIL;
  for (const auto& [number, on] : streams) {
    (void)on;
    if (!header_.FindStream(number)) return E_INVALIDARG;
  }
  for (const auto& [number, on] : streams)
    for (AudioStream* a : audio_)
      if (a->number == number) a->selected = on;
  return S_OK;
}

bool WmReader::IsStreamSelected(uint16_t number) const {
  std::lock_guard<std::mutex> l(selectionLock_);
  for (AudioStream* a : audio_)
    if (a->number == number) return a->selected;
  return false;
}

// Callers hold `selectionLock_`. The result is the first stream in `audio_` order that is both
// output and selected, or null.
WmReader::AudioStream* WmReader::ChosenLocked() const {
  for (AudioStream* a : audio_)
    if (a->output && a->selected) return a;
  return nullptr;
}

uint16_t WmReader::PlayingStream() const {
  std::lock_guard<std::mutex> l(selectionLock_);
  AudioStream* a = ChosenLocked();
  return a ? a->number : 0;
}

bool WmReader::IsOutputStream(uint16_t number) const {
  std::lock_guard<std::mutex> l(selectionLock_);
  for (AudioStream* a : audio_)
    if (a->number == number) return a->output;
  return false;
}

HRESULT WmReader::Start(int64_t start) {
  if (!format_ || !callback_) return E_FAIL;
  // Any earlier thread is joined before `stopRequested_` is reset, so two Deliver threads never
  // run at once.
  Stop();
  if (audio_.empty()) return E_FAIL;
  stopRequested_ = false;
  callback_->OnStatus(ReaderStatus::Started);
  thread_ = std::thread([this, start] { Deliver(start); });
  return S_OK;
}

HRESULT WmReader::Stop() {
  // With no thread running, the result is S_OK if open and E_FAIL otherwise; Stopped is reported
  // only after a join.
  if (!thread_.joinable()) return format_ ? S_OK : E_FAIL;
  stopRequested_ = true;
  thread_.join();
  if (callback_) callback_->OnStatus(ReaderStatus::Stopped);
  return S_OK;
}

void WmReader::Deliver(int64_t start) {
  // Seeking always uses the first audio stream's index and time base, whichever stream is chosen.
  AudioStream* first = audio_.front();
  AVStream* st = format_->streams[first->index];
  // The demuxer lands on packet boundaries and may overshoot by part of a codec frame; land
  // early and let the trimming below find the exact sample.
  int64_t target = av_rescale_q(std::max<int64_t>(start - kSeekLeadIn, 0), AVRational{1, 10000000}, st->time_base);
  // If the seek fails, reading restarts from byte 0; the trimming below still drops everything
  // before `start`.
  if (av_seek_frame(format_, first->index, target, AVSEEK_FLAG_BACKWARD) < 0) avio_seek(format_->pb, 0, SEEK_SET);
  for (AudioStream* a : audio_) {
    avcodec_flush_buffers(a->codec);
    // swr_init drops samples the resampler held back from the previous run.
    swr_init(a->swr);
  }
  const int blockAlign = output_.BlockAlign();
  std::vector<uint8_t> pcm;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AudioStream* current = nullptr;

  std::size_t decodedFrames = 0;  // including those before the seek start, which are dropped
  auto deliverFrames = [&](AudioStream* a) {
    while (!stopRequested_ && avcodec_receive_frame(a->codec, frame) == 0) {
      ++decodedFrames;
      AVRational tb = format_->streams[a->index]->time_base;
      int64_t time = frame->pts == AV_NOPTS_VALUE ? 0 : To100ns(frame->pts, tb);
      // An upper bound that includes delayed samples; `pcm` holds that many sample frames of
      // blockAlign bytes each.
      int outMax = swr_get_out_samples(a->swr, frame->nb_samples);
      pcm.resize(std::size_t(std::max(outMax, 0)) * blockAlign);
      uint8_t* out[1] = {pcm.data()};
      int n = swr_convert(a->swr, out, outMax, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame);
      if (n <= 0) continue;
      // Drop what lies before the seek start: the demuxer lands on the packet before it.
      int64_t skip = 0;
      // Example: frame time 2.9 s, start 3.0 s, 44100 Hz: 1,000,000 * 44100 / 10,000,000 = 4410
      // samples skipped.
      if (time < start) skip = std::min<int64_t>(n, (start - time) * output_.sampleRate / 10000000);
      if (skip >= n) continue;
      // Both values are in 100 ns units: `t` is the time of the first kept sample and `d` the
      // length of the kept samples.
      int64_t t = time + skip * 10000000 / output_.sampleRate;
      int64_t d = (n - skip) * 10000000 / output_.sampleRate;
      callback_->OnSample(pcm.data() + skip * blockAlign, std::size_t(n - skip) * blockAlign, t, d);
    }
  };

  bool ended = false;
  while (!stopRequested_) {
    int r = av_read_frame(format_, pkt);
    if (r < 0) {
      ended = true;
      break;
    }
    AudioStream* chosen = nullptr;
    {
      std::lock_guard<std::mutex> l(selectionLock_);
      // Read for every packet, so a selection change from another thread applies at the next
      // packet.
      chosen = ChosenLocked();
    }
    // Packets of the other streams are discarded undecoded.
    if (chosen && pkt->stream_index == chosen->index) {
      if (chosen != current) {
        // A switch: the other stream's decoder starts afresh at this packet.
        avcodec_flush_buffers(chosen->codec);
        current = chosen;
      }
      // A packet the decoder refuses is dropped.
      if (avcodec_send_packet(chosen->codec, pkt) == 0) deliverFrames(chosen);
    }
    av_packet_unref(pkt);
  }
  // The decoder is drained only at a natural end, not after a stop request.
  if (ended && current && !stopRequested_) {
    avcodec_send_packet(current->codec, nullptr);
    deliverFrames(current);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  if (ended && !stopRequested_) {
    // DecodeFailed comes before EndOfFile; a stop request suppresses both.
    if (decodedFrames == 0) callback_->OnStatus(ReaderStatus::DecodeFailed);
    callback_->OnStatus(ReaderStatus::EndOfFile);
  }
}

}  // namespace qmzsource
