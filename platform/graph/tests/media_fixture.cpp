/*
 * Writes a synthetic test movie through libav and reads back the frame index stamped into each
 * picture. WriteTestMovie sets up the optional video and audio encoders, opens the file, writes
 * the header, then interleaves encoded frames by presentation time, flushes both encoders and
 * writes the trailer. Every video frame carries its index as a row of black or white blocks drawn
 * by DrawNumber, and audio is a sine tone. Out owns every libav object, so each early failure
 * return releases them. ReadFrameNumber samples the same block positions in a rendered RGB24, YUY2
 * or 8-bit luma buffer to recover the index.
 */
#include "platform/graph/tests/media_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace graph_test {
namespace {

// Only the low 10 bits of a frame index are drawn and read, so indices wrap after 1023.
constexpr int kBits = 10;
// Each bit block is 16 pixels wide, so the band covers x 0..159 and the picture must be at least
// 160 pixels wide.
constexpr int kBlock = 16;

// Frees both codec contexts and closes the output file only if it was opened. The format context
// is freed last, after its streams are no longer used.
struct Out {
  AVFormatContext* fmt = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  ~Out() {
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    if (fmt) {
      if (fmt->pb) avio_closep(&fmt->pb);
      avformat_free_context(fmt);
    }
  }
};

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A null frame flushes the encoder. Packets are pulled until EAGAIN or EOF and rescaled from the
// encoder time base to the stream time base, which the muxer may have changed in
// avformat_write_header.
bool Drain(Out& o, AVCodecContext* enc, AVStream* st, AVFrame* frame) {
  if (avcodec_send_frame(enc, frame) < 0) return false;
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    int rc = avcodec_receive_packet(enc, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) {
      av_packet_free(&pkt);
      return false;
    }
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    if (av_interleaved_write_frame(o.fmt, pkt) < 0) {
      av_packet_free(&pkt);
      return false;
    }
  }
  av_packet_free(&pkt);
  return true;
}

// Bit i fills x 16*i..16*i+15 with 235 when set and 16 when clear; for example n = 5 whitens
// blocks 0 and 2. Chroma stays at the neutral value 128.
void DrawNumber(AVFrame* f, int n, int width, int height) {
  // YUV420P: grey background, blocks black (0) or white (1) in the band y 16..47.
  for (int y = 0; y < height; ++y) std::memset(f->data[0] + y * f->linesize[0], 128, static_cast<size_t>(width));
  for (int y = 0; y < height / 2; ++y) {
    std::memset(f->data[1] + y * f->linesize[1], 128, static_cast<size_t>(width / 2));
    std::memset(f->data[2] + y * f->linesize[2], 128, static_cast<size_t>(width / 2));
  }
  for (int bit = 0; bit < kBits; ++bit) {
    uint8_t v = (n >> bit) & 1 ? 235 : 16;
    for (int y = 16; y < 48; ++y)
      std::memset(f->data[0] + y * f->linesize[0] + bit * kBlock, v, kBlock);
  }
}

}  // namespace

bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error) {
  Out o;
  if (avformat_alloc_output_context2(&o.fmt, nullptr, spec.container.c_str(), path.c_str()) < 0 || !o.fmt)
    return Fail(error, "no muxer " + spec.container);
  // An empty codec name leaves that stream out of the file.
  if (!spec.video_codec.empty()) {
    const AVCodec* c = avcodec_find_encoder_by_name(spec.video_codec.c_str());
    if (!c) return Fail(error, "no encoder " + spec.video_codec);
    o.vst = avformat_new_stream(o.fmt, nullptr);
    o.venc = avcodec_alloc_context3(c);
    o.venc->width = spec.width;
    o.venc->height = spec.height;
    o.venc->time_base = AVRational{1, spec.fps};
    o.venc->framerate = AVRational{spec.fps, 1};
    // MJPEG gets the full-range J pixel format; other encoders get plain YUV420P.
    o.venc->pix_fmt = c->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    o.venc->gop_size = 10;
    o.venc->max_b_frames = 0;
    o.venc->bit_rate = 2000000;
    o.venc->thread_count = 1;
    // H.264 quality is set through the encoder's private options; other encoders use a fixed
    // quantizer of 2.
    if (c->id == AV_CODEC_ID_H264) {
      av_opt_set(o.venc->priv_data, "preset", "ultrafast", 0);
      av_opt_set(o.venc->priv_data, "crf", "18", 0);
    } else {
      o.venc->flags |= AV_CODEC_FLAG_QSCALE;
      o.venc->global_quality = FF_QP2LAMBDA * 2;
    }
    if (o.fmt->oformat->flags & AVFMT_GLOBALHEADER) o.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.venc, c, nullptr) < 0) return Fail(error, "cannot open " + spec.video_codec);
    avcodec_parameters_from_context(o.vst->codecpar, o.venc);
    o.vst->time_base = o.venc->time_base;
  }
  if (!spec.audio_codec.empty()) {
    const AVCodec* c = avcodec_find_encoder_by_name(spec.audio_codec.c_str());
    if (!c) return Fail(error, "no encoder " + spec.audio_codec);
    o.ast = avformat_new_stream(o.fmt, nullptr);
    o.aenc = avcodec_alloc_context3(c);
    o.aenc->sample_rate = spec.sample_rate;
    av_channel_layout_default(&o.aenc->ch_layout, spec.channels);
    // The encoder's first listed sample format is used, but the fill loop only handles FLTP, S16
    // and S16P and fails on any other.
    o.aenc->sample_fmt = c->sample_fmts ? c->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    o.aenc->bit_rate = 128000;
    o.aenc->time_base = AVRational{1, spec.sample_rate};
    if (o.fmt->oformat->flags & AVFMT_GLOBALHEADER) o.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.aenc, c, nullptr) < 0) return Fail(error, "cannot open " + spec.audio_codec);
    avcodec_parameters_from_context(o.ast->codecpar, o.aenc);
    o.ast->time_base = o.aenc->time_base;
  }
  if (avio_open(&o.fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(error, "cannot write " + path);
  if (avformat_write_header(o.fmt, nullptr) < 0) return Fail(error, "header");

  AVFrame* vf = av_frame_alloc();
  AVFrame* af = av_frame_alloc();
  bool ok = true;
  int vframe = 0;
  int64_t asample = 0;
  // Audio length is audio_seconds when positive, else the video duration, else one second; for
  // example 30 frames at 30 fps with 48000 Hz gives 48000 samples.
  double seconds = spec.audio_seconds > 0 ? spec.audio_seconds
                   : o.venc               ? static_cast<double>(spec.frames) / spec.fps
                                          : 1.0;
  int64_t total_samples = static_cast<int64_t>(seconds * spec.sample_rate);
  // Encoders that report a frame size of 0 take any size and get 1024-sample frames.
  int frame_size = o.aenc ? (o.aenc->frame_size > 0 ? o.aenc->frame_size : 1024) : 0;
  if (o.venc) {
    vf->format = o.venc->pix_fmt;
    vf->width = spec.width;
    vf->height = spec.height;
    av_frame_get_buffer(vf, 0);
  }
  if (o.aenc) {
    af->format = o.aenc->sample_fmt;
    af->nb_samples = frame_size;
    av_channel_layout_copy(&af->ch_layout, &o.aenc->ch_layout);
    af->sample_rate = spec.sample_rate;
    av_frame_get_buffer(af, 0);
  }
  // Interleave by time: whichever stream is behind writes next.
  while (ok) {
    bool more_video = o.venc && vframe < spec.frames;
    bool more_audio = o.aenc && asample < total_samples;
    if (!more_video && !more_audio) break;
    // An exhausted stream gets a time of 1e18 so it is never picked while the other has data.
    double vt = more_video ? static_cast<double>(vframe) / spec.fps : 1e18;
    double at = more_audio ? static_cast<double>(asample) / spec.sample_rate : 1e18;
    // Ties go to video. At 25 fps, 48000 Hz and 1024 samples: video 0 at 0, audio at 0, audio at
    // 0.0213, then video 1 at 0.04 before audio at 0.0427.
    if (vt <= at) {
      // The encoder may still hold a reference to the previous buffer, so it is made writable
      // before drawing.
      av_frame_make_writable(vf);
      DrawNumber(vf, vframe, spec.width, spec.height);
      vf->pts = vframe++;
      ok = Drain(o, o.venc, o.vst, vf);
    } else {
      av_frame_make_writable(af);
      // The last audio frame is cut to the samples that remain.
      int n = static_cast<int>(std::min<int64_t>(frame_size, total_samples - asample));
      af->nb_samples = n;
      for (int i = 0; i < n; ++i) {
        // Amplitude 0.5, computed from the absolute sample index so the phase is continuous across
        // frames.
        double v = 0.5 * std::sin(2 * M_PI * spec.tone_hz * static_cast<double>(asample + i) / spec.sample_rate);
        for (int ch = 0; ch < spec.channels; ++ch) {
          switch (o.aenc->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP:
              reinterpret_cast<float*>(af->data[ch])[i] = static_cast<float>(v);
              break;
            case AV_SAMPLE_FMT_S16:
              // S16 is interleaved, so all channels share plane 0 at index i * channels + ch.
              reinterpret_cast<int16_t*>(af->data[0])[i * spec.channels + ch] = static_cast<int16_t>(v * 32767);
              break;
            case AV_SAMPLE_FMT_S16P:
              reinterpret_cast<int16_t*>(af->data[ch])[i] = static_cast<int16_t>(v * 32767);
              break;
            default:
              // This ends the loop after the current pass and skips Drain for this frame.
              ok = false;
          }
        }
      }
      // With a time base of 1/sample_rate, the pts is the count of samples already written.
      af->pts = asample;
      asample += n;
      if (ok) ok = Drain(o, o.aenc, o.ast, af);
    }
  }
  if (ok && o.venc) ok = Drain(o, o.venc, o.vst, nullptr);
  if (ok && o.aenc) ok = Drain(o, o.aenc, o.ast, nullptr);
  av_frame_free(&vf);
  av_frame_free(&af);
  // Both frames are freed before any failure return; the trailer is written only on success.
  if (!ok) return Fail(error, "encoding failed");
  if (av_write_trailer(o.fmt) < 0) return Fail(error, "trailer");
  return true;
}

// Returns -1 when the header or data is missing or a sample lies past size. Otherwise it reads row
// 32, the middle of the drawn band, at each block's centre, so bit 3 is read at x = 56, and a luma
// above 128 sets the bit.
int ReadFrameNumber(const platform::BYTE* data, platform::LONG size, const platform::AM_MEDIA_TYPE& mt) {
  const platform::BITMAPINFOHEADER* bih = platform::VideoBitmapHeader(mt);
  if (!bih || !data) return -1;
  int w = bih->biWidth, h = std::abs(bih->biHeight);
  int y = 32, n = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    int x = bit * kBlock + kBlock / 2;
    int luma = 0;
    if (mt.subtype == platform::MEDIASUBTYPE_RGB24) {
      int stride = platform::DibWidthBytes(w, 24);
      // A positive biHeight means a bottom-up DIB, so the row is flipped; for example at height
      // 240, row 32 is stored at 207.
      int row = bih->biHeight > 0 ? h - 1 - y : y;
      long off = static_cast<long>(row) * stride + x * 3;
      if (off + 2 >= size) return -1;
      luma = (data[off] + data[off + 1] + data[off + 2]) / 3;
    } else if (mt.subtype == platform::MEDIASUBTYPE_YUY2) {
      // YUY2 uses 2 bytes per pixel. Block centres have even x, so the byte at this offset is that
      // pixel's luma.
      long off = static_cast<long>(y) * w * 2 + x * 2;
      if (off >= size) return -1;
      luma = data[off];
    } else {
      // Any other subtype is read as a plane of 8-bit luma with a stride equal to the width.
      long off = static_cast<long>(y) * w + x;
      if (off >= size) return -1;
      luma = data[off];
    }
    if (luma > 128) n |= 1 << bit;
  }
  return n;
}

}  // namespace graph_test
