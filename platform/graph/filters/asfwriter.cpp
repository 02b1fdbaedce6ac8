// The ASF writer filter and the codec list (see asfwriter.h).
#include "platform/graph/asfwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/com/combase.h"
#include "platform/graph/basefilter.h"

namespace platform {
namespace {

// Sample rates offered by WMEnumerateCodecs; each is paired with both channel counts and with
// every bitrate in kKbps that stays below the raw 16-bit PCM rate.
constexpr int kRates[] = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
// Bitrates in kilobits per second; WMEnumerateCodecs multiplies them by 1000.
constexpr int kKbps[] = {320, 256, 192, 160, 128, 96, 80, 64, 48, 40, 32, 24};
constexpr int kWmaExtraBytes = 10;

// Space kept allocated ahead of what has been written: enough for the encoders' last packets,
// the muxer's interleaving queue (at most one second of both streams, see kInterleaveDelay),
// the index and the header rewrite that finish a file.
constexpr int64_t kReserveBytes = 512 * 1024;
// One second in microseconds, given to the muxer as max_interleave_delta in OpenFile.
constexpr int64_t kInterleaveDelayUs = 1000 * 1000;
// Size of the buffer handed to avio_alloc_context; the AVIO context then holds it, and FreeStreams
// frees it through pb->buffer.
constexpr int kIoBufferBytes = 64 * 1024;

// Samples per frame used for nBlockAlign in WmaFormat: 512 up to 16000 Hz, 1024 up to 22050 Hz and
// 2048 above, so 44100 Hz gives 2048.
int WmaFrameLength(int rate) {
  if (rate <= 16000) return 512;
  if (rate <= 22050) return 1024;
  return 2048;
}

// Builds one entry of the WMA format list. nBlockAlign is the bytes one frame takes at the given
// bitrate, capped at 32768. For example, 128000 bit/s at 44100 Hz gives 128000 × 2048 / (8 ×
// 44100) = 743. The sample size is set to the same value.
CMediaType WmaFormat(int rate, int channels, int bitrate) {
  CMediaType mt(MEDIATYPE_Audio);
  mt.SetSubtype(WMMEDIASUBTYPE_WMAudioV8);
  mt.SetFormatType(FORMAT_WaveFormatEx);
  BYTE* block = mt.AllocFormatBuffer(sizeof(WAVEFORMATEX) + kWmaExtraBytes);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(block);
  wf->wFormatTag = WAVE_FORMAT_WMAUDIO2;
  wf->nChannels = static_cast<WORD>(channels);
  wf->nSamplesPerSec = static_cast<DWORD>(rate);
  wf->nAvgBytesPerSec = static_cast<DWORD>(bitrate / 8);
  wf->nBlockAlign = static_cast<WORD>(std::min<int64_t>(int64_t{bitrate} * WmaFrameLength(rate) / (8 * rate), 32768));
  wf->wBitsPerSample = 16;
  wf->cbSize = kWmaExtraBytes;
  mt.SetSampleSize(wf->nBlockAlign);
  return mt;
}

// The single WMV2 entry listed by WMEnumerateCodecs, with a fixed size and frame time. It is
// marked temporally compressed and of variable sample size.
CMediaType Wmv2Format() {
  CMediaType mt = MakeVideoInfoType(WMMEDIASUBTYPE_WMV2, 320, 240, 24, MakeFourcc('W', 'M', 'V', '2'), 666666);
  mt.SetTemporalCompression(TRUE);
  mt.SetVariableSize();
  return mt;
}

// Maps library errors to HRESULTs. ENOSPC becomes HRESULT_DISK_FULL. Other errno-style codes
// (negative, with magnitude under 65536) go into the low 16 bits of 0x80070000, so AVERROR(EACCES)
// = -13 gives 0x8007000D. Anything else, including tagged codes such as AVERROR_EOF and values of
// zero or more, gives E_FAIL.
HRESULT HresultFromAv(int err) {
  if (err == AVERROR(ENOSPC)) return HRESULT_DISK_FULL;
  if (err < 0 && err > -65536) return static_cast<HRESULT>(0x80070000u | static_cast<uint32_t>(-err));
  return E_FAIL;
}

// The file under the muxer: plain writes, with blocks reserved ahead of the write position.
class FileSink {
 public:
  // A sink destroyed while still open deletes its file; a file is kept only through an explicit
  // Close(true).
  ~FileSink() { Close(false); }

  // Truncates any existing file and reserves 1 MiB up front (twice kReserveBytes). If fallocate
  // fails here, m_reserveWorks stays false, and the sink then neither reserves space nor reports a
  // full disk. Returns false with errno set by open.
  bool Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    m_path = path;
    m_reserveWorks = Reserve(kReserveBytes * 2);
    return true;
  }

