// FFmpeg decoders as transform filters.
//
// Video: takes a compressed video type (see ffcommon.h) and offers RGB24 (rows bottom-up, as
// the original platform's RGB), YUY2 and I420 (top-down) at the stream's size, converted with
// libswscale. Each output sample carries the frame's time and lasts one frame period; frames
// that end before the segment start (decoded only to reach a seek point) are not delivered.
//
// Audio: takes a compressed audio type and offers 16-bit PCM, then 8-bit PCM, with the
// stream's rate and at most two channels (more are mixed down by libswresample). Output times
// follow the input's time stamps; samples before the segment start are dropped.
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/graph/filters/ffcommon.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/transform.h"

namespace platform {
namespace {

// Opens a decoder for `codec` with the type's extra data; null on failure.
AVCodecContext* OpenDecoder(AVCodecID codec, const AM_MEDIA_TYPE& mt, void (*configure)(AVCodecContext*, const AM_MEDIA_TYPE&)) {
  // Returns null if FFmpeg has no decoder, allocation fails or avcodec_open2 rejects the settings;
  // in the last case the context is freed.
  const AVCodec* dec = avcodec_find_decoder(codec);
  if (!dec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  if (!ctx) return nullptr;
  std::vector<uint8_t> extra = ExtraDataFromType(mt);
  if (!extra.empty()) {
    // FFmpeg wants zeroed padding after the extra data. If this allocation fails, the decoder
    // opens without extra data.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (ctx->extradata) {
      std::memcpy(ctx->extradata, extra.data(), extra.size());
      ctx->extradata_size = static_cast<int>(extra.size());
    }
  }
  // Packets carry the samples' 100 ns times directly, so frame timestamps come back in the same
  // units.
  ctx->pkt_timebase = kTime100ns;
  ctx->thread_count = 1;
  // The caller's function fills in the stream's size or audio parameters before the codec opens.
  configure(ctx, mt);
  if (avcodec_open2(ctx, dec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  return ctx;
}

// Copies the sample's data into a new packet, with the start time as pts and a sync point marked
// as a key frame. Returns null when allocation fails.
AVPacket* PacketFromSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG n = sample->GetActualDataLength();
  AVPacket* pkt = av_packet_alloc();
  if (!pkt || av_new_packet(pkt, n) < 0) {
    av_packet_free(&pkt);
    return nullptr;
  }
  std::memcpy(pkt->data, data, static_cast<size_t>(n));
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(sample->GetTime(&start, &end))) pkt->pts = start;
  // A result of S_FALSE from IsSyncPoint leaves the packet unflagged.
  if (sample->IsSyncPoint() == S_OK) pkt->flags |= AV_PKT_FLAG_KEY;
  return pkt;
}

// What both FFmpeg decoders share: the codec, packets in, frames out (DeliverFrame), draining
// at the end of stream and forgetting what the codec holds on a flush or stop.
class CCodecFilter : public CTransformFilter {
 public:
  using CTransformFilter::CTransformFilter;
  ~CCodecFilter() override { FreeCodec(); }

  // A null packet puts the codec into draining mode. The remaining frames are delivered, and the
  // flush readies the codec for data after a later seek.
  HRESULT EndOfStream() override {
    CAutoLock l(m_csReceive);
    if (!m_ctx) return S_OK;
    avcodec_send_packet(m_ctx, nullptr);
    DeliverFrames();
    avcodec_flush_buffers(m_ctx);
    return S_OK;
  }
  HRESULT EndFlush() override {
    CAutoLock l(m_csReceive);
    // Frames held from before the flush are dropped so no stale picture or sound comes out;
    // ResetTiming lets the audio decoder take its times afresh.
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    ResetTiming();
    return S_OK;
  }
  HRESULT StopStreaming() override {
    // Streaming has stopped, so the same reset as EndFlush applies.
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    ResetTiming();
    return S_OK;
  }

 protected:
  virtual HRESULT DeliverFrame(AVFrame* frame) = 0;
  // By default nothing happens; the audio decoder forgets its running time.
  virtual void ResetTiming() {}

