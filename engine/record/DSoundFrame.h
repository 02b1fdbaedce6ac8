// Sound capture in fixed-length chunks: CDSoundInDevice keeps a capture buffer of four chunks
// looping and, on a notification thread of its own, hands every completed chunk to its owner
// CDSoundRecord, which forwards it to the receiver (the recording graph).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/dsoundcapture.h"

// Receiver of captured chunks. Slot 0: (data, length), called on the capture thread once per chunk.
class IDSoundRecordDataProcess {
 public:
  virtual void Process(const void* data, int length) = 0;

 protected:
  ~IDSoundRecordDataProcess() = default;
};

class CDSoundRecord;

class CDSoundInDevice {
 public:
  static constexpr int kChunks = 4;

  CDSoundInDevice();
  virtual ~CDSoundInDevice();
  CDSoundInDevice(const CDSoundInDevice&) = delete;
  CDSoundInDevice& operator=(const CDSoundInDevice&) = delete;

  // Hooks: after a successful Open, and for a notification while the buffer is not capturing.
  virtual void OnOpened() {}
  virtual void OnNotCapturing() {}
  // Per notification while capturing: reads every completed chunk and hands it to the owner.
  virtual void OnSwitch();

  // Format, chunk size (period ms of sound) and the four-chunk buffer description. 0 when the
  // chunk buffer cannot be allocated or the values make no chunk.
  int SetFormat(uint16_t bits, uint16_t channels, uint32_t sampleRate, uint16_t periodMs);
  // Opens the default capture device with the description of SetFormat; 0 on failure (logged).
  int Open(CDSoundRecord* owner);
  // Stops the buffer, ends the thread (waits up to 5 s) and releases the device.
  void Close();
  int Start();  // next chunk 0, buffer looping
  int Stop();

  const platform::WAVEFORMATEX& Format() const { return m_format; }
  uint32_t ChunkSize() const { return m_chunkSize; }
  const platform::DSCBUFFERDESC& Description() const { return m_desc; }
  int NextChunk() const { return m_nextChunk; }

 private:
  bool StartEvtThread();
  void StopEvtThread();
  void ThreadProc();
  // Copies chunk `index` of the ring into the chunk buffer; false when it cannot be locked.
  bool ReadChunk(int index);

  std::string m_deviceName;  // empty: the default device
  platform::WAVEFORMATEX m_format{};
  uint32_t m_chunkSize = 0;
  uint16_t m_periodMs = 0;
  platform::DSCBUFFERDESC m_desc{};
  std::vector<uint8_t> m_chunk;
  platform::DSBPOSITIONNOTIFY m_notify[kChunks + 1]{};
  platform::Event m_event{platform::Event::Reset::Auto};
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  int m_nextChunk = 0;  // only the notification thread changes it while capturing
  platform::IDirectSoundCapture8* m_pCapture = nullptr;
  platform::IDirectSoundCaptureBuffer8* m_pBuffer = nullptr;
  platform::IDirectSoundNotify* m_pNotify = nullptr;
  CDSoundRecord* m_owner = nullptr;
};

class CDSoundRecord : public IDSoundRecordDataProcess {
 public:
  CDSoundRecord() = default;
  virtual ~CDSoundRecord();

  // (Re)creates and opens the capture device; 1 on success.
  int Init(uint16_t periodMs, uint32_t sampleRate, uint16_t bits, uint16_t channels,
           IDSoundRecordDataProcess* receiver);
  int Start();
  int Stop();
  // Stops capturing and releases the device (also on destruction).
  void Release();
  void Process(const void* data, int length) override;
  CDSoundInDevice* Device() { return m_device.get(); }

 private:
  std::unique_ptr<CDSoundInDevice> m_device;
  IDSoundRecordDataProcess* m_receiver = nullptr;
};