  // Closes; removes the file when `keep` is false. Frees the blocks reserved beyond the end.
  void Close(bool keep) {
    if (m_fd < 0) return;
    // Blocks reserved with FALLOC_FL_KEEP_SIZE lie past the end of the file, so truncating to the
    // written size releases them. When truncating fails, the file is deleted instead of kept.
    if (keep && m_reserveWorks) {
      if (::ftruncate(m_fd, m_size) != 0) keep = false;
    }
    ::close(m_fd);
    m_fd = -1;
    if (!keep) ::unlink(m_path.c_str());
  }

  // Set once growing the reservation fails; writes still go on into the space already reserved.
  bool DiskFull() const { return m_diskFull; }
  int64_t Size() const { return m_size; }

  // AVIO write callback. Before writing, it keeps at least kReserveBytes reserved past the end of
  // this write, topping up to twice that. Example: with 1048576 reserved, m_pos 600000 and size
  // 65536, the sum 600000 + 65536 + 524288 exceeds the reservation, so 665536 more bytes are
  // reserved, reaching m_pos + size + 1 MiB. A failed reservation only sets m_diskFull. A failed
  // pwrite returns the negated errno, which HresultFromAv maps.
  static int Write(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FileSink*>(opaque);
    if (self->m_reserveWorks && !self->m_diskFull && self->m_pos + size + kReserveBytes > self->m_reserved) {
      if (!self->Reserve(self->m_pos + size + kReserveBytes * 2 - self->m_reserved)) self->m_diskFull = true;
    }
    int done = 0;
    // pwrite may write less than asked or be interrupted. The loop retries on EINTR and continues
    // where it stopped, at the explicit offset m_pos, which Seek moves.
    while (done < size) {
      const ssize_t n = ::pwrite(self->m_fd, buf + done, static_cast<size_t>(size - done), self->m_pos);
      if (n < 0) {
        if (errno == EINTR) continue;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
      self->m_pos += n;
    }
    // m_size is the furthest byte ever written, not the position. When the muxer seeks back to
    // rewrite the header, the size stays at the end of the data.
    self->m_size = std::max(self->m_size, self->m_pos);
    return size;
  }

  // AVIO seek callback. AVSEEK_FORCE is ignored, and AVSEEK_SIZE reports the written size without
  // moving. The other modes only move m_pos, the offset of the next pwrite.
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileSink*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return self->m_size;
      case SEEK_SET: self->m_pos = offset; break;
      case SEEK_CUR: self->m_pos += offset; break;
      case SEEK_END: self->m_pos = self->m_size + offset; break;
      default: return AVERROR(EINVAL);
    }
    return self->m_pos;
  }

 private:
  // Reserves `more` bytes from the current end of the reservation without changing the file size;
  // m_reserved grows only when fallocate succeeds.
  bool Reserve(int64_t more) {
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_reserved, more) != 0) return false;
    m_reserved += more;
    return true;
  }

  int m_fd = -1;
  std::string m_path;
  int64_t m_pos = 0;
  int64_t m_size = 0;
  int64_t m_reserved = 0;  // bytes from 0 that have blocks
  bool m_reserveWorks = false;
  bool m_diskFull = false;
};

class CAsfWriter;

// Input pin for one stream. m_index is its position in both m_pins and m_streams, and type checks
// and samples are handed to the writer by that index.
class CAsfInputPin final : public CBaseInputPin {
 public:
  CAsfInputPin(CAsfWriter* writer, CCritSec* lock, HRESULT* hr, const char* name, size_t index);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  // End of stream is accepted and nothing more is done; the file is finished only when the filter
  // stops or is destroyed.
  HRESULT EndOfStream() override { return S_OK; }

 private:
  CAsfWriter* m_writer;
  size_t m_index;
};