  // Sends the sample's data to the codec and delivers every frame it gives back.
  HRESULT DecodeSample(IMediaSample* in) {
    AVPacket* pkt = PacketFromSample(in);
    if (!pkt) return E_OUTOFMEMORY;
    int rc = avcodec_send_packet(m_ctx, pkt);
    av_packet_free(&pkt);
    // Errors other than EAGAIN drop the packet silently. On EAGAIN, the frames the codec is
    // holding are still delivered.
    if (rc < 0 && rc != AVERROR(EAGAIN)) return S_OK;  // a damaged packet is skipped, not fatal
    return DeliverFrames();
  }

  HRESULT DeliverFrames() {
    if (!m_frame) m_frame = av_frame_alloc();
    if (!m_frame) return E_OUTOFMEMORY;
    for (;;) {
      // Both EAGAIN (more input needed) and end of stream (drained) end the loop with S_OK.
      if (avcodec_receive_frame(m_ctx, m_frame) < 0) return S_OK;
      HRESULT hr = DeliverFrame(m_frame);
      // The frame is unreferenced before the next receive, so its buffers are released as soon as
      // it has been delivered.
      av_frame_unref(m_frame);
      // Any result other than S_OK, including S_FALSE from downstream, stops the remaining frames
      // from being delivered.
      if (hr != S_OK) return hr;
    }
  }

  void FreeCodec() {
    if (m_ctx) avcodec_free_context(&m_ctx);
    if (m_frame) av_frame_free(&m_frame);
  }

  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
};

// ---- video ----

// The pixel format of an uncompressed video subtype (AV_PIX_FMT_NONE for others).
AVPixelFormat UncompressedFormat(const GUID& s) {
  // Each subtype maps to the FFmpeg layout of its bytes: RGB24 is stored B, G, R, hence BGR24.
  if (s == MEDIASUBTYPE_RGB24) return AV_PIX_FMT_BGR24;
  if (s == MEDIASUBTYPE_RGB32) return AV_PIX_FMT_BGRA;
  if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_YUYV) return AV_PIX_FMT_YUYV422;
  if (s == MEDIASUBTYPE_UYVY) return AV_PIX_FMT_UYVY422;
  // IYUV shares I420's layout. YV12 uses the same pixel format with its chroma planes swapped,
  // which ConvertUncompressed handles.
  if (s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_YV12) return AV_PIX_FMT_YUV420P;
  if (s == MEDIASUBTYPE_NV12) return AV_PIX_FMT_NV12;
  return AV_PIX_FMT_NONE;
}

// What a video decoder instance takes: every compressed format (the system decoder), MJPG
// only (the MJPEG decompressor), compressed or uncompressed (the AVI decompressor) or
// uncompressed only (the colour converter).
enum class VideoInput { Compressed, Mjpeg, Any, Uncompressed };

class CVideoDecoder final : public CCodecFilter {
 public:
  // One class serves all four factory variants, which differ only in m_accepts, CLSID and name.
  CVideoDecoder(IUnknown* outer, VideoInput accepts, REFCLSID clsid, const char* name)
      : CCodecFilter(name, outer, clsid), m_accepts(accepts) {}
  ~CVideoDecoder() override { CloseCodec(); }

