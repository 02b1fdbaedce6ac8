// Fixtures of the image core tests: records filled with known pixels, an in-memory IStream,
// a temporary folder, and GIF files written with giflib at test time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Common/MyBmpData.h"
#include "platform/com/unknwn.h"

namespace pictoria_test {

using Bmp = std::unique_ptr<CMyBmpData>;

// A record of width x height (signed: negative = top-down) filled with one colour.
Bmp Solid(int width, int height, cv::Vec3b bgr);
// A record whose pixel at memory row r, column c encodes both exactly: blue = c & 255,
// green = r & 255, red = (c >> 8) | (r >> 8) << 3 | tag << 7 (tag 0 or 1 tells pictures apart).
Bmp Coded(int width, int height, int tag = 0);
cv::Vec3b CodedPixel(int column, int row, int tag = 0);
// A record of linear ramps for geometry through bilinear scaling: blue = c / step_x,
// green = r / step_y, red = 200 (so that a picture pixel is never black).
Bmp Ramp(int width, int height, int step_x = 1, int step_y = 1);

cv::Vec3b At(const CMyBmpData& bmp, int column, int memory_row);
void Set(CMyBmpData& bmp, int column, int memory_row, cv::Vec3b bgr);
// Byte-wise equality of the pixels (not the row padding) of two records of one size.
bool SamePixels(const CMyBmpData& a, const CMyBmpData& b);

// A read-only IStream over bytes; `fail_reads` makes every Read fail.
class MemoryStream final : public platform::IStream {
 public:
  explicit MemoryStream(std::string bytes, bool fail_reads = false);
  platform::HRESULT QueryInterface(platform::REFIID riid, void** ppv) override;
  platform::ULONG AddRef() override { return ++m_refs; }
  platform::ULONG Release() override { return --m_refs; }  // lives on the test's stack
  platform::HRESULT Read(void* pv, platform::ULONG cb, platform::ULONG* pcbRead) override;
  platform::HRESULT Write(const void*, platform::ULONG, platform::ULONG*) override;
  platform::HRESULT Seek(int64_t move, platform::DWORD origin, uint64_t* position) override;
  platform::HRESULT SetSize(uint64_t) override;
  platform::HRESULT CopyTo(platform::IStream*, uint64_t, uint64_t*, uint64_t*) override;
  platform::HRESULT Commit(platform::DWORD) override;
  platform::HRESULT Revert() override;
  platform::HRESULT LockRegion(uint64_t, uint64_t, platform::DWORD) override;
  platform::HRESULT UnlockRegion(uint64_t, uint64_t, platform::DWORD) override;
  platform::HRESULT Stat(platform::STATSTG* stat, platform::DWORD flags) override;
  platform::HRESULT Clone(platform::IStream**) override;

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  bool m_fail_reads;
  platform::ULONG m_refs = 1;
};

// A fresh folder under the system's temporary folder, removed with its files afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string EncodePng(const cv::Mat& bgr);
std::string EncodeJpeg(const cv::Mat& bgr);

// A BMP file put together field by field, so tests can state layouts no encoder writes.
struct BmpLayout {
  int width = 0, height = 0;
  bool top_down = false;
  int bits = 24;
  uint32_t header_size = 40;  // 12 writes the old core header
  uint32_t compression = 0;   // 0 none, 1 8-bit runs, 2 4-bit runs, 3 bit fields
  uint32_t colours_used = 0;
  std::vector<uint32_t> masks;  // written right after a 40-byte header (red, green, blue)
  std::string palette;          // 4 bytes per entry (3 for the core header): blue, green, red, 0
  std::string pixels;           // rows as stored, padded to 4 bytes
};
std::string MakeBmp(const BmpLayout& layout);
// A 24-bit bottom-up BMP of the matrix.
std::string EncodeBmp(const cv::Mat& bgr);

// One frame of a GIF: a rectangle of palette indices at (left, top) on the canvas.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // width * height
  int delay_cs = 0;
  int disposal = 0;        // DISPOSAL_UNSPECIFIED, DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS
  int transparent = -1;    // palette index shown as transparent, -1 = none
};
// A GIF file with a global palette (`palette` as blue, green, red per index, up to 256).
std::string WriteGif(int width, int height, const std::vector<cv::Vec3b>& palette, const std::vector<GifFrame>& frames);
// A frame filled with one palette index.
GifFrame SolidGifFrame(int width, int height, uint8_t index, int delay_cs);

}  // namespace pictoria_test
