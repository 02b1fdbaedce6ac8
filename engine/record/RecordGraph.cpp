/*
 * Builds and runs a graph in which an audio push source and an optional video push source feed an
 * ASF file writer. The sound capture object delivers its chunks to Process on the capture thread.
 * Each chunk is queued on the audio source and, when video is recorded, pulls one picture from the
 * frame producer into the video source, so the picture changes at most once per chunk. Init must
 * succeed before Start. Stop drains the queued sound before it stops the graph and reports any
 * write failure.
 */
#include "engine/record/RecordGraph.h"

#include <cstring>

#include "Common/LogWriter.h"
#include "engine/record/ASFProfileUtils.h"
#include "platform/graph/basefilter.h"

using namespace platform;

namespace {

constexpr int kModeStretch = 1;
constexpr REFERENCE_TIME kUnitsPerMs = 10000;
constexpr uint32_t kDrainTimeoutMs = 1000;

template <class T>
void ReleaseInterface(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

CRecordGraph::~CRecordGraph() {
  Stop();
  // The capture thread calls into the sources: it ends before they go.
  m_CDSoundRecord.Release();
  ReleaseGraph();
}

int CRecordGraph::Init(const char* fileName, int width, int height, IOutputImageData* frames, uint16_t periodMs,
                       uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) {
  if (!fileName) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CRecordGraph::Init Error, pFileName==NULL\n");
    return 0;
  }
  // A size that cannot be a picture, or a video recording without frames, would only fail later
  // on the streaming thread.
  if (width < 0 || height < 0 || ((width != 0 && height != 0) && !frames)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CRecordGraph::Init Error, width=%d height=%d frames=%p\n", width, height,
              static_cast<void*>(frames));
    return 0;
  }
  // Init may be called again: the earlier capture and graph are stopped and released first.
  Stop();
  m_CDSoundRecord.Release();
  ReleaseGraph();
  // The capture object gets this graph as its receiver, so every chunk arrives in Process.
  if (!m_CDSoundRecord.Init(periodMs, sampleRate, bitsPerSample, channels, this)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "m_CDSoundRecord.Init(%d,%d,%d,%d) Error\n", periodMs, sampleRate, bitsPerSample,
              channels);
    return 0;
  }
  m_pFrames = frames;
  m_periodMs = periodMs;
  if (!CreateGraph(fileName, width, height, periodMs, sampleRate, bitsPerSample, channels)) {
    // A failed graph also releases the capture, so a failed Init holds neither device nor graph.
    m_CDSoundRecord.Release();
    ReleaseGraph();
    return 0;
  }
  return 1;
}

