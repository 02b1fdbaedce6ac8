// The media splitter: demultiplexes whatever libavformat reads, pulled through the upstream
// IAsyncReader. Connecting the input opens the stream (a file it cannot read refuses the
// connection) and makes one output pin per audio and video stream it can describe ("Video",
// "Audio", numbered from the second of a kind).
//
// Streaming: one demux thread reads packets and queues each on its pin; every output pin has a
// delivery thread of its own that takes packets from its queue and delivers them, so a path
// that blocks (a video renderer waiting for its time) does not stop the other one. The demux
// thread waits only while the queue it must fill is full.
//
// Seeking: IMediaSeeking on every output pin; the first connected output pin acts on a start
// change (the graph sends the same seek through every renderer) and the others only keep the
// values. A seek while streaming flushes downstream, restarts the threads at the new start and
// begins a new segment there; sample times are relative to the segment start.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/graph/basefilter.h"
#include "platform/graph/filters/ffcommon.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/source.h"

namespace platform {
namespace {

class CMediaSplitter;

// Pulls data and accepts only MEDIATYPE_Stream from a peer that exposes IAsyncReader; connecting
// opens the file and breaking the connection closes it.
class CSplitterInputPin final : public CBasePin {
 public:
  CSplitterInputPin(CMediaSplitter* filter, CCritSec* lock);
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckConnect(IPin* pin) override {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    // The reader is only probed here; CompleteConnect queries it again and hands it to Open.
    return SUCCEEDED(pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid())) ? S_OK : E_NOINTERFACE;
  }
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // Flush calls are answered without effect: data is pulled through IAsyncReader, and nothing is
  // pushed into this pin.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 private:
  CMediaSplitter* m_splitter;
};

// One queue entry. The delivery thread frees the packet after copying it into a sample, and Clear
// frees any entry still queued.
struct Queued {
  AVPacket* packet;  // null: end of stream
};

// One pin per described stream. Its packet queue is bounded, filled by the demux thread and
// drained by the pin's own delivery thread, and CSourceSeeking keeps its start, stop and rate
// under m_seekLock.
class CSplitterOutputPin final : public CBaseOutputPin, public CSourceSeeking {
 public:
  CSplitterOutputPin(CMediaSplitter* filter, CCritSec* lock, const std::string& name, int stream,
                     const CMediaType& mt, size_t max_queue);
  ~CSplitterOutputPin() override;
  // QueryInterface and reference counting both go through CBaseOutputPin, so the seeking interface
  // shares the pin's identity and lifetime.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBaseOutputPin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBaseOutputPin::AddRef(); }
  ULONG Release() override { return CBaseOutputPin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
  }

  // Only the exact type built from the stream is accepted: major type, subtype and format type
  // must all match.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == m_type.majortype && mt->subtype == m_type.subtype && mt->formattype == m_type.formattype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES want = *request, got{};
    // Each buffer is at least 256 KiB; a stream with a video bitmap header gets its bitmap size
    // plus 64 KiB when that is larger.
    LONG size = 256 * 1024;
    if (const BITMAPINFOHEADER* bih = VideoBitmapHeader(m_type))
      size = std::max<LONG>(size, static_cast<LONG>(GetBitmapSize(*bih)) + 64 * 1024);
    // At least four buffers are requested, more if downstream asked for more.
    want.cBuffers = std::max<LONG>(want.cBuffers, 4);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, size);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    m_bufferSize = got.cbBuffer;
    return S_OK;
  }

  // Queue (demux thread side). False when the thread must stop.
  bool Push(AVPacket* packet, const std::atomic<bool>& exit);
  void PushEnd();
  void Wake();
  void Clear();
  bool StartThread(REFERENCE_TIME start, REFERENCE_TIME stop);
  void JoinThread();

  int Stream() const { return m_stream; }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return S_OK; }

 private:
  void DeliveryLoop(REFERENCE_TIME start, REFERENCE_TIME stop);

  CMediaSplitter* m_splitter;
  int m_stream;
  CMediaType m_type;
  // Queue bound: Open sets 64 packets for video and 512 for audio.
  size_t m_maxQueue;
  LONG m_bufferSize = 0;
  // Guards the CSourceSeeking values that ChangeStart reads.
  CCritSec m_seekLock;
  // m_qlock guards m_queue. m_qcv serves both the full-queue wait in Push and the empty-queue wait
  // in DeliveryLoop, so every change to the queue notifies all waiters.
  std::mutex m_qlock;
  std::condition_variable m_qcv;
  std::deque<Queued> m_queue;
  std::thread m_thread;
};

