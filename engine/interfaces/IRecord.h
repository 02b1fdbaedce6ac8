// The recorder: records the microphone and, for video recordings, the core's composed frames
// into a Windows Media file (WMA audio stream, WMV video stream). Created by the recorder
// library's CreateInstance when a recording is created; the core releases it after the recording
// is closed.
//
// Thread: all operations come from the program's thread (through the core). While recording, the
// video source pulls frames from `frames` on its own streaming thread at its own period, so the
// producer must allow GetImageData from another thread.
#pragma once

#include <cstdint>

#include "Common/IOutputImageData.h"

class IRecord {
 public:
  // Slot 0. Opens the capture device and builds the recording graph for `fileName` (UTF-8 path;
  // the file is written from Start on). width and height both nonzero make a video recording
  // that pulls its frames from `frames` (not owned; must outlive the recorder); width = height = 0
  // make an audio-only recording. Audio: chunks of periodMs milliseconds at sampleRate Hz,
  // bitsPerSample bits and `channels` channels (the program passes 50 ms, 44100 Hz, 16 bits, 2).
  // 1 on success; 0 for a null file name, when the capture device cannot be opened or the graph
  // cannot be built (logged at Error).
  virtual int Init(const char* fileName, int width, int height, IOutputImageData* frames, uint16_t periodMs,
                   uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) = 0;
  // Slot 1. Stops the recording and deletes the recorder; the file is complete afterwards.
  virtual void Release() = 0;
  // Slot 2. Starts recording; 1 on success.
  virtual int Start() = 0;
  // Slot 3. Stops recording; 1 on success.
  virtual int Stop() = 0;

 protected:
  ~IRecord() = default;
};
