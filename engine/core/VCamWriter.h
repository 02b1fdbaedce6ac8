// The engine's side of the VCam channel: sets up the shared block and its mutex and writes
// composed frames into it.
//
// Thread: Open and Close belong to the thread that runs Init and the destructor of the core;
// WriteFrame to the work thread. They never overlap (the work thread is stopped before Close).
// The writer holds the mutex only inside Open and WriteFrame, never between calls.
#pragma once

#include <cstdint>

#include "engine/core/VCamChannel.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"

class CMyBmpData;

class CVCamWriter {
 public:
  explicit CVCamWriter(VCamChannelNames names = {});
  ~CVCamWriter();
  CVCamWriter(const CVCamWriter&) = delete;
  CVCamWriter& operator=(const CVCamWriter&) = delete;

  // Creates or opens the mutex and the block. A block that already existed (another engine, or
  // a reader that kept it) is left as it is, so its sequence numbers continue; a new one is
  // zeroed. The writer then holds the block's writer claim until Close (or until its process
  // ends, however it ends): the channel has one writer. Fails, leaving nothing open, when the
  // mutex cannot be had within 100 ms, the block cannot be created or mapped, or another writer
  // holds the claim (logged with that process's id and program name). Succeeds at once when
  // already open.
  bool Open();

  // Writes the frame under the mutex: sequence + 1, width, height, length, pixels. Fails without
  // touching the block when the mutex is not acquired within 100 ms (or the wait fails), and
  // when the frame has no pixels or is larger than the payload capacity.
  bool WriteFrame(const CMyBmpData& frame);

  void Close();

  bool IsOpen() const { return m_pView != nullptr; }
  uint32_t PayloadCapacity() const { return m_dwCapacity; }

 private:
  // True when the wait left this thread owning the mutex.
  bool AcquireMutex();

  VCamChannelNames m_names;
  platform::NamedMutex m_hMutex;
  platform::NamedFileMapping m_hMapping;
  uint8_t* m_pView = nullptr;
  uint32_t m_dwCapacity = 0;
};
