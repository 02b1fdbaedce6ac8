/*
 * Reads frames that another program writes into a named shared block guarded by a named mutex.
 * Open attaches to both. PollFrame then compares, under the mutex, the header's sequence number
 * with the last one seen, and copies a new frame out only after CheckVCamHeader accepts its size.
 * ReadRaw returns the header as it stands, without any checks, for diagnostics.
 */
#include "outside/vcamview/VCamReader.h"

#include <cstring>

std::string CheckVCamHeader(const VCamHeader& header, std::size_t payload_bytes) {
  if (header.width <= 0) return "width " + std::to_string(header.width) + " is not positive";
  // INT32_MIN has no positive counterpart, so negating it would overflow.
  if (header.height == 0 || header.height == INT32_MIN) return "height " + std::to_string(header.height) + " is invalid";
  const uint64_t rows = header.height < 0 ? -static_cast<int64_t>(header.height) : header.height;
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16. The 64-bit
  // arithmetic keeps width * 3 from overflowing.
  const uint64_t stride = (static_cast<uint64_t>(header.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t expected = rows * stride;
  // The length must match exactly: a 5 x -2 frame needs 2 * 16 = 32 bytes.
  if (header.length < 0 || static_cast<uint64_t>(header.length) != expected)
    return "length " + std::to_string(header.length) + " does not match " + std::to_string(header.width) + "x" +
           std::to_string(header.height) + " (" + std::to_string(expected) + " bytes)";
  if (expected > payload_bytes)
    return "frame of " + std::to_string(expected) + " bytes exceeds the block's " + std::to_string(payload_bytes);
  return {};
}

CVCamReader::CVCamReader(VCamChannelNames names) : m_names(std::move(names)) {}

bool CVCamReader::Open() {
  if (IsOpen()) return true;
  m_mutex = platform::NamedMutex::Open(m_names.mutex);
  if (!m_mutex) return false;
  m_mapping = platform::NamedFileMapping::Open(m_names.memory);
  // Mutex and block open together or not at all; a block too small for the header is dropped along
  // with the mutex.
  if (!m_mapping || m_mapping.Size() < kVCamHeaderBytes) {
    m_mapping.Close();
    m_mutex.Close();
    return false;
  }
  return true;
}

bool CVCamReader::Lock() {
  platform::WaitResult r = m_mutex.Wait(kVCamMutexWaitMs);
  // An abandoned mutex, whose holder ended without releasing it, is still owned now and counts as
  // locked.
  return r == platform::WaitResult::Signaled || r == platform::WaitResult::Abandoned;
}

CVCamReader::Poll CVCamReader::PollFrame(VCamFrame& frame, std::string* why) {
  if (!IsOpen()) return Poll::Busy;
  if (!Lock()) return Poll::Busy;
  const auto* base = static_cast<const uint8_t*>(m_mapping.Data());
  VCamHeader header;
  std::memcpy(&header, base, sizeof header);
  if (m_have_last && header.sequence == m_last_sequence) {
    m_mutex.Release();
    return Poll::NoNewFrame;
  }
  if (header.sequence == 0) {  // a block nobody has written to yet
    m_mutex.Release();
    return Poll::NoNewFrame;
  }
  // Recorded before the check, so a refused header is reported once rather than on every poll.
  m_last_sequence = header.sequence;
  m_have_last = true;
  std::string reason = CheckVCamHeader(header, m_mapping.Size() - kVCamHeaderBytes);
  if (!reason.empty()) {
    m_mutex.Release();
    if (why) *why = reason;
    return Poll::Refused;
  }
  frame.sequence = header.sequence;
  frame.width = header.width;
  frame.height = header.height;
  frame.length = header.length;
  frame.stride = static_cast<int>((static_cast<uint32_t>(header.width) * 3 + 3) & ~3u);
  // header.length bytes fit in the block, as CheckVCamHeader confirmed.
  frame.pixels.assign(base + kVCamHeaderBytes, base + kVCamHeaderBytes + header.length);
  m_mutex.Release();
  return Poll::NewFrame;
}

bool CVCamReader::ReadRaw(VCamHeader& header, bool* payload_all_zero) {
  if (!IsOpen() || !Lock()) return false;
  const auto* base = static_cast<const uint8_t*>(m_mapping.Data());
  std::memcpy(&header, base, sizeof header);
  if (payload_all_zero) {
    bool zero = true;
    // The scan stops at the first nonzero byte.
    for (std::size_t i = kVCamHeaderBytes; i < m_mapping.Size() && zero; ++i) zero = base[i] == 0;
    *payload_all_zero = zero;
  }
  m_mutex.Release();
  return true;
}