// Encodes PCM input to WMA v2 and RGB24 input to WMV2, one input pin per profile stream, and muxes
// the result through libavformat into a FileSink. m_csFilter guards state, pins and configuration,
// while m_writeLock guards the muxer and encoders. Where both are taken, m_csFilter comes first
// (Pause, Stop). Write takes only m_writeLock.
class CAsfWriter final : public CBaseFilter, public IFileSinkFilter2, public IConfigAsfWriter {
 public:
  explicit CAsfWriter(IUnknown* outer) : CBaseFilter("WM ASF Writer", outer, &m_csFilter, CLSID_WMAsfWriter) {}
  // Finishing here keeps a recording that was still open when the filter is released, as Stop
  // would.
  ~CAsfWriter() override {
    {
      std::lock_guard<std::mutex> l(m_writeLock);
      FinishLocked();
    }
    for (CAsfInputPin* p : m_pins) delete p;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IFileSinkFilter || iid == IID_IFileSinkFilter2)
      return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    if (iid == IID_IConfigAsfWriter) return GetInterface(static_cast<IConfigAsfWriter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
  }

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<size_t>(n)] : nullptr;
  }
  // Flagged as a renderer, so the graph counts it among its renderers (see filtergraph.h).
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // The file is opened and its header written only on leaving the stopped state; a Pause from
  // running keeps the open file. If opening fails, the filter stays stopped and the caller gets
  // the error.
  HRESULT Pause() override {
    CAutoLock l(m_csFilter);
    if (m_State == State_Stopped) {
      const HRESULT hr = OpenFile();
      if (FAILED(hr)) return hr;
    }
    return CBaseFilter::Pause();
  }

  // Calls base Stop under the filter lock, then takes the write lock to finish. This order (filter
  // lock, then write lock) matches OpenFile as called from Pause and must stay the same in both
  // places.
  HRESULT Stop() override {
    CAutoLock l(m_csFilter);
    const HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> w(m_writeLock);
    FinishLocked();
    return hr;
  }

  // IFileSinkFilter2
  HRESULT SetFileName(const char* name, const AM_MEDIA_TYPE*) override {
    // An empty name is rejected like a null one. The name is used only at the next OpenFile, so it
    // can be set only while stopped.
    if (!name || !*name) return E_POINTER;
    CAutoLock l(m_csFilter);
    if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
    m_fileName = name;
    return S_OK;
  }
  // The name is copied into CoTaskMemAlloc memory, which the caller frees. The media type, if
  // asked for, comes back zeroed. With no name set, *name stays null and the result is E_FAIL.
  HRESULT GetCurFile(char** name, AM_MEDIA_TYPE* mt) override {
    if (!name) return E_POINTER;
    CAutoLock l(m_csFilter);
    *name = nullptr;
    if (mt) std::memset(mt, 0, sizeof *mt);
    if (m_fileName.empty()) return E_FAIL;
    *name = static_cast<char*>(CoTaskMemAlloc(m_fileName.size() + 1));
    if (!*name) return E_OUTOFMEMORY;
    std::memcpy(*name, m_fileName.c_str(), m_fileName.size() + 1);
    return S_OK;
  }
  HRESULT SetMode(DWORD flags) override {
    m_mode = flags;
    return S_OK;
  }
  HRESULT GetMode(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = m_mode;
    return S_OK;
  }

  // IConfigAsfWriter
  HRESULT ConfigureFilterUsingProfile(const WMProfile* profile) override;
  // Returns the first failure recorded since the last OpenFile, E_FAIL when only finishing failed,
  // and S_OK otherwise.
  HRESULT GetWriteError() override {
    std::lock_guard<std::mutex> l(m_writeLock);
    return m_error;
  }

  HRESULT CheckType(size_t index, const CMediaType* mt) const;
  HRESULT Write(size_t index, IMediaSample* sample);

 private:
  // Per-stream state. config and video come from the profile and last until the profile changes.
  // The library objects and timing fields are set by OpenStream and cleared by FreeStreams.
  struct Stream {
    WMStreamConfig config;
    bool video = false;
    // Belongs to m_ctx and is freed with it.
    AVStream* st = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    // audio
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Time of the next audio frame in samples (the encoder time base is 1/sample rate), starting
    // at padding.
    int64_t nextPts = 0;
    int padding = 0;  // the encoder's delay in samples
    // Bytes per interleaved 16-bit PCM sample frame: channels × 2, so 4 for stereo.
    int blockAlign = 4;
    // video
    SwsContext* sws = nullptr;
    int width = 0;
    int height = 0;  // as received: negative = top-down
    // Time of the last video frame written, in frames; the value -1 lets a first frame at time 0
    // through.
    int64_t lastPts = -1;
    // Frames per second, which is also the denominator of the video time base.
    int fps = 15;
  };

  HRESULT OpenFile();
  HRESULT OpenStream(Stream& s, size_t index);
  void FinishLocked();
  void FreeStreams();
  HRESULT WriteAudio(Stream& s, const uint8_t* data, long bytes);
  HRESULT WriteVideo(Stream& s, const uint8_t* data, long bytes, IMediaSample* sample);
  HRESULT Encode(Stream& s, AVFrame* frame);
  HRESULT AudioFrames(Stream& s, bool last);
  static bool AddSilence(Stream& s, int samples);
  void Fail(HRESULT hr);

  CCritSec m_csFilter;
  std::vector<CAsfInputPin*> m_pins;
  std::vector<Stream> m_streams;  // in pin order; changed only while stopped
  std::string m_fileName;
  DWORD m_mode = 0;

  std::mutex m_writeLock;  // the muxer, the encoders and what follows
  AVFormatContext* m_ctx = nullptr;
  std::unique_ptr<FileSink> m_file;
  // True from a successful OpenFile until FinishLocked; Write refuses samples while it is false.
  bool m_open = false;
  // Set only during FinishLocked, so that Encode ignores a full disk and writes into the reserved
  // space.
  bool m_finishing = false;
  // First error since OpenFile; Fail never overwrites it.
  HRESULT m_error = S_OK;
  // One packet reused for every receive in Encode.
  AVPacket* m_packet = nullptr;
};