int CRecordGraph::CreateGraph(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                              uint16_t bits, uint16_t channels) {
  // On each failure the function returns 0 at once and leaves the partly built members to the
  // caller's ReleaseGraph; the local ComPtr references drop on return.
  auto fail = [](const char* message) {
    LOG_WRITE(LOG_LEVEL_ERROR, "%s", message);
    return 0;
  };
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_pIGB))))
    return fail("CRecordGraph::CreateGraph() CoCreateInstance(IID_IGraphBuilder) error\n");
  if (FAILED(m_pIGB->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMC))))
    return fail("CRecordGraph::CreateGraph() m_pIGB->QueryInterface(IID_IMediaControl) error\n");

  // The reference from CreateInstance is held by this member and is given back in ReleaseGraph.
  m_pCAudioInputSource = CAudioInputSource::CreateInstance();
  if (!m_pCAudioInputSource) return fail("CRecordGraph::CreateGraph() CAudioInputSource::CreateInstance error\n");
  if (FAILED(m_pCAudioInputSource->SetFormat(bits, periodMs, sampleRate, channels))) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CRecordGraph::CreateGraph() m_pCAudioInputSource->SetFormat(%d,%d,%d,%d) error\n",
              periodMs, sampleRate, bits, channels);
    return 0;
  }
  ComPtr<IBaseFilter> audio;
  if (FAILED(m_pCAudioInputSource->NonDelegatingQueryInterface(IID_IBaseFilter, audio.ReceiveVoid())))
    return fail("CPlayerGraph::Init() m_pCAudioInputSource->QueryInterface(IID_IBaseFilter) error\n");

  ComPtr<IBaseFilter> video;
  // Video is recorded only when both sizes are non-zero.
  m_bVideo = width != 0 && height != 0;
  if (m_bVideo) {
    m_pCVideoInputSource = CVideoInputSource::CreateInstance();
    if (!m_pCVideoInputSource) return fail("CRecordGraph::CreateGraph() CVideoInputSource::CreateInstance error\n");
    if (FAILED(m_pCVideoInputSource->SetFormat(width, height))) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CRecordGraph::CreateGraph() m_pCVideoInputSource->SetFormat(%d,%d) error\n", width,
                height);
      return 0;
    }
    if (FAILED(m_pCVideoInputSource->NonDelegatingQueryInterface(IID_IBaseFilter, video.ReceiveVoid())))
      return fail("CPlayerGraph::Init() m_pCVideoInputSource->QueryInterface(IID_IBaseFilter) error\n");
    if (FAILED(m_pIGB->AddFilter(video.Get(), "VideoSource")))
      return fail("CPlayerGraph::Init() m_pIGB->AddFilter(VideoSource) error\n");
    // m_Frame is the picture buffer that GetImageData fills in Process and Start.
    if (!m_Frame.Alloc(width, height)) return fail("CRecordGraph::CreateGraph() frame buffer error\n");
  }

  if (FAILED(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&m_pWriter))))
    return fail("CPlayerGraph::Init() CoCreateInstance(CLSID_WMAsfWriter) error\n");
  ComPtr<IFileSinkFilter2> sink;
  if (FAILED(m_pWriter->QueryInterface(IID_IFileSinkFilter2, sink.ReceiveVoid())))
    return fail("CPlayerGraph::Init() pWMAsfWriter->QueryInterface(IID_IFileSinkFilter2) error\n");
  if (FAILED(sink->SetFileName(fileName, nullptr)) || FAILED(m_pIGB->AddFilter(m_pWriter, "WMAsfWriter")) ||
      FAILED(m_pIGB->AddFilter(audio.Get(), "AudioSource")))
    return fail("CPlayerGraph::Init() m_pIGB->AddFilter(WMAsfWriter) error\n");

  // The writer is configured from the profile before Render connects the source pins to it.
  if (FAILED(m_pWriter->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(&m_pConfig))) ||
      FAILED(CASFProfileUtils::ConfigureFilterUsingProfile(m_pWriter, sampleRate, channels, bits, width, height)))
    return fail("CPlayerGraph::Init() UASFProfileUtils::ConfigureFilterUsingProfile error\n");

  // Attach takes over the reference FindFilterPin returns. Render has the graph connect the pin
  // downstream to the writer added above.
  ComPtr<IPin> audioPin = ComPtr<IPin>::Attach(FindFilterPin(audio.Get(), PINDIR_OUTPUT, false, true));
  if (!audioPin) return fail("CPlayerGraph::Init() can't get AudioOutPin error\n");
  if (FAILED(m_pIGB->Render(audioPin.Get()))) return fail("CPlayerGraph::Init() m_pIGB->Render(AudioOutPin) error\n");
  if (m_bVideo) {
    ComPtr<IPin> videoPin = ComPtr<IPin>::Attach(FindFilterPin(video.Get(), PINDIR_OUTPUT, false, true));
    if (!videoPin) return fail("CPlayerGraph::Init() can't get VideoOutPin error\n");
    if (FAILED(m_pIGB->Render(videoPin.Get())))
      return fail("CPlayerGraph::Init() m_pIGB->Render(VideoOutPin) error\n");
  }
  return 1;
}

void CRecordGraph::ReleaseGraph() {
  // The graph is stopped before any interface is released. The sources are released with
  // NonDelegatingRelease, matching the reference CreateInstance gave them.
  if (m_pMC) m_pMC->Stop();
  ReleaseInterface(m_pMC);
  ReleaseInterface(m_pConfig);
  ReleaseInterface(m_pWriter);
  ReleaseInterface(m_pIGB);
  if (m_pCAudioInputSource) m_pCAudioInputSource->NonDelegatingRelease();
  m_pCAudioInputSource = nullptr;
  if (m_pCVideoInputSource) m_pCVideoInputSource->NonDelegatingRelease();
  m_pCVideoInputSource = nullptr;
  m_bVideo = false;
}

