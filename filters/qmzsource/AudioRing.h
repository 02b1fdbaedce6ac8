// The ring between the Windows Media reader's delivery thread (writer) and the pin's
// streaming thread (reader). One byte always stays free, so a ring of size N holds N - 1 bytes.
// The writer blocks while the ring is full instead of dropping audio; Stop releases it (and
// anyone waiting for data) and empties the ring. No wait is without a time limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qmzsource {

class AudioRing {
 public:
  // Six seconds of the output format, at least 1024 bytes.
  static std::size_t SizeFor(int bytesPerSecond);

  // A new zeroed ring; positions 0, stop flag cleared.
  void Allocate(std::size_t size);
  void Free();
  // Sets the stop flag, wakes every waiter, zeroes the ring and its positions.
  void Stop();
  void ClearStop();
  bool Stopped() const;

  // Writes all of `data` unless the ring is stopped meanwhile (then false, rest dropped).
  bool Write(const uint8_t* data, std::size_t bytes);
  // Copies up to `max` bytes, rounded down to a multiple of `align`; never waits.
  std::size_t Read(uint8_t* out, std::size_t max, std::size_t align);
  // Waits until at least `bytes` are filled (true), the ring is stopped or `timeout` passes.
  bool WaitForData(std::size_t bytes, std::chrono::milliseconds timeout);

  std::size_t Size() const;
  std::size_t Filled() const;

 private:
  std::size_t FilledLocked() const { return size_ ? (write_ + size_ - read_) % size_ : 0; }

  mutable std::mutex lock_;
  std::condition_variable space_, data_;
  std::vector<uint8_t> ring_;
  std::size_t size_ = 0, read_ = 0, write_ = 0;
  bool stop_ = false;
};

}  // namespace qmzsource
