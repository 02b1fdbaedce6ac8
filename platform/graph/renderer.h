// Renderer base classes: one input pin, samples shown at their time on the graph's clock.
//
// Scheduling: a sample whose start time is set is held until the clock reaches
// tStart (given to Run) + its start time; samples without a time, or a renderer without a
// clock, render at once. Late samples render at once too (nothing is dropped).
// Pause: the first sample that arrives after Pause from stopped (or after a flush while paused)
// completes the transition ("cues" it): OnReceiveFirstSample is called with it and it is held
// until Run; GetState answers VFW_S_STATE_INTERMEDIATE until then. An unconnected renderer, or
// one that got its end of stream, is cued at once.
// End of stream: reported to the graph as EC_COMPLETE (param2 = this filter) once the renderer
// runs and the samples before it have been rendered; an unconnected renderer reports it when it
// starts running, so a graph with an unused renderer still completes.
// Flush: releases a held or waiting sample at once and forgets the end of stream.
// Seeking: IMediaSeeking of the renderer goes upstream to the pin it is connected to.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/graph/basefilter.h"

namespace platform {

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, const char* name);

  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 protected:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
 public:
  CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr);
  ~CBaseRenderer() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD ms, FILTER_STATE* state) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // What a renderer implements.
  virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(IPin*) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual void OnReceiveFirstSample(IMediaSample*) {}
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }
  // Called when the end of stream is reached and everything before it rendered, just before
  // EC_COMPLETE is sent (an audio renderer waits here until its device played it out).
  virtual void OnEndOfStreamRendered() {}
  // False for a renderer whose device paces the stream (an audio device): its samples are
  // rendered as soon as they arrive while running.
  virtual bool ScheduleByClock() { return true; }

  // Streaming entry points (from the input pin).
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();

  bool IsEndOfStream();
  CRendererInputPin* InputPin() { return static_cast<CRendererInputPin*>(GetPin(0)); }

 protected:
  // Sends EC_COMPLETE when the end of stream is due (under m_lock, running, nothing held).
  void SendEndOfStreamIfDue(std::unique_lock<std::mutex>& lk);
  bool AbortStreaming();  // stopped or flushing

  CCritSec m_InterfaceLock;
  CBasePin* m_pInputPin = nullptr;  // made by GetPin(0) unless a derived class made its own
  CPosPassThru* m_pPosition = nullptr;

  std::mutex m_lock;  // the streaming state below
  std::condition_variable m_cv;
  bool m_bReady = false;          // the pause transition is complete
  bool m_bEOS = false;            // end of stream received
  bool m_bEOSDelivered = false;   // EC_COMPLETE sent for it
  bool m_bInReceive = false;      // a sample is being held or rendered
  Event m_evAdvise{Event::Reset::Auto};
};

// The video renderer base: a cued sample is shown at once (a poster frame in pause), then
// again at its time when running.
class CBaseVideoRenderer : public CBaseRenderer {
 public:
  CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr);
  void OnReceiveFirstSample(IMediaSample* sample) override;
};

inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = static_cast<HRESULT>(0x8004022Cu);

}  // namespace platform