  HRESULT CheckInputType(const CMediaType* mt) override {
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(*mt);
    // The size limits apply to every input; a negative height, meaning top-down rows, is allowed.
    if (!bih || bih->biWidth <= 0 || bih->biWidth > 16384 || bih->biHeight == 0 || std::abs(bih->biHeight) > 16384)
      return VFW_E_TYPE_NOT_ACCEPTED;
    // Uncompressed formats are decided here alone and never reach the codec check.
    if (UncompressedFormat(mt->subtype) != AV_PIX_FMT_NONE)
      return (m_accepts == VideoInput::Any || m_accepts == VideoInput::Uncompressed) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (m_accepts == VideoInput::Uncompressed) return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_accepts == VideoInput::Mjpeg && mt->subtype != MEDIASUBTYPE_MJPG) return VFW_E_TYPE_NOT_ACCEPTED;
    AVCodecID id = VideoCodecFromType(*mt);
    // A compressed type is accepted only when FFmpeg has a decoder for it.
    if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    // Output types are built from the connected input, so none are offered before the input
    // connects.
    const BITMAPINFOHEADER* in = VideoBitmapHeader(m_pInput->CurrentMediaType());
    if (!in) return VFW_S_NO_MORE_ITEMS;
    LONG w = in->biWidth, h = std::abs(in->biHeight);
    // The frame period is copied into every offered type; it is 0 when the input format carries
    // none.
    REFERENCE_TIME avg = AvgTimePerFrame();
    switch (position) {
      case 0:
        *mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, w, h, 24, BI_RGB, avg);
        return S_OK;
      case 1:
        *mt = MakeVideoInfoType(MEDIASUBTYPE_YUY2, w, h, 16, MakeFourcc('Y', 'U', 'Y', '2'), avg);
        return S_OK;
      case 2:
        *mt = MakeVideoInfoType(MEDIASUBTYPE_I420, w, h, 12, MakeFourcc('I', '4', '2', '0'), avg);
        return S_OK;
      default:
        return VFW_S_NO_MORE_ITEMS;
    }
  }

  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    const BITMAPINFOHEADER* ib = VideoBitmapHeader(*in);
    const BITMAPINFOHEADER* ob = VideoBitmapHeader(*out);
    if (!ib || !ob || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    if (out->subtype != MEDIASUBTYPE_RGB24 && out->subtype != MEDIASUBTYPE_YUY2 && out->subtype != MEDIASUBTYPE_I420)
      return VFW_E_TYPE_NOT_ACCEPTED;
    // Sizes must match, since the filter converts pixel formats but does not resize.
    if (ob->biWidth != ib->biWidth || std::abs(ob->biHeight) != std::abs(ib->biHeight)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Example: YUY2 in and YUY2 out is refused, while YUY2 in and RGB24 out is accepted; a
    // compressed input accepts all three outputs.
    if (in->subtype == out->subtype && UncompressedFormat(in->subtype) != AV_PIX_FMT_NONE)
      return VFW_E_TYPE_NOT_ACCEPTED;  // nothing to convert: connect directly
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    const BITMAPINFOHEADER* ob = VideoBitmapHeader(m_pOutput->CurrentMediaType());
    if (!ob) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request, got{};
    // At least three buffers are requested, each big enough for one full output frame. The check
    // after SetProperties refuses an allocator that grants less.
    want.cBuffers = std::max<LONG>(want.cBuffers, 3);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(GetBitmapSize(*ob)));
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    return got.cbBuffer >= static_cast<LONG>(GetBitmapSize(*ob)) ? S_OK : E_FAIL;
  }

  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override {
    if (dir == PINDIR_INPUT) {
      CAutoLock l(m_csReceive);
      CloseCodec();
      // Uncompressed input needs no codec, so m_ctx stays null and Receive takes
      // ConvertUncompressed.
      if (UncompressedFormat(mt->subtype) != AV_PIX_FMT_NONE) return S_OK;  // converted as it is
      // CheckInputType has passed this type, so the lambda's bitmap header is non-null.
      m_ctx = OpenDecoder(VideoCodecFromType(*mt), *mt, [](AVCodecContext* ctx, const AM_MEDIA_TYPE& t) {
        const BITMAPINFOHEADER* b = VideoBitmapHeader(t);
        ctx->width = b->biWidth;
        ctx->height = std::abs(b->biHeight);
        // codec_tag hands the FOURCC to FFmpeg.
        ctx->codec_tag = b->biCompression;
      });
      return m_ctx ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }

  HRESULT BreakConnect(PIN_DIRECTION dir) override {
    if (dir == PINDIR_INPUT) {
      CAutoLock l(m_csReceive);
      CloseCodec();
    }
    return S_OK;
  }

  // m_ctx is set only for a compressed input.
  HRESULT Receive(IMediaSample* in) override { return m_ctx ? DecodeSample(in) : ConvertUncompressed(in); }

 private:
  // An uncompressed input sample as a frame (its planes point into the sample) for DeliverFrame.
  HRESULT ConvertUncompressed(IMediaSample* in) {
    const CMediaType& mt = m_pInput->CurrentMediaType();
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(mt);
    AVPixelFormat fmt = UncompressedFormat(mt.subtype);
    if (!bih || fmt == AV_PIX_FMT_NONE) return E_UNEXPECTED;
    BYTE* data = nullptr;
    in->GetPointer(&data);
    int w = bih->biWidth, h = std::abs(bih->biHeight);
    // A frame shorter than the format's bitmap size is skipped, so the plane pointers set below
    // stay inside the data.
    if (in->GetActualDataLength() < static_cast<LONG>(GetBitmapSize(*bih))) return S_OK;  // short frame: skipped
    if (!m_frame) m_frame = av_frame_alloc();
    if (!m_frame) return E_OUTOFMEMORY;
    AVFrame* f = m_frame;
    f->width = w;
    f->height = h;
    f->format = fmt;
    if (fmt == AV_PIX_FMT_BGR24 || fmt == AV_PIX_FMT_BGRA) {
      int stride = DibWidthBytes(w, fmt == AV_PIX_FMT_BGR24 ? 24 : 32);
      bool bottom_up = bih->biHeight > 0;
      // A positive biHeight means bottom-up rows. The plane starts at the last row and the
      // negative stride walks upward, so swscale sees a top-down picture.
      f->data[0] = bottom_up ? data + static_cast<ptrdiff_t>(stride) * (h - 1) : data;
      f->linesize[0] = bottom_up ? -stride : stride;
    } else if (fmt == AV_PIX_FMT_YUYV422 || fmt == AV_PIX_FMT_UYVY422) {
      f->data[0] = data;
      f->linesize[0] = w * 2;
    } else if (fmt == AV_PIX_FMT_NV12) {
      f->data[0] = data;
      f->linesize[0] = w;
      // In NV12 the interleaved chroma plane follows the full-size Y plane and uses the same
      // stride.
      f->data[1] = data + w * h;
      f->linesize[1] = w;
    } else {
      // Example for 5×3: Y takes 15 bytes and each chroma plane 3×2 = 6, so the next planes start
      // at 15 and 21. YV12 stores V before U.
      int cw = (w + 1) / 2, ch = (h + 1) / 2;
      bool yv12 = mt.subtype == MEDIASUBTYPE_YV12;
      f->data[0] = data;
      f->linesize[0] = w;
      f->data[yv12 ? 2 : 1] = data + w * h;
      f->data[yv12 ? 1 : 2] = data + w * h + cw * ch;
      f->linesize[1] = f->linesize[2] = cw;
    }
    REFERENCE_TIME start = 0, end = 0;
    // The sample's start time stands in for a decoder timestamp, and a duration is set only when
    // the end comes after the start.
    f->best_effort_timestamp = SUCCEEDED(in->GetTime(&start, &end)) ? start : AV_NOPTS_VALUE;
    f->pkt_duration = (f->best_effort_timestamp != AV_NOPTS_VALUE && end > start) ? end - start : 0;
    HRESULT hr = DeliverFrame(f);
    // Pointers into the sample are cleared before it goes back upstream, so the reused frame holds
    // none.
    for (auto& d : f->data) d = nullptr;
    return hr;
  }

  // Reads AvgTimePerFrame from either video info layout after checking cbFormat; any other format
  // gives 0.
  REFERENCE_TIME AvgTimePerFrame() {
    const CMediaType& in = m_pInput->CurrentMediaType();
    if (in.formattype == FORMAT_VideoInfo && in.cbFormat >= sizeof(VIDEOINFOHEADER))
      return reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame;
    if (in.formattype == FORMAT_VideoInfo2 && in.cbFormat >= sizeof(VIDEOINFOHEADER2))
      return reinterpret_cast<const VIDEOINFOHEADER2*>(in.pbFormat)->AvgTimePerFrame;
    return 0;
  }

  void CloseCodec() {
    FreeCodec();
    // The scaler is freed with the codec, so the next connection builds one for its own sizes.
    if (m_sws) sws_freeContext(m_sws);
    m_sws = nullptr;
  }

  HRESULT DeliverFrame(AVFrame* frame) override {
    REFERENCE_TIME avg = AvgTimePerFrame();
    REFERENCE_TIME start = frame->best_effort_timestamp;
    bool timed = start != AV_NOPTS_VALUE;
    // The duration is the frame's packet duration, else the type's frame period, else 1 unit, so
    // every sample's end is after its start.
    REFERENCE_TIME duration = frame->pkt_duration > 0 ? frame->pkt_duration : (avg > 0 ? avg : 1);
    // Times are relative to the segment start: a frame at -400000 lasting 400000 ends at 0 and is
    // dropped, while one ending at 1 is delivered.
    if (timed && start + duration <= 0) return S_OK;  // decoded only to reach the seek point
    // With no downstream connection the frame is decoded and discarded.
    if (!m_pOutput->IsConnected()) return S_OK;
    const CMediaType& out = m_pOutput->CurrentMediaType();
    const BITMAPINFOHEADER* ob = VideoBitmapHeader(out);
    int w = ob->biWidth, h = std::abs(ob->biHeight);
    // This covers each output subtype CheckTransform admits, with I420 as the last case.
    AVPixelFormat target = out.subtype == MEDIASUBTYPE_RGB24  ? AV_PIX_FMT_BGR24
                           : out.subtype == MEDIASUBTYPE_YUY2 ? AV_PIX_FMT_YUYV422
                                                              : AV_PIX_FMT_YUV420P;
    // The context is rebuilt only when the input size or format or the output changes. The output
    // size equals the input size, so this converts without resizing.
    m_sws = sws_getCachedContext(m_sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                 target, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws) return E_FAIL;
    IMediaSample* sample = nullptr;
    HRESULT hr = GetOutputBuffer(&sample);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    sample->GetPointer(&dst);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (target == AV_PIX_FMT_BGR24) {
      // Bottom-up rows: start at the last row and walk backwards.
      int stride = DibWidthBytes(w, 24);
      planes[0] = dst + static_cast<ptrdiff_t>(stride) * (h - 1);
      strides[0] = -stride;
    } else if (target == AV_PIX_FMT_YUYV422) {
      planes[0] = dst;
      strides[0] = w * 2;
    } else {
      // I420 planes come in order Y, then U, then V, each chroma plane (w+1)/2 by (h+1)/2.
      int cw = (w + 1) / 2, ch = (h + 1) / 2;
      planes[0] = dst;
      strides[0] = w;
      planes[1] = dst + w * h;
      strides[1] = cw;
      planes[2] = planes[1] + cw * ch;
      strides[2] = cw;
    }
    sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    // Every output sample holds one full frame of the output format.
    sample->SetActualDataLength(static_cast<LONG>(GetBitmapSize(*ob)));
    // An untimed frame goes out with no time set.
    if (timed) {
      REFERENCE_TIME end = start + duration;
      sample->SetTime(&start, &end);
    }
    // Each uncompressed frame stands alone, so every one is a sync point.
    sample->SetSyncPoint(TRUE);
    hr = Deliver(sample);
    // Deliver's result is passed back; anything but S_OK stops DeliverFrames.
    sample->Release();
    return hr;
  }

  VideoInput m_accepts;
  SwsContext* m_sws = nullptr;
};

