/*
 * A fixed-size byte ring guarded by one mutex, with two condition variables: `space_` wakes a
 * writer blocked on a full ring and `data_` wakes a reader in WaitForData. Write loops in chunks
 * until all bytes are in or the stop flag appears. Read takes whatever is there without waiting.
 * After Stop, every Write and Read fails until ClearStop or Allocate clears the flag.
 */
#include "filters/qmzsource/AudioRing.h"

#include <algorithm>
#include <cstring>

namespace qmzsource {

namespace {
// The writer re-checks the stop flag this often while the ring stays full.
constexpr std::chrono::milliseconds kWriterSlice{100};
}

std::size_t AudioRing::SizeFor(int bytesPerSecond) {
  // Example: 176400 bytes per second gives 2 * 176400 * 3 = 1,058,400 bytes; a negative or tiny
  // rate falls back to 1024.
  return std::max<std::size_t>(2 * std::size_t(std::max(bytesPerSecond, 0)) * 3, 1024);
}

void AudioRing::Allocate(std::size_t size) {
  std::lock_guard<std::mutex> l(lock_);
  ring_.assign(size, 0);
  size_ = size;
  read_ = write_ = 0;
  stop_ = false;
}

void AudioRing::Free() {
  // Stop comes first so a writer blocked in Write wakes, sees the flag and returns before the
  // buffer is released.
  Stop();
  std::lock_guard<std::mutex> l(lock_);
  ring_.clear();
  ring_.shrink_to_fit();
  size_ = 0;
}

void AudioRing::Stop() {
  std::lock_guard<std::mutex> l(lock_);
  stop_ = true;
  std::fill(ring_.begin(), ring_.end(), 0);
  read_ = write_ = 0;
  space_.notify_all();
  data_.notify_all();
}

void AudioRing::ClearStop() {
  std::lock_guard<std::mutex> l(lock_);
  stop_ = false;
}

bool AudioRing::Stopped() const {
  std::lock_guard<std::mutex> l(lock_);
  return stop_;
}

bool AudioRing::Write(const uint8_t* data, std::size_t bytes) {
  std::unique_lock<std::mutex> l(lock_);
  while (bytes > 0) {
    if (stop_ || size_ == 0) return false;
    // One slot stays empty so that read_ == write_ can only mean empty, never full.
    std::size_t free = size_ - FilledLocked() - 1;
    if (free == 0) {
      // Read and Stop notify `space_`; after any wake the loop re-checks the stop flag and the
      // free space.
      space_.wait_for(l, kWriterSlice);
      continue;
    }
    std::size_t n = std::min(free, bytes);
    // Wraparound example: size 1000, write_ 900, n 250 copies 100 bytes to 900..999 and 150 to
    // 0..149, leaving write_ at 150.
    std::size_t first = std::min(n, size_ - write_);
    std::memcpy(ring_.data() + write_, data, first);
    std::memcpy(ring_.data(), data + first, n - first);
    write_ = (write_ + n) % size_;
    data += n;
    bytes -= n;
    data_.notify_all();
  }
  return true;
}

std::size_t AudioRing::Read(uint8_t* out, std::size_t max, std::size_t align) {
  std::lock_guard<std::mutex> l(lock_);
  if (stop_ || size_ == 0) return 0;
  std::size_t n = std::min(FilledLocked(), max);
  // Example: 10 bytes filled, align 4 gives 8; fewer than `align` bytes gives 0, so only whole
  // blocks leave the ring.
  if (align > 1) n -= n % align;
  std::size_t first = std::min(n, size_ - read_);
  std::memcpy(out, ring_.data() + read_, first);
  std::memcpy(out + first, ring_.data(), n - first);
  read_ = (read_ + n) % size_;
  // Only a read that freed space wakes the writer.
  if (n) space_.notify_all();
  return n;
}

bool AudioRing::WaitForData(std::size_t bytes, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(lock_);
  // A ring cannot hold more than size - 1 bytes: asking for more means "as full as it gets".
  if (size_) bytes = std::min(bytes, size_ - 1);
  // The `&& !stop_` turns a wake caused by Stop into false, as a timeout is.
  return data_.wait_for(l, timeout, [&] { return stop_ || (size_ && FilledLocked() >= bytes); }) && !stop_;
}

std::size_t AudioRing::Size() const {
  std::lock_guard<std::mutex> l(lock_);
  return size_;
}

std::size_t AudioRing::Filled() const {
  std::lock_guard<std::mutex> l(lock_);
  return FilledLocked();
}

}  // namespace qmzsource
