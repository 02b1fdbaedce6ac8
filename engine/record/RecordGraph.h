// The recorder: a filter graph of the audio and video push sources and the ASF writer, fed by
// the sound capture (audio) and the frame producer (video, pulled with every captured chunk).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Common/MyBmpData.h"
#include "engine/interfaces/IRecord.h"
#include "engine/record/DSoundFrame.h"
#include "engine/record/PushSources.h"
#include "platform/com/combase.h"
#include "platform/graph/asfwriter.h"

class CRecordGraph final : public IRecord, public IDSoundRecordDataProcess {
 public:
  // Time between the capture start and the first captured sample in the file: the two chunks of
  // silence Start queues.
  static constexpr int kLeadChunks = 2;

  CRecordGraph() = default;

  int Init(const char* fileName, int width, int height, IOutputImageData* frames, uint16_t periodMs,
           uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) override;
  void Release() override;
  int Start() override;
  int Stop() override;

  // Capture thread: one chunk.
  void Process(const void* data, int length) override;

  // For tests: the parts.
  CAudioInputSource* AudioSource() { return m_pCAudioInputSource; }
  CVideoInputSource* VideoSource() { return m_pCVideoInputSource; }
  CDSoundRecord& Capture() { return m_CDSoundRecord; }
  // The writer's first error (S_OK when none or no writer).
  platform::HRESULT WriteError();

 private:
  ~CRecordGraph();
  int CreateGraph(const char* fileName, int width, int height, uint16_t periodMs, uint32_t sampleRate,
                  uint16_t bits, uint16_t channels);
  void ReleaseGraph();

  CDSoundRecord m_CDSoundRecord;
  IOutputImageData* m_pFrames = nullptr;
  CMyBmpData m_Frame;
  uint16_t m_periodMs = 0;
  bool m_bVideo = false;
  std::atomic<bool> m_bRunning{false};
  platform::IGraphBuilder* m_pIGB = nullptr;
  platform::IMediaControl* m_pMC = nullptr;
  CAudioInputSource* m_pCAudioInputSource = nullptr;
  CVideoInputSource* m_pCVideoInputSource = nullptr;
  platform::IBaseFilter* m_pWriter = nullptr;
  platform::IConfigAsfWriter* m_pConfig = nullptr;  // the writer's, for its write error
  platform::HRESULT m_lastWriteError = platform::S_OK;
};