// ---- audio ----

class CAudioDecoder final : public CCodecFilter {
 public:
  explicit CAudioDecoder(IUnknown* outer) : CCodecFilter("Audio Decoder", outer, CLSID_AudioDecoder) {}
  ~CAudioDecoder() override { CloseCodec(); }

  HRESULT CheckInputType(const CMediaType* mt) override {
    const WAVEFORMATEX* wfx = AudioFormat(*mt);
    // Rates are limited to 768000 Hz; the channel count only has to be nonzero.
    if (!wfx || wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nSamplesPerSec > 768000)
      return VFW_E_TYPE_NOT_ACCEPTED;
    AVCodecID id = AudioCodecFromType(*mt);
    if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    const WAVEFORMATEX* in = AudioFormat(m_pInput->CurrentMediaType());
    if (!in) return VFW_S_NO_MORE_ITEMS;
    // Inputs with more than two channels are offered as stereo and mixed down in DeliverFrame.
    WORD channels = std::min<WORD>(in->nChannels, 2);
    // 16-bit is offered first, with 8-bit as the fallback.
    if (position == 0) *mt = MakePcmType(in->nSamplesPerSec, channels, 16);
    else if (position == 1) *mt = MakePcmType(in->nSamplesPerSec, channels, 8);
    else return VFW_S_NO_MORE_ITEMS;
    return S_OK;
  }

  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    const WAVEFORMATEX* iw = AudioFormat(*in);
    const WAVEFORMATEX* ow = AudioFormat(*out);
    if (!iw || !ow || out->majortype != MEDIATYPE_Audio || ow->wFormatTag != WAVE_FORMAT_PCM)
      return VFW_E_TYPE_NOT_ACCEPTED;
    if (ow->wBitsPerSample != 16 && ow->wBitsPerSample != 8) return VFW_E_TYPE_NOT_ACCEPTED;
    // The output keeps the input rate, and has at most two channels and no more than the input.
    if (ow->nSamplesPerSec != iw->nSamplesPerSec || ow->nChannels == 0 || ow->nChannels > 2 ||
        ow->nChannels > iw->nChannels)
      return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    const WAVEFORMATEX* ow = AudioFormat(m_pOutput->CurrentMediaType());
    if (!ow) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request, got{};
    // At least eight buffers are requested, each holding 100 ms plus one block. m_chunk is the
    // granted size rounded down to whole blocks. Example: 44100 Hz 16-bit stereo is 176400 bytes/s
    // with 4-byte blocks, so 17640 + 4 = 17644 bytes, already a multiple of 4.
    want.cBuffers = std::max<LONG>(want.cBuffers, 8);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(ow->nAvgBytesPerSec / 10 + ow->nBlockAlign));
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    m_chunk = got.cbBuffer - got.cbBuffer % ow->nBlockAlign;
    return m_chunk > 0 ? S_OK : E_FAIL;
  }

  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override {
    CAutoLock l(m_csReceive);
    if (dir == PINDIR_INPUT) {
      CloseCodec();
      m_ctx = OpenDecoder(AudioCodecFromType(*mt), *mt, [](AVCodecContext* ctx, const AM_MEDIA_TYPE& t) {
        const WAVEFORMATEX* w = AudioFormat(t);
        ctx->sample_rate = static_cast<int>(w->nSamplesPerSec);
        // WAVEFORMATEX carries only a channel count, so the default layout for that count is used.
        av_channel_layout_default(&ctx->ch_layout, w->nChannels);
        ctx->block_align = w->nBlockAlign;
        ctx->bit_rate = static_cast<int64_t>(w->nAvgBytesPerSec) * 8;
        ctx->bits_per_coded_sample = w->wBitsPerSample;
      });
      return m_ctx ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // A new output format needs a new resampler, which DeliverFrame builds on the next frame.
    if (m_swr) swr_free(&m_swr);
    return S_OK;
  }

  HRESULT BreakConnect(PIN_DIRECTION dir) override {
    CAutoLock l(m_csReceive);
    if (dir == PINDIR_INPUT) CloseCodec();
    return S_OK;
  }

  HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
    // A new segment restarts the running time; the next frame's timestamp, or 0, sets it again.
    m_next = AV_NOPTS_VALUE;
    return S_OK;
  }

  // Without a codec, meaning no connected input, samples are refused.
  HRESULT Receive(IMediaSample* in) override { return m_ctx ? DecodeSample(in) : E_UNEXPECTED; }

 private:
  void ResetTiming() override { m_next = AV_NOPTS_VALUE; }

  void CloseCodec() {
    FreeCodec();
    if (m_swr) swr_free(&m_swr);
  }

  HRESULT DeliverFrame(AVFrame* frame) override {
    if (!m_pOutput->IsConnected()) return S_OK;
    const WAVEFORMATEX* ow = AudioFormat(m_pOutput->CurrentMediaType());
    AVSampleFormat target = ow->wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    // The resampler is built from the first frame's layout, format and rate, converting to the
    // output's default layout for its channel count.
    if (!m_swr) {
      AVChannelLayout out_layout;
      av_channel_layout_default(&out_layout, ow->nChannels);
      if (swr_alloc_set_opts2(&m_swr, &out_layout, target, static_cast<int>(ow->nSamplesPerSec), &frame->ch_layout,
                              static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(m_swr) < 0) {
        if (m_swr) swr_free(&m_swr);
        return E_FAIL;
      }
    }
    // Upper bound on output samples for this frame, including any the resampler still holds.
    int max_out = swr_get_out_samples(m_swr, frame->nb_samples);
    if (max_out <= 0) return S_OK;
    m_pcm.resize(static_cast<size_t>(max_out) * ow->nBlockAlign);
    // The output is packed: all channels interleaved in one plane.
    uint8_t* out_planes[1] = {m_pcm.data()};
    int got = swr_convert(m_swr, out_planes, max_out, const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    if (got <= 0) return S_OK;
    // A frame's own timestamp resets the running time, and a frame without one continues from the
    // last sample's end. With neither, output starts at 0.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) m_next = frame->best_effort_timestamp;
    if (m_next == AV_NOPTS_VALUE) m_next = 0;
    size_t bytes = static_cast<size_t>(got) * ow->nBlockAlign;
    size_t offset = 0;
    // Samples that end before the segment start are dropped (decoded to reach a seek point).
    REFERENCE_TIME total = static_cast<REFERENCE_TIME>(got) * kUnitsPerSecond / ow->nSamplesPerSec;
    // Output wholly before the segment start is dropped, but the running time still moves past it.
    if (m_next + total <= 0) {
      m_next += total;
      return S_OK;
    }
    if (m_next < 0) {
      // For output partly before the start, the skipped time is turned into whole samples, then
      // bytes. Example: m_next at -kUnitsPerSecond/100 with 44100 Hz skips 441 samples, which is
      // 1764 bytes of 16-bit stereo.
      size_t skip = static_cast<size_t>(-m_next * ow->nSamplesPerSec / kUnitsPerSecond) * ow->nBlockAlign;
      offset = std::min(skip, bytes);
      m_next = 0;
    }
    while (offset < bytes) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetOutputBuffer(&sample);
      if (FAILED(hr)) return hr;
      BYTE* dst = nullptr;
      sample->GetPointer(&dst);
      // Each output sample holds at most m_chunk bytes. That is always whole blocks, since bytes,
      // the skip offset and m_chunk are all block multiples.
      size_t n = std::min<size_t>(bytes - offset, static_cast<size_t>(m_chunk));
      std::memcpy(dst, m_pcm.data() + offset, n);
      sample->SetActualDataLength(static_cast<LONG>(n));
      REFERENCE_TIME start = m_next;
      // Times come from the sample count, so consecutive samples join without gaps.
      REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(n / ow->nBlockAlign) * kUnitsPerSecond / ow->nSamplesPerSec;
      sample->SetTime(&start, &end);
      sample->SetSyncPoint(TRUE);
      m_next = end;
      offset += n;
      hr = Deliver(sample);
      sample->Release();
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  SwrContext* m_swr = nullptr;
  std::vector<uint8_t> m_pcm;
  // The largest payload per output sample, set in DecideBufferSize.
  LONG m_chunk = 0;
  // Start time of the next output sample; it stays AV_NOPTS_VALUE until a frame sets it.
  REFERENCE_TIME m_next = AV_NOPTS_VALUE;
};

}  // namespace

HRESULT CreateVideoDecoder(IUnknown* outer, REFIID iid, void** ppv) {
  // The system decoder takes every compressed format FFmpeg decodes, but no uncompressed one.
  return HandOut(new CVideoDecoder(outer, VideoInput::Compressed, CLSID_VideoDecoder, "Video Decoder"), outer, iid,
                 ppv);
}

HRESULT CreateMjpegDecompressor(IUnknown* outer, REFIID iid, void** ppv) {
  // Accepts MJPG only.
  return HandOut(new CVideoDecoder(outer, VideoInput::Mjpeg, CLSID_MjpegDec, "MJPEG Decompressor"), outer, iid, ppv);
}

HRESULT CreateAviDecompressor(IUnknown* outer, REFIID iid, void** ppv) {
  // Accepts both compressed and uncompressed inputs.
  return HandOut(new CVideoDecoder(outer, VideoInput::Any, CLSID_AVIDec, "AVI Decompressor"), outer, iid, ppv);
}

HRESULT CreateColourConverter(IUnknown* outer, REFIID iid, void** ppv) {
  // Has no codec: every input goes through ConvertUncompressed.
  return HandOut(new CVideoDecoder(outer, VideoInput::Uncompressed, CLSID_Colour, "Color Space Converter"), outer,
                 iid, ppv);
}

HRESULT CreateAudioDecoder(IUnknown* outer, REFIID iid, void** ppv) {
  return HandOut(new CAudioDecoder(outer), outer, iid, ppv);
}

}  // namespace platform
