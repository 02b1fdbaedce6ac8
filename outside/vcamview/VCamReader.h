// The reader side of the VCam channel, as an outside virtual camera uses it: open the block and
// its mutex by name, poll the sequence number under the mutex, and copy a new frame out once its
// header has been checked against the length and the block's size. The block is written by
// another program, so nothing in it is trusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/VCamChannel.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"

// A frame copied out of the channel: 24-bit blue-green-red, rows top-down, `stride` bytes each.
struct VCamFrame {
  uint64_t sequence = 0;
  int width = 0;
  int height = 0;  // as written: negative = top-down
  int length = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;  // top-down rows, whatever order the block had
};

// Checks a header read from the block; `payload_bytes` is what the block holds after the header.
// Empty when the frame can be read, else the reason it is refused.
std::string CheckVCamHeader(const VCamHeader& header, std::size_t payload_bytes);

class CVCamReader {
 public:
  explicit CVCamReader(VCamChannelNames names = {});

  // Opens the existing mutex and block; false while the engine has not created them.
  bool Open();
  bool IsOpen() const { return m_mapping.IsValid() && m_mutex.IsValid(); }

  enum class Poll { NoNewFrame, NewFrame, Refused, Busy };
  // One look at the block under the mutex (at most kVCamMutexWaitMs of waiting). NewFrame fills
  // `frame`; Refused means a new sequence number with a header that does not fit (reason in
  // `why`); Busy means the mutex could not be had.
  Poll PollFrame(VCamFrame& frame, std::string* why);

  // The header as it stands and whether every payload byte is zero (for diagnostics).
  bool ReadRaw(VCamHeader& header, bool* payload_all_zero);

  uint64_t LastSequence() const { return m_last_sequence; }

 private:
  bool Lock();

  VCamChannelNames m_names;
  platform::NamedMutex m_mutex;
  platform::NamedFileMapping m_mapping;
  uint64_t m_last_sequence = 0;
  bool m_have_last = false;
};