CAsfInputPin::CAsfInputPin(CAsfWriter* writer, CCritSec* lock, HRESULT* hr, const char* name, size_t index)
    : CBaseInputPin("ASF writer input", writer, lock, hr, name), m_writer(writer), m_index(index) {}

HRESULT CAsfInputPin::CheckMediaType(const CMediaType* mt) { return m_writer->CheckType(m_index, mt); }

// Base Receive checks state and type first. Any result other than S_OK, including S_FALSE, is
// passed back without writing.
HRESULT CAsfInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_writer->Write(m_index, sample);
}

// Validates every stream before changing anything, so a rejected profile leaves pins and streams
// as they were. Streams are sorted by number, so pin order follows stream numbers rather than
// profile order: video numbered 1 and audio numbered 2 make pin 0 the video pin. Numbers must be
// distinct and from 1 to 63. Audio must be the WMA v8 subtype with 1–2 channels, 8000–48000 Hz, 16
// bits and at least 24000 bit/s. Video must be WMV2 with width 2–4096, a nonzero height of either
// sign up to 4096, and a nonzero bitrate.
HRESULT CAsfWriter::ConfigureFilterUsingProfile(const WMProfile* profile) {
  if (!profile) return E_POINTER;
  CAutoLock l(m_csFilter);
  if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
  if (profile->streams.empty()) return E_INVALIDARG;
  std::vector<WMStreamConfig> configs = profile->streams;
  std::sort(configs.begin(), configs.end(),
            [](const WMStreamConfig& a, const WMStreamConfig& b) { return a.streamNumber < b.streamNumber; });
  for (size_t i = 0; i < configs.size(); ++i) {
    const WMStreamConfig& c = configs[i];
    if (c.streamNumber < 1 || c.streamNumber > 63) return E_INVALIDARG;
    if (i > 0 && configs[i - 1].streamNumber == c.streamNumber) return E_INVALIDARG;
    if (c.majorType == WMMEDIATYPE_Audio) {
      const WAVEFORMATEX* wf = AudioFormat(c.mediaType);
      if (c.mediaType.subtype != WMMEDIASUBTYPE_WMAudioV8 || !wf || wf->nChannels < 1 || wf->nChannels > 2 ||
          wf->nSamplesPerSec < 8000 || wf->nSamplesPerSec > 48000 || wf->wBitsPerSample != 16 || c.bitrate < 24000)
        return E_INVALIDARG;
    } else if (c.majorType == WMMEDIATYPE_Video) {
      const BITMAPINFOHEADER* bih = VideoBitmapHeader(c.mediaType);
      if (c.mediaType.subtype != WMMEDIASUBTYPE_WMV2 || !bih || bih->biWidth < 2 || bih->biWidth > 4096 ||
          bih->biHeight == 0 || std::abs(bih->biHeight) > 4096 || c.bitrate == 0)
        return E_INVALIDARG;
    } else {
      return E_INVALIDARG;
    }
  }
  // Pins go with the old profile; connected ones would dangle.
  for (CAsfInputPin* p : m_pins)
    if (p->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  for (CAsfInputPin* p : m_pins) delete p;
  m_pins.clear();
  m_streams.clear();
  // Pins are numbered per kind from 01, so audio, video, audio gives Audio Input 01, Video Input
  // 01, Audio Input 02.
  int audio = 0, video = 0;
  for (size_t i = 0; i < configs.size(); ++i) {
    Stream s;
    s.config = configs[i];
    s.video = configs[i].majorType == WMMEDIATYPE_Video;
    char name[32];
    std::snprintf(name, sizeof name, s.video ? "Video Input %02d" : "Audio Input %02d", s.video ? ++video : ++audio);
    HRESULT hr = S_OK;
    m_pins.push_back(new CAsfInputPin(this, &m_csFilter, &hr, name, i));
    m_streams.push_back(std::move(s));
  }
  // Tells the base filter that the set of pins changed, for pin enumerators.
  IncrementPinVersion();
  return S_OK;
}

// Accepts only input the encoders take without resampling or remixing. Audio must be 16-bit PCM
// with exactly the profile's channel count and rate, and an nBlockAlign of channels × 2 (4 for
// stereo). Video must be uncompressed 24-bit RGB with the profile's width and height magnitude, in
// either row order. OpenStream later reads the height sign from the connected type.
HRESULT CAsfWriter::CheckType(size_t index, const CMediaType* mt) const {
  if (index >= m_streams.size() || !mt) return E_FAIL;
  const Stream& s = m_streams[index];
  if (!s.video) {
    const WAVEFORMATEX* want = AudioFormat(s.config.mediaType);
    const WAVEFORMATEX* wf = AudioFormat(*mt);
    if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || !wf || !want) return E_FAIL;
    if (wf->wFormatTag != WAVE_FORMAT_PCM || wf->wBitsPerSample != 16 || wf->nChannels != want->nChannels ||
        wf->nSamplesPerSec != want->nSamplesPerSec || wf->nBlockAlign != wf->nChannels * 2)
      return E_FAIL;
    return S_OK;
  }
  const BITMAPINFOHEADER* want = VideoBitmapHeader(s.config.mediaType);
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(*mt);
  if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_RGB24 || !bih || !want) return E_FAIL;
  if (bih->biBitCount != 24 || bih->biCompression != BI_RGB || bih->biWidth != want->biWidth ||
      std::abs(bih->biHeight) != std::abs(want->biHeight))
    return E_FAIL;
  return S_OK;
}

