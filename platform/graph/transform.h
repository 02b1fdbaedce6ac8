// The in-place transform filter: one input pin "Input" and one output pin "Output" with the
// same media type. Every sample that arrives is changed in place by Transform and passed on
// downstream in the same buffer (the upstream allocator's buffers travel through), so the
// output pin can only connect after the input pin, and only with the input's type (checked
// again with CheckInputType). End of stream, flushes and new segments pass through; seeking on
// the output pin goes upstream.
#pragma once

#include "platform/graph/basefilter.h"

namespace platform {

// What both transform kinds share: one input and one output pin (made by the derived class),
// the filter lock and a receive lock, and StartStreaming/StopStreaming around the streaming
// states (StopStreaming runs under the receive lock, after the pins went inactive).
class CTransformPairFilter : public CBaseFilter {
 public:
  CTransformPairFilter(const char* name, IUnknown* outer, REFCLSID clsid);
  ~CTransformPairFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  CCritSec* ReceiveLock() { return &m_csReceive; }

 protected:
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  CBasePin* m_pInPin = nullptr;   // owned
  CBasePin* m_pOutPin = nullptr;  // owned
};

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

class CTransInPlaceFilter : public CTransformPairFilter {
 public:
  CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* hr, bool modifies_data = true);

  // What a transform implements.
  virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
  virtual HRESULT Transform(IMediaSample* sample) = 0;
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }

  // Streaming: Transform, then deliver the same sample downstream.
  virtual HRESULT Receive(IMediaSample* sample);

  CTransInPlaceInputPin* InputPin() { return m_pInput; }
  CTransInPlaceOutputPin* OutputPin() { return m_pOutput; }

 protected:
  CTransInPlaceInputPin* m_pInput = nullptr;
  CTransInPlaceOutputPin* m_pOutput = nullptr;
  bool m_bModifiesData;
};

}  // namespace platform

namespace platform {

class CTransformFilter;

// A transform with separate input and output types and buffers ("Input" → "Output"): the
// output pin offers the types of GetMediaType once the input is connected and accepts what
// CheckTransform allows; Receive gets each input sample and delivers whatever it makes (none,
// one or several) through the output pin. End of stream, flushes and new segments go
// downstream after the filter's own handling (EndOfStream, BeginFlush, EndFlush, NewSegment).
class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(CTransformFilter* filter, HRESULT* hr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CTransformFilter* m_pTransform;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(CTransformFilter* filter, HRESULT* hr);
  ~CTransformOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

 private:
  CTransformFilter* m_pTransform;
  CPosPassThru* m_pPosition = nullptr;
};

class CTransformFilter : public CTransformPairFilter {
 public:
  CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid);

  virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
  virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) = 0;
  // Streaming thread: makes output samples from `in` and delivers them with Deliver.
  virtual HRESULT Receive(IMediaSample* in) = 0;
  virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
  // Before the end of stream goes on (a decoder drains what it holds here).
  virtual HRESULT EndOfStream() { return S_OK; }
  virtual HRESULT BeginFlush() { return S_OK; }
  virtual HRESULT EndFlush() { return S_OK; }
  virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

  // Output helpers for Receive.
  HRESULT GetOutputBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);

  CTransformInputPin* InputPin() { return m_pInput; }
  CTransformOutputPin* OutputPin() { return m_pOutput; }

 protected:
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};

}  // namespace platform
