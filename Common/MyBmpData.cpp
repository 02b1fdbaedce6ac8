#include "Common/MyBmpData.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

static_assert(std::is_standard_layout_v<CMyBmpData>);
static_assert(offsetof(CMyBmpData, bmiHeader) == 0);
static_assert(offsetof(CMyBmpData, bmiColors) == 40);
static_assert(offsetof(CMyBmpData, m_dwCapacity) == 44);
static_assert(offsetof(CMyBmpData, m_pBits) == 48);

CMyBmpData::CMyBmpData() : bmiHeader{}, bmiColors{}, m_dwCapacity(0), m_pBits(nullptr) {
  bmiHeader.biSize = sizeof(MyBitmapInfoHeader);
  bmiHeader.biPlanes = 1;
  bmiHeader.biBitCount = 24;
}

CMyBmpData::~CMyBmpData() { Free(); }

uint64_t CMyBmpData::StrideFor(int64_t width) {
  if (width < 0) return 0;
  return ((static_cast<uint64_t>(width) * 24 + 31) / 8) & ~uint64_t{3};
}

uint64_t CMyBmpData::ImageSizeFor(int64_t width, int64_t height) {
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  return rows * StrideFor(width);
}

uint8_t* CMyBmpData::Alloc(int width, int height) {
  // Widths and heights come from picture files and size requests of other programs; a size
  // whose byte count does not fit the 32-bit header field is refused before anything changes.
  if (width < 0) return nullptr;
  const uint64_t image_size = ImageSizeFor(width, height);
  if (image_size > std::numeric_limits<uint32_t>::max()) return nullptr;

  bmiHeader.biWidth = width;
  bmiHeader.biHeight = height;
  bmiHeader.biSizeImage = static_cast<uint32_t>(image_size);
  if (m_pBits != nullptr && m_dwCapacity >= image_size) return m_pBits;

  Free();
  // Zeroed so that a frame nobody has drawn yet is black rather than stale memory.
  m_pBits = static_cast<uint8_t*>(std::calloc(image_size ? image_size : 1, 1));
  if (m_pBits == nullptr) return nullptr;
  m_dwCapacity = static_cast<uint32_t>(image_size);
  return m_pBits;
}

bool CMyBmpData::CopyFrom(const CMyBmpData& source) {
  if (m_pBits == nullptr || source.m_pBits == nullptr) return false;
  const uint32_t size = source.bmiHeader.biSizeImage;
  if (m_dwCapacity < size || source.m_dwCapacity < size) return false;
  if (m_pBits != source.m_pBits) std::memmove(m_pBits, source.m_pBits, size);
  return true;
}

void CMyBmpData::Free() {
  std::free(m_pBits);
  m_pBits = nullptr;
  m_dwCapacity = 0;
}

void CMyBmpData::Swap(CMyBmpData& other) {
  std::swap(bmiHeader, other.bmiHeader);
  std::swap(bmiColors[0], other.bmiColors[0]);
  std::swap(m_dwCapacity, other.m_dwCapacity);
  std::swap(m_pBits, other.m_pBits);
}