// Creates the stream in m_ctx, plus its encoder, from the profile and the pin's connected type.
// Each object is stored in the Stream before any failure return, so FreeStreams in OpenFile
// releases a half-built stream.
HRESULT CAsfWriter::OpenStream(Stream& s, size_t index) {
  const bool video = s.video;
  const AVCodec* codec = avcodec_find_encoder(video ? AV_CODEC_ID_WMV2 : AV_CODEC_ID_WMAV2);
  if (!codec) return VFW_E_CANNOT_CONNECT;
  s.st = avformat_new_stream(m_ctx, nullptr);
  s.enc = avcodec_alloc_context3(codec);
  s.frame = av_frame_alloc();
  if (!s.st || !s.enc || !s.frame) return E_OUTOFMEMORY;
  s.enc->bit_rate = s.config.bitrate;
  s.enc->thread_count = 1;
  // When the format asks for global headers, the codec setup goes into extradata, which
  // avcodec_parameters_from_context copies to the stream.
  if (m_ctx->oformat->flags & AVFMT_GLOBALHEADER) s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const CMediaType& in = m_pins[index]->CurrentMediaType();
  if (!video) {
    const WAVEFORMATEX* wf = AudioFormat(s.config.mediaType);
    s.enc->sample_rate = static_cast<int>(wf->nSamplesPerSec);
    av_channel_layout_default(&s.enc->ch_layout, wf->nChannels);
    // The encoder takes planar float. swr converts the interleaved 16-bit input at the same rate
    // and layout, so only the sample format changes.
    s.enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.enc->time_base = AVRational{1, s.enc->sample_rate};
    if (avcodec_open2(s.enc, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    s.blockAlign = wf->nChannels * 2;
    if (swr_alloc_set_opts2(&s.swr, &s.enc->ch_layout, AV_SAMPLE_FMT_FLTP, s.enc->sample_rate, &s.enc->ch_layout,
                            AV_SAMPLE_FMT_S16, s.enc->sample_rate, 0, nullptr) < 0 ||
        swr_init(s.swr) < 0)
      return E_FAIL;
    // The FIFO starts with room for four frames and grows on write as needed.
    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, wf->nChannels, s.enc->frame_size * 4);
    if (!s.fifo) return E_OUTOFMEMORY;
    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->nb_samples = s.enc->frame_size;
    av_channel_layout_copy(&s.frame->ch_layout, &s.enc->ch_layout);
    s.frame->sample_rate = s.enc->sample_rate;
    if (av_frame_get_buffer(s.frame, 0) < 0) return E_OUTOFMEMORY;
    // The encoder's packets start initial_padding samples before the frames they come from, and
    // a decoder's output starts with the first packet: primed with that much silence and with
    // times counted from after it, the decoded sound lines up with the samples received (and the
    // file has no negative times). The same silence at the end lets the last samples out.
    s.padding = std::max(s.enc->initial_padding, 0);
    if (!AddSilence(s, s.padding)) return E_OUTOFMEMORY;
    s.nextPts = s.padding;
  } else {
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(s.config.mediaType);
    const BITMAPINFOHEADER* got = VideoBitmapHeader(in);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(s.config.mediaType.Format());
    s.width = bih->biWidth;
    // The row order WriteVideo reads comes from the height sign of the connected type, not the
    // profile's.
    s.height = got ? got->biHeight : bih->biHeight;
    const REFERENCE_TIME frame = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : 666666;
    // AvgTimePerFrame is in 100 ns units, so 666666 gives 15 fps and 333333 gives 30. The result
    // is clamped to 1–60.
    s.fps = std::clamp(static_cast<int>(std::lround(10000000.0 / static_cast<double>(frame))), 1, 60);
    // The encoder width is rounded up to an even number (321 becomes 322); WriteVideo fills the
    // extra column.
    s.enc->width = (s.width + 1) & ~1;
    s.enc->height = std::abs(s.height);
    s.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    s.enc->time_base = AVRational{1, s.fps};
    s.enc->framerate = AVRational{s.fps, 1};
    // maxKeyFrameSpacing is in 100 ns units. At 15 fps, 30000000 (3 s) gives 45 frames between key
    // frames, with a minimum of 1. Zero or less gives 12 seconds' worth: 180 frames at 15 fps.
    s.enc->gop_size = s.config.maxKeyFrameSpacing > 0
                          ? static_cast<int>(std::max<int64_t>(1, s.config.maxKeyFrameSpacing * s.fps / 10000000))
                          : 12 * s.fps;
    // The buffer window bounds how far the rate may stray: a constrained rate over that window.
    s.enc->rc_max_rate = s.config.bitrate;
    // Buffer size in bits is the bitrate times the window in seconds, with a 1 s minimum, capped
    // at INT32_MAX. At 500000 bit/s, 3000 ms gives 1500000 and 0 ms gives 500000.
    s.enc->rc_buffer_size = static_cast<int>(std::min<int64_t>(
        INT32_MAX, int64_t{s.config.bitrate} * std::max<DWORD>(s.config.bufferWindowMs, 1000) / 1000));
    if (avcodec_open2(s.enc, codec, nullptr) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = s.enc->width;
    s.frame->height = s.enc->height;
    if (av_frame_get_buffer(s.frame, 0) < 0) return E_OUTOFMEMORY;
    // The scaler reads BGR24, the byte order of RGB24 samples, at the unpadded width, and writes
    // into the even-width frame.
    s.sws = sws_getContext(s.width, s.enc->height, AV_PIX_FMT_BGR24, s.width, s.enc->height, AV_PIX_FMT_YUV420P,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.sws) return E_FAIL;
  }
  if (avcodec_parameters_from_context(s.st->codecpar, s.enc) < 0) return E_FAIL;
  // The muxer may change st->time_base when the header is written, which is why Encode rescales
  // each packet.
  s.st->time_base = s.enc->time_base;
  return S_OK;
}

// Called from Pause with the filter lock held. It needs a profile, a file name and every pin
// connected. Any file still open is finished first and the error is reset. Encoders are opened
// before the file is created, so a configuration they reject leaves no file. On a later failure
// the file is deleted, everything is freed and m_open stays false.
HRESULT CAsfWriter::OpenFile() {
  if (m_streams.empty()) return VFW_E_NOT_CONNECTED;
  if (m_fileName.empty()) return E_FAIL;
  for (CAsfInputPin* p : m_pins)
    if (!p->IsConnected()) return VFW_E_NOT_CONNECTED;
  std::lock_guard<std::mutex> l(m_writeLock);
  FinishLocked();
  m_error = S_OK;
  if (avformat_alloc_output_context2(&m_ctx, nullptr, "asf", nullptr) < 0 || !m_ctx) return E_FAIL;
  // Bounds how far the muxer buffers one stream while waiting for another (see kReserveBytes).
  m_ctx->max_interleave_delta = kInterleaveDelayUs;
  HRESULT hr = S_OK;
  for (size_t i = 0; i < m_streams.size() && SUCCEEDED(hr); ++i) hr = OpenStream(m_streams[i], i);
  m_file = std::make_unique<FileSink>();
  // errno from open() becomes an HRESULT the same way as library errors, so ENOSPC becomes
  // HRESULT_DISK_FULL.
  if (SUCCEEDED(hr) && !m_file->Open(m_fileName)) hr = HresultFromAv(AVERROR(errno));
  if (SUCCEEDED(hr)) {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    // Custom AVIO: writable, with the FileSink as opaque, and seekable so the muxer can go back
    // and complete the header at the end. AVFMT_FLAG_CUSTOM_IO marks pb as the caller's, so
    // FreeStreams frees it itself.
    m_ctx->pb = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, m_file.get(), nullptr, &FileSink::Write,
                                            &FileSink::Seek)
                       : nullptr;
    if (!m_ctx->pb) {
      av_free(buffer);
      hr = E_OUTOFMEMORY;
    } else {
      m_ctx->pb->seekable = AVIO_SEEKABLE_NORMAL;
      m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
  }
  // Allocated even on the failure path; FreeStreams frees it either way.
  m_packet = av_packet_alloc();
  if (SUCCEEDED(hr) && !m_packet) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    const int err = avformat_write_header(m_ctx, nullptr);
    if (err < 0) hr = HresultFromAv(err);
  }
  if (FAILED(hr)) {
    if (m_file) m_file->Close(false);
    FreeStreams();
    return hr;
  }
  m_open = true;
  return S_OK;
}

// Releases everything OpenFile built and resets per-stream timing, so the next OpenFile starts
// from zero; config, video and the pins stay. Resetting m_file while its sink is still open
// deletes the file.
void CAsfWriter::FreeStreams() {
  for (Stream& s : m_streams) {
    avcodec_free_context(&s.enc);
    av_frame_free(&s.frame);
    swr_free(&s.swr);
    if (s.fifo) av_audio_fifo_free(s.fifo);
    s.fifo = nullptr;
    sws_freeContext(s.sws);
    s.sws = nullptr;
    s.st = nullptr;
    s.nextPts = 0;
    s.padding = 0;
    s.lastPts = -1;
  }
  if (m_ctx) {
    if (m_ctx->pb) {
      // The buffer is freed through pb, because avio_context_free leaves it and the context may
      // have replaced the one allocated in OpenFile.
      av_freep(&m_ctx->pb->buffer);
      avio_context_free(&m_ctx->pb);
    }
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
  }
  av_packet_free(&m_packet);
  m_file.reset();
}

// Flushes the encoders and writes the trailer; the file is kept when that worked.
void CAsfWriter::FinishLocked() {
  // Cleared first, so a nested call, or a Write after this point, returns at once.
  if (!m_open) return;
  m_open = false;
  m_finishing = true;
  bool ok = true;
  // Audio streams get the trailing silence (see OpenStream) and their last partial frame before
  // the encoder is drained with a null frame. After a failure, later encoders are not drained, but
  // the trailer is still written.
  for (Stream& s : m_streams) {
    if (!s.video && (!AddSilence(s, s.padding) || AudioFrames(s, true) != S_OK)) ok = false;
    if (ok && Encode(s, nullptr) != S_OK) ok = false;
  }
  if (av_write_trailer(m_ctx) < 0) ok = false;
  // The trailer passes through the AVIO buffer. Flushing and then checking pb->error catches a
  // failed write, which decides whether the file is kept.
  avio_flush(m_ctx->pb);
  if (m_ctx->pb->error < 0) ok = false;
  m_file->Close(ok);
  // A failure here is recorded only when nothing failed before.
  if (!ok && m_error == S_OK) m_error = E_FAIL;
  FreeStreams();
  m_finishing = false;
}

// Records the first error and finishes the file, which is kept if finishing itself succeeds, so
// data up to the failure may remain. Then sends EC_ERRORABORT with the error. Runs under
// m_writeLock when called from Write.
void CAsfWriter::Fail(HRESULT hr) {
  if (m_error == S_OK) m_error = hr;
  FinishLocked();
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

// A null frame starts draining. AVERROR_EOF from sending means the encoder was already drained and
// is not an error. Every ready packet is written before returning; EAGAIN or EOF from receiving
// ends the loop with S_OK.
HRESULT CAsfWriter::Encode(Stream& s, AVFrame* frame) {
  int err = avcodec_send_frame(s.enc, frame);
  if (err < 0 && err != AVERROR_EOF) return HresultFromAv(err);
  for (;;) {
    err = avcodec_receive_packet(s.enc, m_packet);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return S_OK;
    if (err < 0) return HresultFromAv(err);
    // Packet times are in the encoder's time base; the muxer needs the stream's.
    av_packet_rescale_ts(m_packet, s.enc->time_base, s.st->time_base);
    m_packet->stream_index = s.st->index;
    // The muxer takes the packet's data and leaves m_packet blank for the next receive.
    err = av_interleaved_write_frame(m_ctx, m_packet);
    if (err < 0) return HresultFromAv(err);
    // While finishing, the reserved space takes what is left.
    if (m_file->DiskFull() && !m_finishing) return HRESULT_DISK_FULL;
  }
}

// Appends `samples` silent planar float samples to the FIFO; a count of zero or less does nothing.
// Returns false if allocation or the FIFO write fails.
bool CAsfWriter::AddSilence(Stream& s, int samples) {
  if (samples <= 0) return true;
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, s.enc->ch_layout.nb_channels, samples, AV_SAMPLE_FMT_FLTP,
                                         0) < 0)
    return false;
  av_samples_set_silence(planes, 0, samples, s.enc->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
  const bool ok = av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(planes), samples) == samples;
  av_freep(&planes[0]);
  av_freep(&planes);
  return ok;
}

