// Source filters that push data from a thread of their own.
//
// CAMThread: a worker thread driven by commands. CallWorker(cmd) hands a command to the thread
// and waits for its Reply; the thread takes commands with GetRequest (waiting) or CheckRequest
// (polling between buffers).
//
// CSource / CSourceStream: a filter whose output pins each run a streaming thread while the
// filter is paused or running. On Active the pin creates its thread (OnThreadCreate) and tells
// it to run; the thread calls OnThreadStartPlay and then, until a command arrives, takes a
// buffer from the allocator, lets FillBuffer fill it and delivers it. FillBuffer returns S_OK
// (deliver), S_FALSE (end of stream: EndOfStream is sent and the thread waits for commands) or
// an error (EndOfStream and EC_ERRORABORT). A delivery the downstream pin refuses (flushing,
// stopped) also ends the loop. Inactive decommits the allocator (which frees a thread waiting
// for a buffer), stops and ends the thread (OnThreadDestroy).
//
// CSourceSeeking: IMediaSeeking bookkeeping in media time for a source pin: duration, start,
// stop and rate; a derived pin acts on changes in ChangeStart/ChangeStop/ChangeRate (called
// after the new values are stored, outside the seeking lock). The current position is not
// reported (E_NOTIMPL): the graph works it out from the stream time.
#pragma once

#include <thread>
#include <vector>

#include "platform/graph/basefilter.h"

namespace platform {

class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  bool Create();  // false when the thread already exists
  void Close();   // waits for the thread to end
  bool ThreadExists() const { return m_thread.joinable(); }
  DWORD CallWorker(DWORD cmd);
  DWORD GetRequest();
  bool CheckRequest(DWORD* cmd);
  void Reply(DWORD result);
  // Leaves a command taken with GetRequest for the next GetRequest.
  void PutBackRequest() { m_EventSend.Set(); }

  virtual DWORD ThreadProc() = 0;

  CCritSec m_AccessLock;  // serialises callers of CallWorker
  CCritSec m_WorkerLock;

 private:
  std::thread m_thread;
  Event m_EventSend{Event::Reset::Auto};
  Event m_EventComplete{Event::Reset::Auto};
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
};

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* hr = nullptr);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // Pins add themselves on construction; the filter deletes them.
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);
  CCritSec* pStateLock() { return &m_cStateLock; }

 protected:
  std::vector<CSourceStream*> m_paStreams;
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

  CSourceStream(const char* object_name, HRESULT* hr, CSource* filter, const char* name);
  ~CSourceStream() override;

  HRESULT Active() override;
  HRESULT Inactive() override;

  // What a source pin implements.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // The pin's one type (GetMediaType(0)); CheckMediaType accepts exactly it.
  virtual HRESULT GetMediaType(CMediaType*) { return E_UNEXPECTED; }
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;

  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

  using CBaseOutputPin::Run;

 protected:
  DWORD ThreadProc() override;
  virtual HRESULT DoBufferProcessingLoop();

  CSource* m_pFilter;
};

class CSourceSeeking : public IMediaSeeking {
 public:
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  explicit CSourceSeeking(CCritSec* lock);
  virtual ~CSourceSeeking() = default;
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  REFERENCE_TIME m_rtDuration = 0;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps;
  CCritSec* m_pLock;
};

}  // namespace platform