class CMediaSplitter final : public CBaseFilter {
 public:
  // The input pin exists from construction; output pins appear only once Open succeeds.
  explicit CMediaSplitter(IUnknown* outer) : CBaseFilter("Media Splitter", outer, &m_lock, CLSID_MediaSplitter) {
    m_input = new CSplitterInputPin(this, &m_lock);
  }
  ~CMediaSplitter() override {
    // Threads are joined before Close deletes the pins they use.
    StopStreaming(false);
    Close();
    delete m_input;
  }

  int GetPinCount() override {
    CAutoLock l(m_lock);
    // Pin 0 is the input, and pins 1 to n are the outputs in the order Open made them.
    return 1 + static_cast<int>(m_outputs.size());
  }
  CBasePin* GetPin(int n) override {
    CAutoLock l(m_lock);
    if (n == 0) return m_input;
    if (n > 0 && n <= static_cast<int>(m_outputs.size())) return m_outputs[static_cast<size_t>(n - 1)];
    return nullptr;
  }

  HRESULT Stop() override {
    CAutoLock l(m_lock);
    // Setting the exit flag and waking every queue before the base Stop lets the demux and
    // delivery threads leave their waits.
    m_exit = true;
    WakeAll();
    HRESULT hr = CBaseFilter::Stop();  // decommits: frees delivery threads waiting for buffers
    // Without a flush this only joins the threads and frees the packets still queued.
    StopStreaming(false);
    return hr;
  }
  HRESULT Pause() override {
    CAutoLock l(m_lock);
    // Only the change from stopped to paused starts streaming; a pause from running keeps the
    // threads as they are.
    bool start = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !start) return hr;
    return StartStreaming();
  }

  HRESULT Open(IAsyncReader* reader);
  void Close();

  // The seek master's new start: restarts the stream there when streaming.
  HRESULT Seek(CSplitterOutputPin* from, REFERENCE_TIME start, REFERENCE_TIME stop);
  // The first connected output in pin order is the master; when no output is connected, no pin is.
  bool IsSeekMaster(CSplitterOutputPin* pin) {
    for (auto* p : m_outputs)
      if (p->IsConnected()) return p == pin;
    return false;
  }
  REFERENCE_TIME Duration() const { return m_duration; }
  int64_t StartOffset() const { return m_startOffset; }
  // index is an AVFormatContext stream index, valid only while a file is open.
  AVStream* Stream(int index) { return m_fmt->streams[index]; }
  std::atomic<bool>& ExitFlag() { return m_exit; }

 private:
  // libavformat's read and seek callbacks over m_reader, with m_readPos as the file position;
  // opaque is this filter.
  static int ReadPacket(void* opaque, uint8_t* buf, int size);
  static int64_t SeekStream(void* opaque, int64_t offset, int whence);

  HRESULT StartStreaming();
  void StopStreaming(bool flush);
  void WakeAll() {
    for (auto* p : m_outputs) p->Wake();
    m_demuxCv.notify_all();
  }
  void DemuxLoop(REFERENCE_TIME start, REFERENCE_TIME stop);

  CCritSec m_lock;
  CSplitterInputPin* m_input;
  std::vector<CSplitterOutputPin*> m_outputs;

  IAsyncReader* m_reader = nullptr;  // counted
  // Byte offset of the next SyncRead; ReadPacket advances it and SeekStream sets it.
  LONGLONG m_readPos = 0;
  AVFormatContext* m_fmt = nullptr;
  AVIOContext* m_avio = nullptr;
  REFERENCE_TIME m_duration = 0;
  int64_t m_startOffset = 0;  // the file's start time, 100 ns
  // m_start and m_stop are the range the next StartStreaming uses, in 100 ns counted from the
  // file's start time.
  REFERENCE_TIME m_start = 0;
  REFERENCE_TIME m_stop = INT64_MAX;

  // Shared by the demux thread and every delivery thread; once it is set, each of them returns.
  std::atomic<bool> m_exit{false};
  std::thread m_demux;
  std::mutex m_demuxLock;
  std::condition_variable m_demuxCv;
  // True from StartStreaming until StopStreaming has joined every thread.
  bool m_streaming = false;
};