// Encodes every whole frame in the FIFO; `last` also encodes the rest, padded with silence.
HRESULT CAsfWriter::AudioFrames(Stream& s, bool last) {
  // With frame_size 2048 and 5000 samples queued, two frames are encoded and 904 samples remain.
  // When `last` is set, a third frame carries those 904 plus 1144 of silence. Each frame is
  // stamped with nextPts, which then grows by frame_size.
  const int n = s.enc->frame_size;
  while (av_audio_fifo_size(s.fifo) >= n || (last && av_audio_fifo_size(s.fifo) > 0)) {
    if (av_frame_make_writable(s.frame) < 0) return E_OUTOFMEMORY;
    const int got = av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), n);
    if (got < 0) return E_FAIL;
    if (got < n) av_samples_set_silence(s.frame->data, got, n - got, s.enc->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
    s.frame->pts = s.nextPts;
    s.nextPts += n;
    const HRESULT hr = Encode(s, s.frame);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

// Sample time stamps are not used: audio time is the count of samples received. A trailing partial
// sample frame is dropped, so 4410 bytes of stereo give 1102 samples and the last 2 bytes are
// ignored.
HRESULT CAsfWriter::WriteAudio(Stream& s, const uint8_t* data, long bytes) {
  const int samples = static_cast<int>(bytes / s.blockAlign);
  if (samples <= 0) return S_OK;
  uint8_t** planes = nullptr;
  if (av_samples_alloc_array_and_samples(&planes, nullptr, s.enc->ch_layout.nb_channels, samples,
                                         AV_SAMPLE_FMT_FLTP, 0) < 0)
    return E_OUTOFMEMORY;
  // Only the count the converter returns is queued.
  const int converted = swr_convert(s.swr, planes, samples, &data, samples);
  HRESULT hr = converted < 0 ? E_FAIL : S_OK;
  if (hr == S_OK && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(planes), converted) < converted)
    hr = E_OUTOFMEMORY;
  av_freep(&planes[0]);
  av_freep(&planes);
  return hr == S_OK ? AudioFrames(s, false) : hr;
}

