/*
 * Reads a finished recording back through libavformat and libavcodec so the recorder tests can
 * check what was written. Inspect opens the file, copies each stream's header fields, then reads
 * every packet to count packets and bytes and to find each stream's earliest and latest
 * presentation time. DecodeAudio and DecodeVideo open a decoder on the best stream of their type,
 * feed it only that stream's packets, flush it with a null packet, and reduce each decoded frame
 * to mono float samples or to brightness figures. The small wrapper structs free each FFmpeg
 * object on every return path. Onsets works on DecodeAudio's output.
 */
#include "engine/record/tests/RecordingCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <memory>

namespace recording_check {
namespace {

// Owns the demuxer context that Open fills and closes it when the function returns, including on
// early returns.
struct Input {
  AVFormatContext* ctx = nullptr;
  ~Input() { avformat_close_input(&ctx); }
};
struct Decoder {
  AVCodecContext* ctx = nullptr;
  ~Decoder() { avcodec_free_context(&ctx); }
};
// Allocated once at construction and reused for every av_read_frame; each loop unrefs it before
// the next read.
struct Packet {
  AVPacket* p = av_packet_alloc();
  ~Packet() { av_packet_free(&p); }
};
struct Frame {
  AVFrame* f = av_frame_alloc();
  ~Frame() { av_frame_free(&f); }
};

// Probing stream info here is what fills the codecpar fields (sizes, sample rate, channels) that
// Inspect copies.
bool Open(const std::string& path, Input& in) {
  if (avformat_open_input(&in.ctx, path.c_str(), nullptr, nullptr) < 0) return false;
  return avformat_find_stream_info(in.ctx, nullptr) >= 0;
}

// Returns the stream index, or -1 when there is no such stream, no decoder for it, or the decoder
// will not open; a context allocated before a failure is still freed by Decoder.
int OpenDecoder(Input& in, AVMediaType type, Decoder& dec) {
  const int index = av_find_best_stream(in.ctx, type, -1, -1, nullptr, 0);
  if (index < 0) return -1;
  const AVCodecParameters* par = in.ctx->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return -1;
  dec.ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec.ctx, par);
  if (avcodec_open2(dec.ctx, codec, nullptr) < 0) return -1;
  return index;
}

double Seconds(const AVStream* st, int64_t ts, int64_t start) {
  if (ts == AV_NOPTS_VALUE) return -1;
  return static_cast<double>(ts - (start == AV_NOPTS_VALUE ? 0 : start)) * av_q2d(st->time_base);
}

}  // namespace

// Matches the container's stream id, not the position in streams, so Find(2) looks up ASF stream
// number 2.
const Stream* Recording::Find(int number) const {
  for (const Stream& s : streams)
    if (s.number == number) return &s;
  return nullptr;
}

Recording Inspect(const std::string& path) {
  Recording r;
  Input in;
  if (!Open(path, in)) {
    r.error = "cannot open " + path;
    return r;
  }
  r.opened = true;
  // Container duration is in AV_TIME_BASE units (microseconds); it stays 0 when the file does not
  // state one.
  if (in.ctx->duration != AV_NOPTS_VALUE) r.durationSeconds = static_cast<double>(in.ctx->duration) / AV_TIME_BASE;
  for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
    const AVStream* st = in.ctx->streams[i];
    Stream s;
    s.number = st->id;
    s.codec = avcodec_get_name(st->codecpar->codec_id);
    s.video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    s.declaredBitrate = st->codecpar->bit_rate;
    s.width = st->codecpar->width;
    s.height = st->codecpar->height;
    s.rate = st->codecpar->sample_rate;
    s.channels = st->codecpar->ch_layout.nb_channels;
    // One entry per stream, in the same order as in.ctx->streams; the packet loop indexes
    // r.streams by stream_index and relies on this order.
    r.streams.push_back(s);
  }
  Packet pkt;
  int err = 0;
  while ((err = av_read_frame(in.ctx, pkt.p)) >= 0) {
    Stream& s = r.streams[static_cast<size_t>(pkt.p->stream_index)];
    const AVStream* st = in.ctx->streams[pkt.p->stream_index];
    ++s.packets;
    s.payloadBytes += pkt.p->size;
    // start_time is in AV_TIME_BASE units, so it is rescaled into this stream's time base before
    // Seconds subtracts it.
    const double t = Seconds(st, pkt.p->pts, in.ctx->start_time == AV_NOPTS_VALUE
                                                  ? AV_NOPTS_VALUE
                                                  : av_rescale_q(in.ctx->start_time, AVRational{1, AV_TIME_BASE},
                                                                 st->time_base));
    // These are the minimum and maximum over all packets, not the first and last in file order,
    // because packets need not arrive in presentation order. The -1 starting values mean "none
    // yet".
    if (s.firstSeconds < 0 || t < s.firstSeconds) s.firstSeconds = t;
    if (t > s.lastSeconds) s.lastSeconds = t;
    av_packet_unref(pkt.p);
  }
  // Only a clean end of file counts; a read error that stops the loop early leaves readToEnd
  // false.
  r.readToEnd = err == AVERROR_EOF;
  return r;
}

