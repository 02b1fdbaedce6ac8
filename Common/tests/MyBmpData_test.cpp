/*
 * Tests CMyBmpData, a record that begins with the platform's bitmap information block and owns a
 * pixel buffer tracked by two numbers, the current image size and the allocated capacity. The
 * stride is width × 3 bytes rounded up to a multiple of 4, and the image size is stride ×
 * |height|, both computed in 64 bits. Alloc writes the new header and reuses the buffer while the
 * capacity suffices, reallocating only when it does not. A refused size leaves the whole record
 * untouched, while a failed allocation leaves no buffer. CopyFrom copies the source's image size
 * into an existing buffer, and Swap exchanges headers, sizes and buffers.
 */
#include "Common/MyBmpData.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Apart from the header size, planes and bit count, the first 44 bytes are zero. BitmapInfo
// returns the record's own address, so the record itself is the information block.
TEST(MyBmpData, NewRecordIsAZeroedBitmapInfoWithoutBuffer) {
  CMyBmpData bmp;
  // The first 44 bytes are handed to code that expects the platform's bitmap information block.
  uint8_t expected[44] = {};
  expected[0] = 40;   // header size
  expected[12] = 1;   // planes
  expected[14] = 24;  // bit count
  EXPECT_EQ(0, std::memcmp(&bmp, expected, sizeof expected));
  EXPECT_EQ(0u, bmp.Capacity());
  EXPECT_EQ(nullptr, bmp.Bits());
  EXPECT_EQ(static_cast<const void*>(&bmp), bmp.BitmapInfo());
}

TEST(MyBmpData, StrideIsWidthTimesThreePaddedToFour) {
  struct Case {
    int64_t width;
    uint64_t stride;
  };
  // Examples: width 5 gives 15 bytes, padded to 16; width 642 gives 1926, padded to 1928. A
  // negative width gives 0.
  const Case cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}, {642, 1928}, {643, 1932},
                        {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.stride, CMyBmpData::StrideFor(c.width)) << "width " << c.width;
  // 64-bit arithmetic: a width near INT_MAX does not wrap.
  EXPECT_EQ(6442450944ull, CMyBmpData::StrideFor(INT_MAX));
  // The height counts by magnitude: |INT_MIN| = 2147483648 rows of 1932 bytes, the stride for
  // width 643.
  EXPECT_EQ(2147483648ull * 1932, CMyBmpData::ImageSizeFor(643, INT_MIN));
}

TEST(MyBmpData, AllocReallocatesOnlyWhenTooSmall) {
  CMyBmpData bmp;
  // 640 × 3 = 1920 bytes × 480 rows = 921600; the negative height marks a top-down image.
  uint8_t* first = bmp.Alloc(640, -480);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(921600u, bmp.ImageSize());
  EXPECT_EQ(921600u, bmp.Capacity());
  EXPECT_EQ(640, bmp.Width());
  EXPECT_EQ(-480, bmp.Height());
  EXPECT_TRUE(bmp.IsTopDown());

  // 960 × 240 = 230400 fits within 921600, so the same buffer comes back, with a smaller image
  // size and the capacity kept.
  EXPECT_EQ(first, bmp.Alloc(320, -240));
  EXPECT_EQ(230400u, bmp.ImageSize());
  EXPECT_EQ(921600u, bmp.Capacity());
  EXPECT_EQ(240, bmp.AbsHeight());

  // 2400 × 600 = 1440000 exceeds the capacity, so the buffer is reallocated to exactly that size;
  // the positive height makes the image bottom-up.
  uint8_t* larger = bmp.Alloc(800, 600);
  ASSERT_NE(nullptr, larger);
  EXPECT_EQ(1440000u, bmp.ImageSize());
  EXPECT_EQ(1440000u, bmp.Capacity());
  EXPECT_FALSE(bmp.IsTopDown());
  larger[1439999] = 7;  // the whole image size is writable
}

TEST(MyBmpData, FreeLeavesNoCapacitySoTheNextAllocAllocates) {
  CMyBmpData bmp;
  ASSERT_NE(nullptr, bmp.Alloc(640, -480));
  // After Free, the next Alloc must allocate anew, sized to its own request (230400) rather than
  // to the earlier 921600.
  bmp.Free();
  EXPECT_EQ(nullptr, bmp.Bits());
  EXPECT_EQ(0u, bmp.Capacity());

  uint8_t* again = bmp.Alloc(320, -240);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(again, bmp.Bits());
  EXPECT_EQ(230400u, bmp.Capacity());
  std::memset(again, 0x5a, bmp.ImageSize());
}