// ---- input pin ----

CSplitterInputPin::CSplitterInputPin(CMediaSplitter* filter, CCritSec* lock)
    : CBasePin("CSplitterInputPin", filter, lock, nullptr, "Input", PINDIR_INPUT), m_splitter(filter) {}

// Opening happens here, so a file libavformat cannot read fails the connection.
HRESULT CSplitterInputPin::CompleteConnect(IPin* pin) {
  ComPtr<IAsyncReader> reader;
  HRESULT hr = pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid());
  if (FAILED(hr)) return hr;
  return m_splitter->Open(reader.Get());
}

HRESULT CSplitterInputPin::BreakConnect() {
  // Close also disconnects and deletes every output pin.
  m_splitter->Close();
  return S_OK;
}

// ---- output pin ----

CSplitterOutputPin::CSplitterOutputPin(CMediaSplitter* filter, CCritSec* lock, const std::string& name, int stream,
                                       const CMediaType& mt, size_t max_queue)
    : CBaseOutputPin("CSplitterOutputPin", filter, lock, nullptr, name.c_str()),
      CSourceSeeking(&m_seekLock),
      m_splitter(filter),
      m_stream(stream),
      m_type(mt),
      m_maxQueue(max_queue) {
  // Stop and duration start at the file's duration, so Open must have set m_duration before it
  // makes pins.
  m_rtDuration = m_rtStop = filter->Duration();
}

CSplitterOutputPin::~CSplitterOutputPin() {
  JoinThread();
  Clear();
}

// Blocks while the queue holds m_maxQueue packets. Once exit is set it returns false without
// queuing, and the packet stays the caller's to free.
bool CSplitterOutputPin::Push(AVPacket* packet, const std::atomic<bool>& exit) {
  std::unique_lock<std::mutex> g(m_qlock);
  m_qcv.wait(g, [&] { return exit || m_queue.size() < m_maxQueue; });
  if (exit) return false;
  m_queue.push_back(Queued{packet});
  // Wakes the delivery thread waiting for an entry.
  m_qcv.notify_all();
  return true;
}

// No bound check is made here, so the end marker is always queued even on a full queue.
void CSplitterOutputPin::PushEnd() {
  std::lock_guard<std::mutex> g(m_qlock);
  m_queue.push_back(Queued{nullptr});
  m_qcv.notify_all();
}

void CSplitterOutputPin::Wake() {
  std::lock_guard<std::mutex> g(m_qlock);
  m_qcv.notify_all();
}

// Frees the packets still queued; a null end marker owns nothing.
void CSplitterOutputPin::Clear() {
  std::lock_guard<std::mutex> g(m_qlock);
  for (Queued& q : m_queue)
    if (q.packet) av_packet_free(&q.packet);
  m_queue.clear();
}

bool CSplitterOutputPin::StartThread(REFERENCE_TIME start, REFERENCE_TIME stop) {
  if (!IsConnected() || m_thread.joinable()) return false;
  // start and stop are copied into the thread, so a later Seek never changes a running segment.
  m_thread = std::thread([this, start, stop] { DeliveryLoop(start, stop); });
  return true;
}

void CSplitterOutputPin::JoinThread() {
  if (m_thread.joinable()) m_thread.join();
}