// Maps start times in 100 ns units to frame numbers: 2000000 at 15 fps gives 3. Skips with S_OK
// any sample without a time, with a negative start, with a frame number not after the last, or too
// short for a full picture. So when two samples land on one frame, the first is kept.
HRESULT CAsfWriter::WriteVideo(Stream& s, const uint8_t* data, long bytes, IMediaSample* sample) {
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return S_OK;  // a frame without time has no place
  const int64_t pts = static_cast<int64_t>(std::llround(static_cast<double>(start) * s.fps / 10000000.0));
  if (start < 0 || pts <= s.lastPts) return S_OK;
  const int rows = std::abs(s.height);
  const int stride = DibWidthBytes(s.width, 24);
  if (bytes < static_cast<long>(stride) * rows) return S_OK;  // a short sample is not a picture
  if (av_frame_make_writable(s.frame) < 0) return E_OUTOFMEMORY;
  // Bottom-up rows are read from the last row up, so the picture is written upright.
  const uint8_t* src = s.height > 0 ? data + static_cast<size_t>(stride) * (rows - 1) : data;
  const int src_stride = s.height > 0 ? -stride : stride;
  sws_scale(s.sws, &src, &src_stride, 0, rows, s.frame->data, s.frame->linesize);
  // For an odd width the encoder frame has one extra luma column. Copying the last real pixel into
  // it (column 320 into 321 for width 321) makes the padding repeat the edge rather than hold
  // whatever was left in the buffer.
  if (s.enc->width != s.width) {
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = s.frame->data[0] + static_cast<size_t>(y) * s.frame->linesize[0];
      row[s.width] = row[s.width - 1];
    }
  }
  s.frame->pts = pts;
  s.lastPts = pts;
  return Encode(s, s.frame);
}

