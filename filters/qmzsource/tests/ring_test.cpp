#include "filters/qmzsource/AudioRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

using namespace qmzsource;

namespace {

TEST(AudioRing, SizeIsSixSecondsAndAtLeast1024) {
  EXPECT_EQ(AudioRing::SizeFor(44100 * 4), 1'058'400u);
  EXPECT_EQ(AudioRing::SizeFor(10), 1024u);
  EXPECT_EQ(AudioRing::SizeFor(-5), 1024u);
}

// Data crosses the end of the ring intact, and reads keep whole frames.
TEST(AudioRing, WrapsAndReadsWholeFrames) {
  AudioRing ring;
  ring.Allocate(16);
  std::vector<uint8_t> in(10), out(16);
  std::iota(in.begin(), in.end(), uint8_t(1));
  ASSERT_TRUE(ring.Write(in.data(), 10));
  EXPECT_EQ(ring.Read(out.data(), 8, 4), 8u);
  ASSERT_TRUE(ring.Write(in.data(), 10));  // wraps
  EXPECT_EQ(ring.Filled(), 12u);
  // 12 bytes filled, 4-byte frames, 7 asked for: 4 delivered.
  EXPECT_EQ(ring.Read(out.data(), 7, 4), 4u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(ring.Read(out.data(), 16, 4), 8u);
  EXPECT_EQ(out[7], 10);
  EXPECT_EQ(ring.Read(out.data(), 16, 4), 0u);
}

// A full ring holds N - 1 bytes; the writer waits for room, and Stop releases it.
TEST(AudioRing, StopReleasesABlockedWriter) {
  AudioRing ring;
  ring.Allocate(8);
  std::vector<uint8_t> big(20, 7);
  bool result = true;
  std::thread writer([&] { result = ring.Write(big.data(), big.size()); });
  while (ring.Filled() < 7) std::this_thread::yield();
  EXPECT_EQ(ring.Filled(), 7u);
  ring.Stop();
  writer.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(ring.Filled(), 0u);
  uint8_t out[8];
  EXPECT_EQ(ring.Read(out, 8, 1), 0u) << "a stopped ring delivers nothing";
  ring.ClearStop();
  EXPECT_TRUE(ring.Write(big.data(), 3));
  EXPECT_EQ(ring.Read(out, 8, 1), 3u);
}

TEST(AudioRing, WaitForDataIsBounded) {
  AudioRing ring;
  ring.Allocate(64);
  EXPECT_FALSE(ring.WaitForData(10, std::chrono::milliseconds(20)));
  uint8_t b[32] = {};
  std::thread writer([&] { ring.Write(b, sizeof b); });
  EXPECT_TRUE(ring.WaitForData(32, std::chrono::seconds(5)));
  writer.join();
  // More than a ring can hold means "full".
  uint8_t more[31] = {};
  ring.Write(more, sizeof more);
  EXPECT_TRUE(ring.WaitForData(1000, std::chrono::milliseconds(20)));
}

}  // namespace