TEST(MyBmpData, RefusesSizesThatDoNotFitAndKeepsTheRecord) {
  struct Case {
    int width;
    int height;
  };
  // Each case is either a negative width or an image size of at least 4.8e9 bytes (40000 × 3 ×
  // 40000).
  const Case refused[] = {{-1, 10}, {INT_MAX, 2}, {40000, -40000}, {1 << 20, 1 << 20}, {643, INT_MIN}};
  for (const Case& c : refused) {
    CMyBmpData bmp;
    // 16 × 3 = 48 bytes × 8 rows = 384, the size that must survive each refusal.
    uint8_t* buffer = bmp.Alloc(16, -8);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(nullptr, bmp.Alloc(c.width, c.height)) << c.width << " x " << c.height;
    EXPECT_EQ(buffer, bmp.Bits());
    EXPECT_EQ(16, bmp.Width());
    EXPECT_EQ(-8, bmp.Height());
    EXPECT_EQ(384u, bmp.ImageSize());
    EXPECT_EQ(384u, bmp.Capacity());
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set only under AddressSanitizer or ThreadSanitizer, where the address-space limit below cannot
// be used.
#define SUITE_NO_ADDRESS_LIMIT 1
#endif

TEST(MyBmpData, FailedAllocationLeavesNoBufferAndNoCapacity) {
#ifdef SUITE_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "sanitizers reserve address space; an address-space limit would break them";
#else
  CMyBmpData bmp;
  ASSERT_NE(nullptr, bmp.Alloc(64, -64));

  // A real failure of the allocator: limit the address space so that a 2.7 GB buffer cannot be
  // mapped, then lift the limit again.
  rlimit old_limit{};
  // Saved so the limit can be restored right after the one allocation.
  ASSERT_EQ(0, getrlimit(RLIMIT_AS, &old_limit));
  // Allow what is mapped now plus 512 MiB.
  FILE* statm = std::fopen("/proc/self/statm", "r");
  ASSERT_NE(nullptr, statm);
  unsigned long pages = 0;
  // The first field of statm is the process's total mapped size in pages; 4096 bytes per page is
  // assumed below.
  const int fields = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  ASSERT_EQ(1, fields);
  rlimit low = old_limit;
  low.rlim_cur = pages * 4096ull + (512ull << 20);
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &low));
  // 30000 × 3 × 30000 = 2.7e9 bytes, more than the 512 MiB headroom, so the allocator itself
  // fails.
  uint8_t* huge = bmp.Alloc(30000, -30000);
  // Restored before any check, because a failing ASSERT returns early and would otherwise leave
  // the limit in force.
  ASSERT_EQ(0, setrlimit(RLIMIT_AS, &old_limit));

  EXPECT_EQ(nullptr, huge);
  // Unlike a refused size, a failed allocation leaves the record with no buffer and no capacity.
  EXPECT_EQ(nullptr, bmp.Bits());
  EXPECT_EQ(0u, bmp.Capacity());

  // 96 × 32 = 3072 bytes, allocated fresh because the capacity is now 0.
  uint8_t* small = bmp.Alloc(32, -32);
  ASSERT_NE(nullptr, small);
  EXPECT_EQ(3072u, bmp.Capacity());
  std::memset(small, 1, bmp.ImageSize());
#endif
}

TEST(MyBmpData, CopyFromCopiesTheSourceImageSize) {
  CMyBmpData source;
  // 4 × 3 = 12 bytes × 2 rows = 24 bytes; the target's 8 × 3 image is 72 bytes.
  ASSERT_NE(nullptr, source.Alloc(4, -2));
  for (uint32_t i = 0; i < source.ImageSize(); ++i) source.Bits()[i] = static_cast<uint8_t>(i + 1);

  CMyBmpData target;
  ASSERT_NE(nullptr, target.Alloc(8, 3));
  std::memset(target.Bits(), 0xee, target.ImageSize());
  ASSERT_TRUE(target.CopyFrom(source));
  EXPECT_EQ(0, std::memcmp(target.Bits(), source.Bits(), source.ImageSize()));
  // Exactly 24 bytes are copied, so byte 24 keeps its fill.
  EXPECT_EQ(0xee, target.Bits()[source.ImageSize()]);  // nothing beyond the source's size
  EXPECT_EQ(8, target.Width());                        // header untouched
  EXPECT_EQ(3, target.Height());
}

TEST(MyBmpData, CopyFromRefusesMissingOrSmallBuffers) {
  CMyBmpData source;
  ASSERT_NE(nullptr, source.Alloc(8, -8));
  std::memset(source.Bits(), 9, source.ImageSize());

  CMyBmpData small;
  ASSERT_NE(nullptr, small.Alloc(4, -4));
  std::memset(small.Bits(), 1, small.ImageSize());
  // Capacity 48 is below the source's 192 bytes; the target is refused and left unchanged.
  EXPECT_FALSE(small.CopyFrom(source));
  EXPECT_EQ(1, small.Bits()[0]);

  CMyBmpData empty;
  // A record without a buffer is refused on either side of the copy.
  EXPECT_FALSE(empty.CopyFrom(source));
  EXPECT_FALSE(source.CopyFrom(empty));
  EXPECT_EQ(9, source.Bits()[0]);
}

TEST(MyBmpData, SwapExchangesSizeCapacityAndBuffer) {
  CMyBmpData big;
  uint8_t* big_bits = big.Alloc(8, -4);
  ASSERT_NE(nullptr, big_bits);
  big_bits[0] = 7;
  CMyBmpData empty;
  // The empty record takes over the buffer, header, size and capacity; big receives the empty
  // record's state.
  empty.Swap(big);
  EXPECT_EQ(big_bits, empty.Bits());
  EXPECT_EQ(7, empty.Bits()[0]);
  EXPECT_EQ(8, empty.Width());
  EXPECT_EQ(-4, empty.Height());
  EXPECT_EQ(CMyBmpData::ImageSizeFor(8, -4), empty.ImageSize());
  EXPECT_EQ(CMyBmpData::ImageSizeFor(8, -4), empty.Capacity());
  // The other record is left as the empty one was: no buffer, no size, still a valid header.
  EXPECT_EQ(nullptr, big.Bits());
  EXPECT_EQ(0u, big.Capacity());
  EXPECT_EQ(0, big.Width());
  EXPECT_EQ(40u, big.bmiHeader.biSize);
  EXPECT_EQ(24, big.bmiHeader.biBitCount);
  // Each frees only what it holds now (a double free or leak shows under the sanitizers).
  ASSERT_NE(nullptr, big.Alloc(2, 2));
  // Swapping again exchanges big's new 2 × 2 buffer with the original one, so each destructor
  // frees a different buffer.
  big.Swap(empty);
  EXPECT_EQ(big_bits, big.Bits());
  EXPECT_EQ(2, empty.Width());
}

}  // namespace