void CRecordGraph::Process(const void* data, int length) {
  // Runs on the capture thread, once per chunk.
  if (!m_pCAudioInputSource) return;
  // A writer that gave up (disk full) takes nothing more: no point queueing sound or frames.
  if (m_pConfig && FAILED(m_pConfig->GetWriteError())) return;
  m_pCAudioInputSource->SetAudioData(data, length);
  if (m_bVideo && m_pFrames && m_pCVideoInputSource) {
    // A frame is passed on only when the producer wrote one; otherwise the video source keeps
    // sending the last frame it had.
    if (m_pFrames->GetImageData(&m_Frame, kModeStretch) == OUTPUT_IMAGE_WRITTEN)
      m_pCVideoInputSource->SetLatestFrame(m_Frame.Bits(), m_Frame.ImageSize());
  }
}

int CRecordGraph::Start() {
  if (!m_pMC || !m_pCAudioInputSource) return 0;
  // Each null chunk queues a whole period of silence, so the file opens with kLeadChunks periods
  // of silence. With 50 ms periods each lead chunk moves video time 0 back by 50*10000 = 500000
  // units.
  for (int i = 0; i < kLeadChunks; ++i) m_pCAudioInputSource->SetAudioData(nullptr, 0);
  // The first frame of the file is the producer's picture, not an empty buffer: the video pin
  // starts before the first captured chunk pulls a frame.
  if (m_bVideo && m_pFrames && m_pFrames->GetImageData(&m_Frame, kModeStretch) == OUTPUT_IMAGE_WRITTEN)
    m_pCVideoInputSource->SetLatestFrame(m_Frame.Bits(), m_Frame.ImageSize());
  // Audio time 0 is the capture start less the silent lead: video times count from there too.
  if (m_pCVideoInputSource)
    m_pCVideoInputSource->SetStartOffset(m_pCVideoInputSource->ClockTime() -
                                         kLeadChunks * m_periodMs * kUnitsPerMs);
  // Capture starts before the graph runs. If Run fails, both capture and graph are stopped and
  // m_bRunning stays false.
  if (!m_CDSoundRecord.Start()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CPlayerGraph::Init() m_CDSoundRecord.Start() error\n");
    return 0;
  }
  if (FAILED(m_pMC->Run())) {
    m_CDSoundRecord.Stop();
    m_pMC->Stop();
    return 0;
  }
  m_bRunning = true;
  return 1;
}

HRESULT CRecordGraph::WriteError() {
  // The last failure is kept, so it is still reported after the writer configuration has been
  // released.
  if (!m_pConfig) return m_lastWriteError;
  const HRESULT hr = m_pConfig->GetWriteError();
  if (FAILED(hr)) m_lastWriteError = hr;
  return hr;
}

int CRecordGraph::Stop() {
  // Capture stops first, so no chunk is queued while the drain runs. Without a graph, Stop still
  // returns 1.
  m_CDSoundRecord.Stop();
  if (!m_pMC) return 1;
  // Because of the exchange, only the first Stop after a successful Start drains the queue and
  // checks for write errors; later calls only stop the graph.
  const bool wasRunning = m_bRunning.exchange(false);
  // What was captured before the stop belongs in the file: the writer takes the queued chunks
  // (at most ten, half a second) before the graph stops.
  if (wasRunning && m_pCAudioInputSource) m_pCAudioInputSource->Pin()->WaitUntilTaken(kDrainTimeoutMs);
  if (FAILED(m_pMC->Stop())) return 0;
  // A recording whose file could not be written completely is not a success.
  if (wasRunning && FAILED(WriteError())) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CRecordGraph::Stop() write error 0x%08x\n", static_cast<unsigned>(WriteError()));
    return 0;
  }
  return 1;
}

// The object must have been created with new, and nothing may use it after this call.
void CRecordGraph::Release() { delete this; }
