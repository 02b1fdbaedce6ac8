/*
 * Runs a source filter's output pins, each from its own worker thread, and keeps IMediaSeeking
 * positions for a source pin. CAMThread passes one command at a time from a caller to its thread
 * through two auto-reset events and shared parameter and result fields. Active on a CSourceStream
 * creates the thread and sends CMD_INIT and then CMD_PAUSE, which starts the fill-and-deliver
 * loop. Inactive decommits the allocator and then sends CMD_STOP and CMD_EXIT before joining the
 * thread. CSourceSeeking stores start, stop and rate under a caller-supplied lock, then calls the
 * derived Change* hooks after releasing it.
 */
#include "platform/graph/source.h"

#include <algorithm>

namespace platform {

// ---- CAMThread ----

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

bool CAMThread::Create() {
  CAutoLock l(m_AccessLock);
  // Only one thread per object: a second Create fails until the existing thread has been joined.
  if (m_thread.joinable()) return false;
  m_thread = std::thread([this] { ThreadProc(); });
  return true;
}

void CAMThread::Close() {
  // When Close runs on the worker thread itself, the join is skipped, because a thread cannot join
  // itself.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

DWORD CAMThread::CallWorker(DWORD cmd) {
  CAutoLock l(m_AccessLock);
  // Without a thread there is no one to answer, so the call fails at once instead of blocking on
  // m_EventComplete.
  if (!m_thread.joinable()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = cmd;
  m_EventSend.Set();
  // The caller blocks here until the worker calls Reply, which makes each command a synchronous
  // round trip.
  m_EventComplete.Wait();
  return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

bool CAMThread::CheckRequest(DWORD* cmd) {
  // A zero-timeout wait on an auto-reset event consumes the signal when one is present, so the
  // signal is set again and the next GetRequest still receives the command.
  if (m_EventSend.Wait(0) != WaitResult::Signaled) return false;
  m_EventSend.Set();  // GetRequest takes it
  if (cmd) *cmd = m_dwParam;
  return true;
}

void CAMThread::Reply(DWORD result) {
  m_dwReturnVal = result;
  m_EventComplete.Set();
}

// ---- CSource ----

CSource::CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Each stream is removed from the vector before it is deleted, so RemovePin, called from the
  // stream's destructor, finds nothing and returns S_FALSE.
  while (!m_paStreams.empty()) {
    CSourceStream* s = m_paStreams.back();
    m_paStreams.pop_back();
    delete s;
  }
}

int CSource::GetPinCount() {
  CAutoLock l(m_cStateLock);
  return static_cast<int>(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock l(m_cStateLock);
  if (n < 0 || n >= static_cast<int>(m_paStreams.size())) return nullptr;
  return m_paStreams[static_cast<size_t>(n)];
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock l(m_cStateLock);
  m_paStreams.push_back(pin);
  // Changing the pin list bumps the pin version, so enumerators see that the list has changed.
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock l(m_cStateLock);
  auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  IncrementPinVersion();
  return S_OK;
}

// ---- CSourceStream ----

CSourceStream::CSourceStream(const char* object_name, HRESULT* hr, CSource* filter, const char* name)
    : CBaseOutputPin(object_name, filter, filter->pStateLock(), hr, name), m_pFilter(filter) {
  filter->AddPin(this);
}

CSourceStream::~CSourceStream() { m_pFilter->RemovePin(this); }

HRESULT CSourceStream::Active() {
  CAutoLock l(*m_pFilter->pStateLock());
  // A filter that is already active has started its threads, so nothing more is done.
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // CMD_INIT makes the thread run OnThreadCreate. If that fails, the thread has already exited and
  // Close only joins it. Otherwise Pause starts the buffer loop.
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) {
    Close();
    return hr;
  }
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock l(*m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // The allocator is decommitted first, so a thread blocked in GetDeliveryBuffer fails and returns
  // to read commands; otherwise Stop could wait forever.
  HRESULT hr = CBaseOutputPin::Inactive();  // frees a thread waiting for a buffer
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  return hr;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  // The pin offers exactly one type, at position 0. Any later position ends the enumeration.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(mt);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* mt) {
  CMediaType mine;
  if (FAILED(GetMediaType(&mine))) return E_FAIL;
  return mine == *mt ? S_OK : E_FAIL;
}

DWORD CSourceStream::ThreadProc() {
  DWORD cmd;
  do {
    cmd = GetRequest();
    // Until the thread is initialised, every command except CMD_INIT is answered with
    // E_UNEXPECTED.
    if (cmd != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (cmd != CMD_INIT);
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // A failed OnThreadCreate is still followed by OnThreadDestroy before the error is returned to
    // Init.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);
  for (;;) {
    cmd = GetRequest();
    if (cmd == CMD_EXIT) {
      Reply(S_OK);
      break;
    }
    if (cmd == CMD_RUN || cmd == CMD_PAUSE) {
      Reply(S_OK);
      // Both CMD_RUN and CMD_PAUSE enter the same loop, so a source delivers while paused as well.
      // The loop returns to this command loop on a stop, an end of stream, an error or a refused
      // delivery.
      DoBufferProcessingLoop();
    } else if (cmd == CMD_STOP) {
      Reply(S_OK);
    } else {
      Reply(static_cast<DWORD>(E_NOTIMPL));
    }
  }
  OnThreadDestroy();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD cmd = 0;
  do {
    while (!CheckRequest(&cmd)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted: a stop is on its way; wait for it.
        cmd = GetRequest();
        if (cmd == CMD_RUN || cmd == CMD_PAUSE) {
          Reply(S_OK);
          continue;
        }
        PutBackRequest();
        return S_OK;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // A refused delivery ends the loop with no end of stream sent.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (cmd == CMD_RUN || cmd == CMD_PAUSE) {
      // CheckRequest left the command pending. GetRequest takes it so that it can be answered;
      // CMD_RUN and CMD_PAUSE then resume the inner loop.
      GetRequest();
      Reply(S_OK);
    } else if (cmd != CMD_STOP) {
      GetRequest();
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (cmd != CMD_STOP);
  // CMD_STOP is left pending for ThreadProc to answer.
  return S_FALSE;
}

// ---- CSourceSeeking ----

CSourceSeeking::CSourceSeeking(CCritSec* lock)
    : m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock) {}

HRESULT CSourceSeeking::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = m_dwSeekingCaps;
  return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  DWORD asked = *caps;
  *caps &= m_dwSeekingCaps;
  if (*caps == asked) return S_OK;
  return *caps ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
HRESULT CSourceSeeking::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }
HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }
HRESULT CSourceSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock l(*m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock l(*m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                          const GUID* source_format) {
  if (!target) return E_POINTER;
  // A null format is treated as media time. Media time is the only format, so conversion copies
  // the value unchanged.
  bool target_ok = !target_format || *target_format == TIME_FORMAT_MEDIA_TIME;
  bool source_ok = !source_format || *source_format == TIME_FORMAT_MEDIA_TIME;
  if (!target_ok || !source_ok) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

namespace {

// The new value of a position by its positioning flags; false when it does not change.
bool ApplyPositioning(LONGLONG* value, const LONGLONG* given, DWORD flags) {
  if (!given) return false;
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
      *value = *given;
      return true;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
      *value += *given;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  DWORD cur_bits = current_flags & AM_SEEKING_PositioningBitsMask;
  DWORD stop_bits = stop_flags & AM_SEEKING_PositioningBitsMask;
  // A non-null pointer is required only for positions whose flags actually ask for a change.
  if ((cur_bits && !current) || (stop_bits && !stop)) return E_POINTER;
  if (cur_bits && !(m_dwSeekingCaps & AM_SEEKING_CanSeekAbsolute)) return E_FAIL;
  bool start_changed = false, stop_changed = false;
  {
    CAutoLock l(*m_pLock);
    LONGLONG new_start = m_rtStart, new_stop = m_rtStop;
    start_changed = ApplyPositioning(&new_start, current, current_flags);
    stop_changed = ApplyPositioning(&new_stop, stop, stop_flags);
    // A negative start, whether given directly or produced by a relative move, is clamped to 0.
    if (new_start < 0) new_start = 0;
    // The check returns while still holding the lock and before anything is stored, so a rejected
    // call changes neither start nor stop.
    if (stop_changed && new_stop < new_start) return E_INVALIDARG;
    m_rtStart = new_start;
    m_rtStop = new_stop;
    if ((current_flags & AM_SEEKING_ReturnTime) && current) *current = m_rtStart;
    if ((stop_flags & AM_SEEKING_ReturnTime) && stop) *stop = m_rtStop;
  }
  HRESULT hr = S_OK;
  // The hooks run outside the lock, stop before start. When both run, the result of ChangeStart is
  // the one returned.
  if (stop_changed) hr = ChangeStop();
  if (start_changed) hr = ChangeStart();
  return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock l(*m_pLock);
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock l(*m_pLock);
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::SetRate(double rate) {
  // Zero and negative rates are rejected before anything is stored.
  if (rate <= 0) return E_INVALIDARG;
  {
    CAutoLock l(*m_pLock);
    m_dRateSeeking = rate;
  }
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock l(*m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace platform
