// The Windows Media reader the QMZ source filter plays through: libavformat's ASF demuxer reads
// from a COM stream (or a file path) through an AVIOContext, the wmav2/wmapro decoders decode
// the chosen audio stream and libswresample turns it into interleaved 16-bit PCM at the first
// audio stream's rate and channel count.
//
// Open is synchronous. Start runs a delivery thread that hands PCM to the callback from the
// seek start onward (samples decoded only to reach the seek point are trimmed away) and ends
// with ReaderStatus::EndOfFile. Stop ends that thread and returns once it has gone; a callback
// blocked inside OnSample must be released by its owner first (the filter's ring stop does).
//
// Streams: the one audio output carries the first audio stream's mutual-exclusion group (the
// streams of which only one plays, for instance lead vocal and accompaniment), or every audio
// stream when the file puts the first in no group; of those, the first selected in header
// order is heard. Audio streams outside that group are outputs of their own that nobody takes.
// With manual selection off every stream is selected; SetStreamsSelected switches between the
// streams while playing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filters/qmzsource/AsfHeader.h"
#include "platform/com/unknwn.h"

struct AVFormatContext;
struct AVIOContext;

namespace qmzsource {

// DecodeFailed comes just before EndOfFile when a run reached the end of the file without a
// single decoded frame: the header promised audio, the data held none that could be decoded.
enum class ReaderStatus { Opened, Started, Stopped, EndOfFile, Closed, MissingCodec, DecodeFailed };

class IReaderCallback {
 public:
  virtual void OnStatus(ReaderStatus status) = 0;
  // `bytes` is a whole number of output frames; times in 100 ns units from the file's start.
  virtual void OnSample(const uint8_t* data, std::size_t bytes, int64_t time, int64_t duration) = 0;

 protected:
  ~IReaderCallback() = default;
};

struct PcmFormat {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 16;
  int BlockAlign() const { return channels * bitsPerSample / 8; }
  int BytesPerSecond() const { return sampleRate * BlockAlign(); }
};

class WmReader {
 public:
  WmReader();
  ~WmReader();
  WmReader(const WmReader&) = delete;
  WmReader& operator=(const WmReader&) = delete;

  // The stream is read from its current start (it is seeked to 0) and kept referenced until
  // Close. E_POINTER for null arguments, E_FAIL with a logged reason for anything unreadable.
  platform::HRESULT OpenStream(platform::IStream* stream, IReaderCallback* callback);
  platform::HRESULT OpenFile(const std::string& path, IReaderCallback* callback);
  void Close();
  bool IsOpen() const { return format_ != nullptr; }

  const AsfHeaderInfo& Header() const { return header_; }
  // False when the file has no audio stream the reader can decode.
  bool HasAudioOutput() const { return !audio_.empty() && output_.sampleRate > 0; }
  PcmFormat OutputFormat() const { return output_; }

  void SetManualStreamSelection(bool manual);
  // Each pair: ASF stream number and whether it is selected. E_INVALIDARG for an unknown
  // stream; nothing changes then.
  platform::HRESULT SetStreamsSelected(const std::vector<std::pair<uint16_t, bool>>& streams);
  bool IsStreamSelected(uint16_t number) const;
  // ASF number of the stream the output carries, 0 when none is selected.
  uint16_t PlayingStream() const;
  // Whether stream `number` is one the output can carry (see above).
  bool IsOutputStream(uint16_t number) const;

  platform::HRESULT Start(int64_t start);
  platform::HRESULT Stop();

 private:
  struct AudioStream;
  platform::HRESULT OpenWith(AVIOContext* io, IReaderCallback* callback);
  void Deliver(int64_t start);
  void FreeAll();
  AudioStream* ChosenLocked() const;

  IReaderCallback* callback_ = nullptr;
  platform::IStream* stream_ = nullptr;
  AVIOContext* io_ = nullptr;
  bool ownIo_ = false;  // opened by path: freed with avio_closep
  AVFormatContext* format_ = nullptr;
  AsfHeaderInfo header_;
  PcmFormat output_;
  std::vector<AudioStream*> audio_;  // audio streams in header order
  mutable std::mutex selectionLock_;
  bool manualSelection_ = false;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
};

}  // namespace qmzsource