// On any open failure the result is empty and *rate is left untouched; rate is written only once a
// decoder is open.
std::vector<float> DecodeAudio(const std::string& path, int* rate) {
  std::vector<float> out;
  Input in;
  Decoder dec;
  if (!Open(path, in)) return out;
  const int index = OpenDecoder(in, AVMEDIA_TYPE_AUDIO, dec);
  if (index < 0) return out;
  if (rate) *rate = dec.ctx->sample_rate;
  Packet pkt;
  Frame frame;
  // Pulls every frame the decoder has ready and averages its channels. Planar float keeps channel
  // c in data[c]; packed float interleaves in data[0], so in stereo sample i of channel 1 is
  // element 2i+1.
  auto drain = [&] {
    while (avcodec_receive_frame(dec.ctx, frame.f) >= 0) {
      const int ch = frame.f->ch_layout.nb_channels;
      for (int i = 0; i < frame.f->nb_samples; ++i) {
        float sum = 0;
        for (int c = 0; c < ch; ++c) {
          if (frame.f->format == AV_SAMPLE_FMT_FLTP) sum += reinterpret_cast<const float*>(frame.f->data[c])[i];
          else if (frame.f->format == AV_SAMPLE_FMT_FLT) sum += reinterpret_cast<const float*>(frame.f->data[0])[i * ch + c];
        }
        out.push_back(sum / static_cast<float>(ch));
      }
    }
  };
  // Packets of other streams are skipped; a packet the decoder refuses is dropped without
  // draining.
  while (av_read_frame(in.ctx, pkt.p) >= 0) {
    if (pkt.p->stream_index == index && avcodec_send_packet(dec.ctx, pkt.p) >= 0) drain();
    av_packet_unref(pkt.p);
  }
  // A null packet puts the decoder into draining mode, so the last drain collects frames it was
  // still holding back.
  avcodec_send_packet(dec.ctx, nullptr);
  drain();
  return out;
}

std::vector<Picture> DecodeVideo(const std::string& path) {
  std::vector<Picture> out;
  Input in;
  Decoder dec;
  if (!Open(path, in)) return out;
  const int index = OpenDecoder(in, AVMEDIA_TYPE_VIDEO, dec);
  if (index < 0) return out;
  const AVStream* st = in.ctx->streams[index];
  // Converted into the video stream's time base once, so that Seconds subtracts values in matching
  // units.
  const int64_t start = in.ctx->start_time == AV_NOPTS_VALUE
                            ? 0
                            : av_rescale_q(in.ctx->start_time, AVRational{1, AV_TIME_BASE}, st->time_base);
  Packet pkt;
  Frame frame;
  auto drain = [&] {
    while (avcodec_receive_frame(dec.ctx, frame.f) >= 0) {
      const int w = frame.f->width, h = frame.f->height;
      // Averages luma plane rows y0 to y1-1, stepping by linesize because rows may be padded past
      // w bytes.
      auto mean = [&](int y0, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = 0; x < w; ++x) sum += frame.f->data[0][static_cast<size_t>(y) * frame.f->linesize[0] + x];
        return sum / (static_cast<double>(w) * (y1 - y0));
      };
      Picture p;
      p.seconds = Seconds(st, frame.f->best_effort_timestamp, start);
      p.meanLuma = mean(0, h);
      // With h = 480, the top eighth is rows 0..59 and the bottom eighth is rows 420..479, the
      // bands TestFrames paints.
      p.topLuma = mean(0, h / 8);
      p.bottomLuma = mean(h - h / 8, h);
      out.push_back(p);
    }
  };
  while (av_read_frame(in.ctx, pkt.p) >= 0) {
    if (pkt.p->stream_index == index && avcodec_send_packet(dec.ctx, pkt.p) >= 0) drain();
    av_packet_unref(pkt.p);
  }
  avcodec_send_packet(dec.ctx, nullptr);
  drain();
  return out;
}

// quiet starts full, so a loud first sample counts as an onset. With rate 8000 and gap 0.1,
// quiet_needed is 800: every loud sample resets quiet to 0, and the next loud sample is an onset
// only after 800 quiet ones.
std::vector<double> Onsets(const std::vector<float>& samples, int rate, float threshold, double gap) {
  std::vector<double> onsets;
  const size_t quiet_needed = static_cast<size_t>(gap * rate);
  size_t quiet = quiet_needed;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) {
      if (quiet >= quiet_needed) onsets.push_back(static_cast<double>(i) / rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

}  // namespace recording_check