// Runs until the exit flag is set or a buffer request fails. After an end marker it keeps waiting,
// so only StopStreaming's join ends a finished run.
void CSplitterOutputPin::DeliveryLoop(REFERENCE_TIME start, REFERENCE_TIME stop) {
  std::atomic<bool>& exit = m_splitter->ExitFlag();
  // Every run opens a new segment at its start, and the sample times below are relative to it.
  DeliverNewSegment(start, stop, 1.0);
  AVStream* st = m_splitter->Stream(m_stream);
  bool first = true;
  for (;;) {
    Queued item{};
    {
      std::unique_lock<std::mutex> g(m_qlock);
      m_qcv.wait(g, [&] { return exit || !m_queue.empty(); });
      if (exit) return;
      item = m_queue.front();
      m_queue.pop_front();
      // Wakes a Push waiting for room.
      m_qcv.notify_all();
    }
    if (!item.packet) {
      DeliverEndOfStream();
      continue;
    }
    AVPacket* pkt = item.packet;
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
      av_packet_free(&pkt);
      return;  // decommitted: the filter is stopping
    }
    BYTE* dst = nullptr;
    sample->GetPointer(&dst);
    // A packet larger than the sample is cut to the sample's size.
    LONG n = std::min<LONG>(pkt->size, sample->GetSize());
    std::memcpy(dst, pkt->data, static_cast<size_t>(n));
    sample->SetActualDataLength(n);
    // pts is used when known, else dts; a packet with neither gets no time.
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
      // Stream ticks become 100 ns, minus the file's start and the segment start. With a 1/1000
      // time base, pts 5000, file start 0 and a seek to 2 s (20,000,000), t = 50,000,000 -
      // 20,000,000 = 30,000,000.
      REFERENCE_TIME t = av_rescale_q(ts, st->time_base, kTime100ns) - m_splitter->StartOffset() - start;
      // A packet without a duration ends one unit after its start.
      REFERENCE_TIME d = pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, kTime100ns) : 1;
      REFERENCE_TIME e = t + d;
      sample->SetTime(&t, &e);
    }
    sample->SetSyncPoint((pkt->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
    // Only the first sample after each start or restart is marked as a discontinuity.
    sample->SetDiscontinuity(first ? TRUE : FALSE);
    first = false;
    av_packet_free(&pkt);
    Deliver(sample);
    sample->Release();
  }
}

// Reads the new values under the seek lock, then hands them to the filter; the filter ignores them
// unless this pin is the master.
HRESULT CSplitterOutputPin::ChangeStart() {
  REFERENCE_TIME start, stop;
  {
    CAutoLock l(m_seekLock);
    start = m_rtStart;
    stop = m_rtStop;
  }
  return m_splitter->Seek(this, start, stop);
}

// A stop change takes the same path and restarts at the current start.
HRESULT CSplitterOutputPin::ChangeStop() { return ChangeStart(); }

// ---- filter ----

int CMediaSplitter::ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<CMediaSplitter*>(opaque);
  LONGLONG total = 0, available = 0;
  self->m_reader->Length(&total, &available);
  // At or past the end, AVERROR_EOF ends libavformat's read.
  if (self->m_readPos >= total) return AVERROR_EOF;
  // The read is cut at the file's length: a 64 KiB request 10,000 bytes before the end reads
  // 10,000 bytes.
  LONG n = static_cast<LONG>(std::min<LONGLONG>(size, total - self->m_readPos));
  HRESULT hr = self->m_reader->SyncRead(self->m_readPos, n, buf);
  // A failed SyncRead becomes EIO for libavformat.
  if (FAILED(hr)) return AVERROR(EIO);
  self->m_readPos += n;
  return n;
}

int64_t CMediaSplitter::SeekStream(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<CMediaSplitter*>(opaque);
  LONGLONG total = 0, available = 0;
  self->m_reader->Length(&total, &available);
  // AVSEEK_FORCE is masked off, and AVSEEK_SIZE asks for the total length without moving.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return total;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += self->m_readPos;
      break;
    case SEEK_END:
      offset += total;
      break;
    default:
      return -1;
  }
  // A negative target fails and leaves the position unchanged.
  if (offset < 0) return -1;
  self->m_readPos = offset;
  return offset;
}

