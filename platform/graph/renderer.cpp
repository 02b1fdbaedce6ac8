/*
 * Connects a single input pin to a renderer that holds each sample until its time on the graph
 * clock and then renders it. The pin forwards streaming, flushing and connection calls to
 * CBaseRenderer, so the renderer's m_lock and m_cv, rather than the filter lock, guard the
 * per-sample state. Stop, Pause, Run, EndOfStream and BeginFlush each change that state, notify
 * m_cv and set m_evAdvise, which wakes any Receive that is waiting. A waiting Receive or GetState
 * then re-checks its condition.
 */
#include "platform/graph/renderer.h"

namespace platform {

// ---- CRendererInputPin ----

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, const char* name)
    : CBaseInputPin("CRendererInputPin", renderer, renderer->FilterLock(), hr, name), m_pRenderer(renderer) {}

HRESULT CRendererInputPin::EndOfStream() {
  // A pin that is flushing drops the end of stream, so BeginFlush's reset of m_bEOS stays in
  // effect.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (IsFlushing()) return S_FALSE;
  return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  // The base call runs first so that the pin already reports flushing when the renderer wakes a
  // held Receive; AbortStreaming then makes that Receive give up.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  // The renderer waits for a held sample to leave Receive before the base pin clears its flushing
  // state and lets new data in.
  m_pRenderer->EndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* mt) { return m_pRenderer->CheckMediaType(mt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBaseInputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(mt);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pin) {
  // The renderer is asked first, so a refusal stops the connection before the base pin completes
  // it.
  HRESULT hr = m_pRenderer->CompleteConnect(pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CRendererInputPin::BreakConnect() {
  m_pRenderer->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Active() { return m_pRenderer->OnStartStreaming(); }

HRESULT CRendererInputPin::Inactive() {
  m_pRenderer->OnStopStreaming();
  return CBaseInputPin::Inactive();
}

// ---- CBaseRenderer ----

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT*)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid) {}

CBaseRenderer::~CBaseRenderer() {
  // The seeking object is deleted before the pin, because it was built with a pointer to that pin.
  delete m_pPosition;
  delete m_pInputPin;
}

CBasePin* CBaseRenderer::GetPin(int n) {
  if (n != 0) return nullptr;
  // The pin is created on first use under the interface lock, so concurrent callers get the same
  // pin.
  CAutoLock l(m_InterfaceLock);
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new CRendererInputPin(this, &hr, "In");
  }
  return m_pInputPin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMediaSeeking) {
    {
      CAutoLock l(m_InterfaceLock);
      if (!m_pPosition) {
        HRESULT hr = S_OK;
        // Seeking calls on this filter are passed through to the upstream pin that the input pin
        // is connected to.
        m_pPosition = new CPosPassThru("Renderer seeking", GetOwner(), &hr, GetPin(0));
      }
    }
    return m_pPosition->NonDelegatingQueryInterface(iid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
}

bool CBaseRenderer::AbortStreaming() {
  // Called under m_lock: must not take the filter lock (Stop holds it while it takes m_lock).
  // A sample can only arrive through a pin that exists already.
  auto* pin = static_cast<CBaseInputPin*>(m_pInputPin);
  // m_pInputPin is read directly, not through GetPin, so this takes no lock.
  return m_State == State_Stopped || (pin && pin->IsFlushing());
}

bool CBaseRenderer::IsEndOfStream() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_bEOS;
}

void CBaseRenderer::SendEndOfStreamIfDue(std::unique_lock<std::mutex>& lk) {
  if (!m_bEOS || m_bEOSDelivered || m_bInReceive || m_State != State_Running) return;
  // The flag is set before the lock is released so a concurrent caller cannot send EC_COMPLETE
  // twice. The lock stays released during OnEndOfStreamRendered because that call may block for as
  // long as a device needs to play out.
  m_bEOSDelivered = true;
  lk.unlock();
  OnEndOfStreamRendered();
  NotifyEvent(EC_COMPLETE, S_OK, 0);
  lk.lock();
}

HRESULT CBaseRenderer::Stop() {
  CAutoLock l(m_InterfaceLock);
  FILTER_STATE previous = m_State;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_State = State_Stopped;  // makes a waiting Receive give up before the pin goes inactive
    m_bReady = false;
    m_bEOS = false;
    m_bEOSDelivered = false;
    m_cv.notify_all();
  }
  m_evAdvise.Set();
  CBasePin* pin = GetPin(0);
  // Only a transition out of a running or paused state deactivates a connected pin.
  if (previous != State_Stopped && pin->IsConnected()) return pin->Inactive();
  return S_OK;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock l(m_InterfaceLock);
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (previous == State_Stopped) {
      m_bEOS = false;
      m_bEOSDelivered = false;
      // When coming from Stopped, an unconnected renderer is cued at once, because no sample can
      // arrive.
      m_bReady = !GetPin(0)->IsConnected();
    } else if (previous == State_Running) {
      // When coming from Running, the pause is complete only if a sample is already held or the
      // end of stream has arrived.
      m_bReady = m_bInReceive || m_bEOS;
    }
    m_cv.notify_all();
  }
  m_evAdvise.Set();
  return S_OK;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock l(m_InterfaceLock);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  std::unique_lock<std::mutex> lk(m_lock);
  m_cv.notify_all();
  m_evAdvise.Set();
  // An unconnected renderer reports EC_COMPLETE once per run. The flag is reset by Stop, and by
  // Pause when coming from Stopped.
  if (!GetPin(0)->IsConnected()) {
    if (!m_bEOSDelivered) {
      m_bEOSDelivered = true;
      lk.unlock();
      NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    return S_OK;
  }
  SendEndOfStreamIfDue(lk);
  return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD ms, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::unique_lock<std::mutex> lk(m_lock);
  *state = m_State;
  if (m_State != State_Paused || m_bReady) return S_OK;
  // 0xFFFFFFFF means wait with no time limit. Any other value is a timeout in milliseconds.
  if (ms == 0xFFFFFFFFu) {
    m_cv.wait(lk, [&] { return m_bReady || m_State != State_Paused; });
  } else {
    m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_bReady || m_State != State_Paused; });
  }
  *state = m_State;
  return (m_State == State_Paused && !m_bReady) ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  std::unique_lock<std::mutex> lk(m_lock);
  if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
  if (AbortStreaming()) return S_FALSE;
  m_bInReceive = true;
  // The extra reference keeps the sample alive while m_lock is released around the callbacks and
  // the clock wait.
  sample->AddRef();
  if (m_State == State_Paused && !m_bReady) {
    // The cue is shown before the pause counts as complete.
    lk.unlock();
    OnReceiveFirstSample(sample);
    lk.lock();
    m_bReady = true;
    m_cv.notify_all();
  }
  HRESULT result = S_OK;
  REFERENCE_TIME start = 0, end = 0;
  bool timed = SUCCEEDED(sample->GetTime(&start, &end));
  for (;;) {
    if (AbortStreaming()) {
      result = S_FALSE;
      break;
    }
    if (m_State == State_Paused) {
      // While paused, the held sample is re-checked every 50 ms, so it can react to Run, Stop or a
      // flush.
      m_cv.wait_for(lk, std::chrono::milliseconds(50));
      continue;
    }
    // Running.
    if (!timed || !m_pClock || !ScheduleByClock()) break;
    REFERENCE_TIME now = 0;
    m_pClock->GetTime(&now);
    // For example, with tStart 1,000,000 and a sample start of 400,000, the sample renders once
    // the clock reads 1,400,000 or later. A late sample breaks out at once.
    if (now >= m_tStart + start) break;
    DWORD_PTR cookie = 0;
    REFERENCE_TIME base = m_tStart;
    IReferenceClock* clock = m_pClock;
    // The clock is referenced and tStart is copied so both stay usable while m_lock is released;
    // Stop, Run or a flush can change them meanwhile.
    clock->AddRef();
    lk.unlock();
    HRESULT hr = clock->AdviseTime(base, start, reinterpret_cast<HEVENT>(&m_evAdvise), &cookie);
    if (SUCCEEDED(hr)) {
      // The wait ends either when the advise fires or when a state change sets m_evAdvise. After
      // at most 100 ms the loop re-checks the abort condition and the time.
      m_evAdvise.Wait(100);
      clock->Unadvise(cookie);
    } else {
      m_evAdvise.Wait(10);
    }
    clock->Release();
    lk.lock();
  }
  if (result == S_OK) {
    lk.unlock();
    result = DoRenderSample(sample);
    // S_FALSE from DoRenderSample is reported upstream as success.
    if (result == S_FALSE) result = S_OK;
    lk.lock();
  }
  sample->Release();
  m_bInReceive = false;
  // Clearing m_bInReceive releases EndFlush. Any end of stream that arrived while this sample was
  // held is sent now.
  m_cv.notify_all();
  SendEndOfStreamIfDue(lk);
  return FAILED(result) ? result : S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
  std::unique_lock<std::mutex> lk(m_lock);
  if (m_State == State_Stopped) return S_OK;
  m_bEOS = true;
  // Receiving the end of stream also completes a pending pause.
  m_bReady = true;
  m_cv.notify_all();
  SendEndOfStreamIfDue(lk);
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bEOS = false;
    m_bEOSDelivered = false;
    // After a flush while paused, the next sample must cue the pause again.
    if (m_State == State_Paused) m_bReady = false;
    m_cv.notify_all();
  }
  m_evAdvise.Set();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  // A sample still being handed back by Receive must be gone before data flows again.
  std::unique_lock<std::mutex> lk(m_lock);
  // The wait is limited to 5 seconds, so EndFlush returns even if a Receive never leaves.
  m_cv.wait_for(lk, std::chrono::seconds(5), [&] { return !m_bInReceive; });
  return S_OK;
}

// ---- CBaseVideoRenderer ----

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr)
    : CBaseRenderer(clsid, name, outer, hr) {}

void CBaseVideoRenderer::OnReceiveFirstSample(IMediaSample* sample) { DoRenderSample(sample); }

}  // namespace platform
