// The in-place transform filter: one input pin "Input" and one output pin "Output" with the
// same media type. Every sample that arrives is changed in place by Transform and passed on
// downstream in the same buffer (the upstream allocator's buffers travel through), so the
// output pin can only connect after the input pin, and only with the input's type (checked
// again with CheckInputType). End of stream, flushes and new segments pass through; seeking on
// the output pin goes upstream.
#pragma once

#include "platform/graph/basefilter.h"

namespace platform {

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CBaseInputPin {
 public:
  CTransInPlaceInputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* hr, const char* name);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;

 private:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CBaseOutputPin {
 public:
  CTransInPlaceOutputPin(const char* object_name, CTransInPlaceFilter* filter, HRESULT* hr, const char* name);
  ~CTransInPlaceOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

 private:
  CTransInPlaceFilter* m_pTIPFilter;
  CPosPassThru* m_pPosition = nullptr;
};

class CTransInPlaceFilter : public CBaseFilter {
 public:
  CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* hr, bool modifies_data = true);
  ~CTransInPlaceFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // What a transform implements.
  virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
  virtual HRESULT Transform(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }

  // Streaming: Transform, then deliver the same sample downstream.
  virtual HRESULT Receive(IMediaSample* sample);

  CTransInPlaceInputPin* InputPin() { return m_pInput; }
  CTransInPlaceOutputPin* OutputPin() { return m_pOutput; }

 protected:
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CTransInPlaceInputPin* m_pInput = nullptr;
  CTransInPlaceOutputPin* m_pOutput = nullptr;
  bool m_bModifiesData;
};

}  // namespace platform
