// CMyBmpData: the frame and picture buffer shared by every engine library.
//
// The record crosses library boundaries by address, so its layout is fixed: a bitmap
// information block (the 40-byte header followed by one colour entry that stays zero), the
// capacity of the pixel buffer in bytes, and the pixel buffer the record owns. Pixels are 24 bits,
// blue, green, red; rows are padded to a multiple of 4 bytes; a negative height means the rows
// are stored top-down (row 0 is the top), a positive one bottom-up.
//
// Each library compiles its own copy of the operations; the buffer is plain malloc memory, so a
// record allocated in one library may be freed in another.
//
// Not thread-safe: the owner serialises use of a record.
#pragma once

#include <cstddef>
#include <cstdint>

// The platform's bitmap information header, field for field.
struct MyBitmapInfoHeader {
  uint32_t biSize;  // always 40
  int32_t biWidth;
  int32_t biHeight;  // negative = top-down
  uint16_t biPlanes;    // always 1
  uint16_t biBitCount;  // always 24
  uint32_t biCompression;  // 0, uncompressed
  uint32_t biSizeImage;    // |height| * stride
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct MyRgbQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

class CMyBmpData {
 public:
  // A new record: header size 40, one plane, 24 bits, everything else zero, no buffer.
  CMyBmpData();
  ~CMyBmpData();
  CMyBmpData(const CMyBmpData&) = delete;
  CMyBmpData& operator=(const CMyBmpData&) = delete;

  // Bytes per row for a 24-bit row of `width` pixels: width * 3 padded to a multiple of 4.
  // Computed in 64 bits; 0 for a negative width.
  static uint64_t StrideFor(int64_t width);
  // |height| * stride in 64 bits.
  static uint64_t ImageSizeFor(int64_t width, int64_t height);

  // Sets width and signed height and the image size, and reallocates the pixel buffer only
  // when the capacity is smaller than the new image size. Returns the pixel buffer, or null
  // when the allocation failed (the record is then left without buffer and with capacity 0)
  // or the size was refused (negative width, or an image size that does not fit in 32 bits;
  // the record is then unchanged).
  uint8_t* Alloc(int width, int height);

  // Copies source's image-size bytes of pixels into this record. Width and height are not
  // changed. Fails (copies nothing) when either buffer is missing or this record's capacity is
  // smaller than the source's image size.
  bool CopyFrom(const CMyBmpData& source);

  // Releases the pixel buffer; the capacity becomes 0 so that the next Alloc allocates again.
  void Free();

  // Exchanges everything with `other`: header, capacity and pixel buffer. Lets a record take over
  // a buffer that is about to be freed instead of copying it into fresh memory.
  void Swap(CMyBmpData& other);

  int Width() const { return bmiHeader.biWidth; }
  int Height() const { return bmiHeader.biHeight; }  // signed
  int AbsHeight() const { return bmiHeader.biHeight < 0 ? -bmiHeader.biHeight : bmiHeader.biHeight; }
  bool IsTopDown() const { return bmiHeader.biHeight < 0; }
  uint32_t Stride() const { return static_cast<uint32_t>(StrideFor(bmiHeader.biWidth)); }
  uint32_t ImageSize() const { return bmiHeader.biSizeImage; }
  uint32_t Capacity() const { return m_dwCapacity; }
  uint8_t* Bits() { return m_pBits; }
  const uint8_t* Bits() const { return m_pBits; }
  // The bitmap information block (header plus colour entry) at the start of the record.
  const void* BitmapInfo() const { return &bmiHeader; }

  // Layout (binding across libraries): fields in this order, nothing in between.
  MyBitmapInfoHeader bmiHeader;
  MyRgbQuad bmiColors[1];
  uint32_t m_dwCapacity;  // bytes allocated at m_pBits
  uint8_t* m_pBits;       // owned; null when there is no buffer
};

static_assert(sizeof(MyBitmapInfoHeader) == 40);
static_assert(sizeof(MyRgbQuad) == 4);