HRESULT CMediaSplitter::Open(IAsyncReader* reader) {
  CAutoLock l(m_lock);
  // Any earlier file, reader and output pins are released first.
  Close();
  m_reader = reader;
  m_reader->AddRef();
  m_readPos = 0;
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  // A write flag of 0 and no write callback make the context read-only; this filter is the opaque
  // pointer the callbacks get back.
  m_avio = avio_alloc_context(buffer, kBuffer, 0, this, &ReadPacket, nullptr, &SeekStream);
  m_fmt = avformat_alloc_context();
  if (!m_avio || !m_fmt) {
    Close();
    return E_OUTOFMEMORY;
  }
  m_fmt->pb = m_avio;
  // With custom IO, avformat_close_input leaves m_avio and its buffer, so Close frees them itself.
  m_fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&m_fmt, nullptr, nullptr, nullptr) < 0) {
    m_fmt = nullptr;  // freed by avformat_open_input on failure
    Close();
    return VFW_E_UNKNOWN_FILE_TYPE;
  }
  if (avformat_find_stream_info(m_fmt, nullptr) < 0) {
    Close();
    return VFW_E_INVALID_FILE_FORMAT;
  }
  // Both are converted from AV_TIME_BASE microseconds to 100 ns, and an unknown value becomes 0: a
  // duration of 12,500,000 µs becomes 125,000,000.
  m_startOffset = m_fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(m_fmt->start_time, AV_TIME_BASE_Q, kTime100ns) : 0;
  m_duration = m_fmt->duration != AV_NOPTS_VALUE ? av_rescale_q(m_fmt->duration, AV_TIME_BASE_Q, kTime100ns) : 0;
  int videos = 0, audios = 0;
  for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
    AVStream* st = m_fmt->streams[i];
    // Every stream starts discarded so the demuxer skips its packets; only streams that get a pin
    // are set back to AVDISCARD_DEFAULT.
    st->discard = AVDISCARD_ALL;
    CMediaType mt;
    if (!MediaTypeFromStream(st, &mt)) continue;
    bool video = mt.majortype == MEDIATYPE_Video;
    int& count = video ? videos : audios;
    std::string name = video ? "Video" : "Audio";
    // The first pin of a kind is plain, and later ones are numbered: Video, Video 2, Video 3.
    if (count++ > 0) name += " " + std::to_string(count);
    m_outputs.push_back(new CSplitterOutputPin(this, &m_lock, name, static_cast<int>(i), mt, video ? 64 : 512));
    st->discard = AVDISCARD_DEFAULT;
  }
  // A file with no describable audio or video stream refuses the connection.
  if (m_outputs.empty()) {
    Close();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  m_start = 0;
  // Stop defaults to the duration, or to INT64_MAX when the duration is unknown.
  m_stop = m_duration > 0 ? m_duration : INT64_MAX;
  IncrementPinVersion();
  return S_OK;
}

void CMediaSplitter::Close() {
  CAutoLock l(m_lock);
  for (auto* p : m_outputs) {
    // A connected output is disconnected on both sides before the pin is deleted.
    IPin* other = p->GetConnected();
    if (other) {
      other->Disconnect();
      p->Disconnect();
    }
    delete p;
  }
  // The pin version changes only when pins actually went away.
  if (!m_outputs.empty()) IncrementPinVersion();
  m_outputs.clear();
  if (m_fmt) avformat_close_input(&m_fmt);
  if (m_avio) {
    av_freep(&m_avio->buffer);
    avio_context_free(&m_avio);
  }
  if (m_reader) {
    m_reader->Release();
    m_reader = nullptr;
  }
  m_duration = 0;
}

HRESULT CMediaSplitter::StartStreaming() {
  // With no open file, or while already streaming, it does nothing and succeeds.
  if (!m_fmt || m_streaming) return S_OK;
  m_exit = false;
  // Drops packets that a previous run left queued.
  for (auto* p : m_outputs) p->Clear();
  REFERENCE_TIME start = m_start, stop = m_stop;
  // Delivery threads start before the demux thread, and unconnected pins get none.
  for (auto* p : m_outputs) p->StartThread(start, stop);
  m_demux = std::thread([this, start, stop] { DemuxLoop(start, stop); });
  m_streaming = true;
  return S_OK;
}