// Called from each pin's Receive; takes only m_writeLock. Outside a recording, every sample gets
// the recorded error or VFW_E_WRONG_STATE. Any writer result other than S_OK ends the recording
// through Fail.
HRESULT CAsfWriter::Write(size_t index, IMediaSample* sample) {
  std::lock_guard<std::mutex> l(m_writeLock);
  if (!m_open) return FAILED(m_error) ? m_error : VFW_E_WRONG_STATE;
  if (index >= m_streams.size()) return E_UNEXPECTED;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  // The length used is the smaller of the data length and the buffer size.
  const long bytes = std::min<long>(sample->GetActualDataLength(), sample->GetSize());
  Stream& s = m_streams[index];
  const HRESULT hr = s.video ? WriteVideo(s, data, bytes, sample) : WriteAudio(s, data, bytes);
  if (hr != S_OK) {
    Fail(hr);
    return hr;
  }
  return S_OK;
}

}  // namespace

// Lists a codec only when libavcodec has its encoder, and returns an empty list for any other
// major type. Audio formats skip bitrates not below the raw PCM rate: 8000 Hz mono is 128000 bit/s
// raw, so 96 kbit/s and below are listed and 128 and up are not.
std::vector<WMCodecInfo> WMEnumerateCodecs(const GUID& majorType) {
  std::vector<WMCodecInfo> codecs;
  if (majorType == WMMEDIATYPE_Audio && avcodec_find_encoder(AV_CODEC_ID_WMAV2)) {
    WMCodecInfo wma;
    wma.name = "WMA version 2 (wmav2)";
    for (int rate : kRates)
      for (int channels : {2, 1})
        for (int kbps : kKbps)
          if (kbps * 1000 < rate * channels * 16) wma.formats.push_back(WmaFormat(rate, channels, kbps * 1000));
    codecs.push_back(std::move(wma));
  } else if (majorType == WMMEDIATYPE_Video && avcodec_find_encoder(AV_CODEC_ID_WMV2)) {
    WMCodecInfo wmv;
    wmv.name = "WMV version 2 (wmv2)";
    wmv.formats.push_back(Wmv2Format());
    codecs.push_back(std::move(wmv));
  }
  return codecs;
}

// The filter starts with no pins; they appear when a profile is set.
HRESULT CreateAsfWriter(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CAsfWriter(o); }, outer, iid, ppv);
}

}  // namespace platform
