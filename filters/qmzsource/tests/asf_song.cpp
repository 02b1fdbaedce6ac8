/*
 * Builds test songs: WriteSong encodes one wmav2 tone stream per language with libavformat's ASF
 * muxer, reads the file back and has RewriteHeader splice in hand-built header objects (language
 * list, mutual exclusion, picture stream, script commands) before writing it out again. Every ASF
 * object is handled as a 16-byte GUID, an 8-byte little-endian size that includes this 24-byte
 * head, then its body. Whenever objects change, the sizes of every enclosing object and the
 * header's object count are written again. ToneEnergy and DetectBlock let tests tell from decoded
 * PCM which stream and block is playing.
 */
#include "filters/qmzsource/tests/asf_song.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace qmztest {
namespace {

using Bytes = std::vector<uint8_t>;

// On-disk GUIDs (first three fields little-endian) of the objects the rewrite touches.
const uint8_t kHeaderExtension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kLanguageList[16] = {0xA9, 0x46, 0x43, 0x7C, 0xE0, 0xEF, 0xFC, 0x4B, 0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85};
const uint8_t kExtendedStream[16] = {0xCB, 0xA5, 0xE6, 0x14, 0x72, 0xC6, 0x32, 0x43, 0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A};
const uint8_t kMutualExclusion[16] = {0xDC, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
const uint8_t kExclusionLanguage[16] = {0x00, 0x2A, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
const uint8_t kStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kJfifMedia[16] = {0x00, 0xE1, 0x1B, 0xB6, 0x4E, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t kNoErrorCorrection[16] = {0x00, 0x57, 0xFB, 0x20, 0x55, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t kScriptCommand[16] = {0x30, 0x1A, 0xFB, 0x1E, 0x62, 0x0B, 0xD0, 0x11, 0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// Reads an n-byte little-endian value; the caller must keep at + n within b.
uint64_t Get(const Bytes& b, std::size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(b[at + i]) << (8 * i);
  return v;
}
// Overwrites n bytes in place, low byte first; b must already be that long.
void Put(Bytes& b, std::size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Append(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The size written is the head's 24 bytes plus the body, so an empty body gives 24.
Bytes Object(const uint8_t* guid, const Bytes& body) {
  Bytes o(guid, guid + 16);
  Append(o, 24 + body.size(), 8);
  o.insert(o.end(), body.begin(), body.end());
  return o;
}

// Body layout: a 2-byte tag count, then per tag a 1-byte length in bytes of the UTF-16 text with
// its terminator, the text, and a 2-byte 0.
Bytes LanguageListObject(const std::vector<std::string>& tags) {
  Bytes body;
  Append(body, tags.size(), 2);
  for (const std::string& t : tags) {
    // "en-us" has 5 characters, so (5 + 1) * 2 = 12 bytes; each char is widened from a single
    // byte.
    body.push_back(uint8_t((t.size() + 1) * 2));
    for (char c : t) Append(body, uint8_t(c), 2);
    Append(body, 0, 2);
  }
  return Object(kLanguageList, body);
}

// The header extension's inner objects with a language list of our tags and each extended
// stream properties object pointing at its stream's tag; the muxer writes ISO 639-1 codes only.
bool RewriteExtension(Bytes& ext, const std::vector<std::string>& tags) {
  // The first 46 bytes are the extension's own head and fields; the 4-byte size of the inner data
  // sits at 42 and is rewritten below.
  Bytes inner(ext.begin() + 46, ext.end()), out;
  bool hadList = false;
  for (std::size_t pos = 0; pos + 24 <= inner.size();) {
    std::size_t size = std::size_t(Get(inner, pos + 16, 8));
    // A size below the 24-byte head or running past the inner data makes the caller refuse the
    // file instead of reading out of range.
    if (size < 24 || size > inner.size() - pos) return false;
    Bytes obj(inner.begin() + pos, inner.begin() + pos + size);
    if (std::memcmp(obj.data(), kLanguageList, 16) == 0) {
      obj = LanguageListObject(tags);
      hadList = true;
    } else if (std::memcmp(obj.data(), kExtendedStream, 16) == 0 && obj.size() >= 24 + 52) {
      // Stream number N gets language index N - 1, so stream 2 points at tags[1], "zh-cn" in the
      // default spec; a number of 0 maps to index 0.
      uint16_t number = uint16_t(Get(obj, 24 + 48, 2));
      Put(obj, 24 + 50, number >= 1 ? number - 1 : 0, 2);
    }
    out.insert(out.end(), obj.begin(), obj.end());
    pos += size;
  }
  // The list goes in front of the other inner objects when the muxer wrote none.
  if (!hadList) {
    Bytes list = LanguageListObject(tags);
    out.insert(out.begin(), list.begin(), list.end());
  }
  ext.resize(46);
  ext.insert(ext.end(), out.begin(), out.end());
  // Both sizes are set after the inner objects are in place: the whole object's at 16, the inner
  // data's at 42.
  Put(ext, 16, ext.size(), 8);
  Put(ext, 42, out.size(), 4);
  return true;
}

bool RewriteHeader(Bytes& file, const SongSpec& spec, std::string* error) {
  // The header object's size covers everything up to the data that follows it; the object count is
  // at 24, and objects start at 30, after 2 more bytes.
  std::size_t headerSize = std::size_t(Get(file, 16, 8));
  uint32_t count = uint32_t(Get(file, 24, 4));
  Bytes objects;
  std::size_t pos = 30;
  for (uint32_t i = 0; i < count; ++i) {
    std::size_t size = std::size_t(Get(file, pos + 16, 8));
    Bytes obj(file.begin() + pos, file.begin() + pos + size);
    if (std::memcmp(obj.data(), kHeaderExtension, 16) == 0 && !RewriteExtension(obj, spec.languages)) {
      *error = "unexpected header extension";
      return false;
    }
    objects.insert(objects.end(), obj.begin(), obj.end());
    pos += size;
  }
  auto add = [&](const Bytes& obj) {
    objects.insert(objects.end(), obj.begin(), obj.end());
    ++count;
  };
  // A group needs at least two streams; with an empty exclusionStreams every audio stream, 1
  // through languages.size(), is listed, so the default spec gives {1, 2}.
  if (spec.exclusionGroup && spec.languages.size() > 1) {
    std::vector<int> group = spec.exclusionStreams;
    if (group.empty())
      for (std::size_t n = 1; n <= spec.languages.size(); ++n) group.push_back(int(n));
    // Body: the exclusion type GUID, a 2-byte stream count, then each stream number in 2 bytes.
    Bytes body(kExclusionLanguage, kExclusionLanguage + 16);
    Append(body, group.size(), 2);
    for (int n : group) Append(body, uint64_t(n), 2);
    add(Object(kMutualExclusion, body));
  }
  if (spec.pictureStream) {
    Bytes body(kJfifMedia, kJfifMedia + 16);
    body.insert(body.end(), kNoErrorCorrection, kNoErrorCorrection + 16);
    Append(body, 0, 8);       // time offset
    Append(body, 12, 4);      // type-specific data: width, height, reserved
    Append(body, 0, 4);       // no error correction data
    // The stream number follows the audio streams: with three languages the picture stream is
    // number 4; 4 reserved bytes and the 12 bytes announced above (width 64, height 64, reserved)
    // follow.
    Append(body, spec.languages.size() + 1, 2);
    Append(body, 0, 4);
    Append(body, 64, 4);
    Append(body, 64, 4);
    Append(body, 0, 4);
    add(Object(kStreamProperties, body));
  }
  if (spec.scriptCommands > 0) {
    // Starts with 16 zero bytes, then the command count and one command type.
    Bytes body(16, 0);
    Append(body, uint64_t(spec.scriptCommands), 2);
    Append(body, 1, 2);
    const std::string type = "TEXT";
    // The type name length counts characters with the terminator, 5 for "TEXT", not bytes as in
    // the language list.
    Append(body, type.size() + 1, 2);
    for (char c : type) Append(body, uint8_t(c), 2);
    Append(body, 0, 2);
    for (int i = 0; i < spec.scriptCommands; ++i) {
      // Command i is at i * 1000 + 500 ms and named by one letter, so command 1 is "b" at 1500 ms.
      Append(body, uint64_t(i) * 1000 + 500, 4);  // presentation time, ms
      Append(body, 0, 2);                          // type index
      Append(body, 2, 2);                          // name: one character and its terminator
      Append(body, uint8_t('a' + i % 26), 2);
      Append(body, 0, 2);
    }
    add(Object(kScriptCommand, body));
  }
  // Only the header object's first 30 bytes are kept from the old header; all its objects come
  // from the rebuilt list.
  Bytes out(file.begin(), file.begin() + 30);
  out.insert(out.end(), objects.begin(), objects.end());
  // At this point out holds just the header, so its length is the new header size written at 16.
  Put(out, 16, out.size(), 8);
  Put(out, 24, count, 4);
  out.insert(out.end(), file.begin() + headerSize, file.end());
  // Keep the file size of the file properties object true.
  for (std::size_t p = 30; p + 24 <= out.size() && p < out.size() - (file.size() - headerSize);) {
    // The walk stops at the new header's end, which is out's length less the unchanged data after
    // the old header.
    std::size_t size = std::size_t(Get(out, p + 16, 8));
    if (std::memcmp(out.data() + p, kFileProperties, 16) == 0) {
      Put(out, p + 24 + 16, out.size(), 8);
      // flags follow file id, size, date, packet count, play and send duration, preroll
      if (!spec.seekable) Put(out, p + 24 + 64, Get(out, p + 24 + 64, 4) & ~uint64_t(2), 4);
      // Play duration is 40 bytes into the body, after the 16-byte file id and the size, date and
      // packet count; seekable is bit 2 of the flags 64 bytes in.
      if (spec.zeroDuration) Put(out, p + 24 + 40, 0, 8);
    }
    // A size below 24 would never advance p, so the walk ends there.
    if (size < 24) break;
    p += size;
  }
  file = std::move(out);
  return true;
}

}  // namespace

// The file is written twice: once by the muxer, then once more with the rewritten header.
bool WriteSong(const std::string& path, const SongSpec& spec, std::string* error) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "asf", path.c_str()) < 0) {
    *error = "no ASF muxer";
    return false;
  }
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  std::vector<AVCodecContext*> encoders;
  // Encoders are added only while every earlier one opened, so a missing codec creates no encoder
  // context.
  bool ok = codec != nullptr;
  for (std::size_t s = 0; ok && s < spec.languages.size(); ++s) {
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    encoders.push_back(c);
    c->sample_rate = spec.sampleRate;
    av_channel_layout_default(&c->ch_layout, spec.channels);
    // Planar float input with a time base of one tick per sample, so frame pts count samples.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = spec.bitRate;
    c->time_base = {1, spec.sampleRate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
    st->time_base = c->time_base;
    // Any language makes the muxer write the objects the rewrite fills in.
    av_dict_set(&st->metadata, "language", "eng", 0);
  }
  // The error set here is kept; the fallback message below is used only when none was set.
  if (!ok || avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(fmt, nullptr) < 0) {
    *error = "cannot start the ASF file (wmav2 encoder missing?)";
    ok = false;
  }
  AVPacket* pkt = av_packet_alloc();
  // Samples per stream: the default 22050 * 40 * 100 / 1000 = 88200, which is 4 s.
  const int64_t total = int64_t(spec.sampleRate) * spec.blocks * kBlockMs / 1000;
  for (std::size_t s = 0; ok && s < encoders.size(); ++s) {
    AVCodecContext* c = encoders[s];
    AVFrame* frame = av_frame_alloc();
    int64_t done = 0;
    for (bool draining = false; ok;) {
      if (!draining) {
        // The last frame holds fewer than frame_size real samples; when none are left, a null
        // frame starts draining the encoder.
        int n = int(std::min<int64_t>(c->frame_size, total - done));
        if (n <= 0) {
          draining = true;
          avcodec_send_frame(c, nullptr);
        } else {
          // Every frame is a full frame_size, and samples past n are zero-filled, but done
          // advances only by n.
          frame->nb_samples = c->frame_size;
          frame->format = c->sample_fmt;
          av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
          av_frame_get_buffer(frame, 0);
          for (int i = 0; i < c->frame_size; ++i) {
            int64_t t = done + i;
            // The block is the 100 ms slot of sample t: at 22050 Hz, t = 4410 gives 4410 * 1000 /
            // 100 / 22050 = 2.
            int block = int(t * 1000 / kBlockMs / spec.sampleRate);
            float v = i < n ? float(0.5 * std::sin(2 * M_PI * ToneHz(int(s), block) * double(t) / spec.sampleRate)) : 0.f;
            for (int ch = 0; ch < spec.channels; ++ch) reinterpret_cast<float*>(frame->data[ch])[i] = v;
          }
          // pts counts samples already sent, matching the 1/sampleRate time base.
          frame->pts = done;
          done += n;
          ok = avcodec_send_frame(c, frame) >= 0;
          av_frame_unref(frame);
        }
      }
      int r;
      // All packets ready are taken after each send; EAGAIN ends the inner loop and another frame
      // is sent, while EOF after draining ends this stream.
      while ((r = avcodec_receive_packet(c, pkt)) == 0) {
        pkt->stream_index = int(s);
        // The muxer may change a stream's time base when it writes the header, so packets are
        // converted to the one it left.
        av_packet_rescale_ts(pkt, c->time_base, fmt->streams[s]->time_base);
        ok = ok && av_interleaved_write_frame(fmt, pkt) >= 0;
      }
      if (r == AVERROR_EOF) break;
    }
    av_frame_free(&frame);
  }
  av_packet_free(&pkt);
  if (ok && av_write_trailer(fmt) < 0) ok = false;
  // Encoders and the output are freed on failure as well as on success, before the result is
  // reported.
  for (AVCodecContext* c : encoders) avcodec_free_context(&c);
  if (fmt->pb) avio_closep(&fmt->pb);
  avformat_free_context(fmt);
  if (!ok) {
    if (error->empty()) *error = "encoding failed";
    return false;
  }
  // The muxer's file is read whole, so the rewrite can change sizes anywhere in the header.
  std::ifstream in(path, std::ios::binary);
  Bytes file{std::istreambuf_iterator<char>(in), {}};
  in.close();
  if (!RewriteHeader(file, spec, error)) return false;
  if (spec.garbageAudio) {
    // The header (and the data object's own 50-byte head) stay valid; the packets become noise.
    uint32_t x = 2463534242u;
    // Everything from the data object's 50-byte head onward becomes xorshift noise, the same bytes
    // on every run because the seed is fixed.
    for (std::size_t i = std::size_t(Get(file, 16, 8)) + 50; i < file.size(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      file[i] = uint8_t(x);
    }
  }
  // The file is truncated first, since the rewritten header can be longer than the muxer's.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return bool(out);
}

// Goertzel filter over the first channel only; count is the number of int16 values across all
// channels.
double ToneEnergy(const int16_t* samples, std::size_t count, int channels, int sampleRate, double hz) {
  std::size_t frames = count / channels;
  if (frames == 0) return 0;
  // For a pure tone of amplitude A the result is about A squared, so the 0.5 tones written above
  // give about 0.25.
  double coeff = 2 * std::cos(2 * M_PI * hz / sampleRate), s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double s0 = samples[i * channels] / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Dividing by frames squared keeps the value independent of the window length.
  return 4 * power / (double(frames) * double(frames));
}

int DetectBlock(const int16_t* samples, std::size_t count, int channels, int sampleRate, int stream, int blocks) {
  int best = -1;
  // best stays -1 when no block has energy above 0, and the threshold below rejects that case.
  double bestEnergy = 0, total = 0;
  for (int b = 0; b < blocks; ++b) {
    double e = ToneEnergy(samples, count, channels, sampleRate, ToneHz(stream, b));
    total += e;
    if (e > bestEnergy) bestEnergy = e, best = b;
  }
  // The winner must carry most of what the candidates hold together.
  return bestEnergy > 0.01 && bestEnergy > 0.5 * total ? best : -1;
}

}  // namespace qmztest