void CMediaSplitter::StopStreaming(bool flush) {
  if (!m_streaming) return;
  m_exit = true;
  // The exit flag and the wakeups come first so every thread leaves its wait. Begin-flush then
  // releases downstream filters blocked in receive before the joins.
  WakeAll();
  if (flush)
    for (auto* p : m_outputs)
      if (p->IsConnected()) p->DeliverBeginFlush();
  if (m_demux.joinable()) m_demux.join();
  for (auto* p : m_outputs) p->JoinThread();
  // Frees the packets the threads left behind; end-flush follows only after the queues are empty.
  for (auto* p : m_outputs) p->Clear();
  if (flush)
    for (auto* p : m_outputs)
      if (p->IsConnected()) p->DeliverEndFlush();
  m_streaming = false;
}

void CMediaSplitter::DemuxLoop(REFERENCE_TIME start, REFERENCE_TIME stop) {
  // The seek target is in AV_TIME_BASE units, with the file's start added back: a 2 s seek in a
  // file starting at 1 s targets 3,000,000.
  int64_t target = av_rescale_q(start + m_startOffset, kTime100ns, AV_TIME_BASE_Q);
  // Seeks when starting after zero or when the file has been read before, so a restart at 0
  // rewinds to the beginning.
  if (start > 0 || m_readPos != 0) {
    // With the target as the maximum timestamp, avformat_seek_file lands at or before it; a
    // backward av_seek_frame is the fallback.
    if (avformat_seek_file(m_fmt, -1, INT64_MIN, target, target, 0) < 0)
      av_seek_frame(m_fmt, -1, target, AVSEEK_FLAG_BACKWARD);
  }
  // Marks streams whose end was already sent because their stop time was reached.
  std::vector<bool> ended(m_fmt->nb_streams, false);
  AVPacket* pkt = av_packet_alloc();
  while (!m_exit) {
    int rc = av_read_frame(m_fmt, pkt);
    if (rc < 0) break;  // end of file or an unreadable rest: both end the streams
    CSplitterOutputPin* pin = nullptr;
    // Packets of streams with no connected pin, or of streams already ended, are dropped.
    for (auto* p : m_outputs)
      if (p->Stream() == pkt->stream_index && p->IsConnected()) pin = p;
    if (!pin || ended[static_cast<size_t>(pkt->stream_index)]) {
      av_packet_unref(pkt);
      continue;
    }
    AVStream* st = m_fmt->streams[pkt->stream_index];
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // A packet at or after stop ends its stream with one marker, and later packets of that stream
    // are dropped. stop counts from the file's start, not from the segment.
    if (ts != AV_NOPTS_VALUE && stop != INT64_MAX &&
        av_rescale_q(ts, st->time_base, kTime100ns) - m_startOffset >= stop) {
      ended[static_cast<size_t>(pkt->stream_index)] = true;
      pin->PushEnd();
      av_packet_unref(pkt);
      continue;
    }
    // The pin gets its own packet, and pkt is reused for the next read.
    AVPacket* copy = av_packet_clone(pkt);
    av_packet_unref(pkt);
    if (!copy) break;
    // Push fails only on exit; the copy is freed here because the queue never took it.
    if (!pin->Push(copy, m_exit)) {
      av_packet_free(&copy);
      break;
    }
  }
  av_packet_free(&pkt);
  // On exit no end markers are sent; otherwise each connected stream not yet ended gets one.
  if (m_exit) return;
  for (auto* p : m_outputs)
    if (p->IsConnected() && !ended[static_cast<size_t>(p->Stream())]) p->PushEnd();
}

HRESULT CMediaSplitter::Seek(CSplitterOutputPin* from, REFERENCE_TIME start, REFERENCE_TIME stop) {
  CAutoLock l(m_lock);
  // Only the master acts, so a seek that reaches every renderer restarts streaming once.
  if (!IsSeekMaster(from)) return S_OK;
  if (start < 0) start = 0;
  m_start = start;
  // A stop of 0 or less means the end: the duration, or INT64_MAX when the duration is unknown.
  m_stop = stop > 0 ? stop : (m_duration > 0 ? m_duration : INT64_MAX);
  if (!m_streaming) return S_OK;
  // While streaming, this flushes downstream, joins the threads and starts them again at the new
  // m_start.
  StopStreaming(true);
  return StartStreaming();
}

}  // namespace

HRESULT CreateMediaSplitter(IUnknown* outer, REFIID iid, void** ppv) {
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CMediaSplitter(o); }, outer, iid,
                            ppv);
}

}  // namespace platform
