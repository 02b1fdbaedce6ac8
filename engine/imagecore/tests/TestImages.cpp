/*
 * Builds test fixtures: pixel records filled with a solid colour, position-coded values or ramps,
 * plus pixel accessors that address storage rows through the stride. It also provides a read-only
 * in-memory IStream, a self-removing temporary folder, and PNG, JPEG, BMP and GIF bytes built in
 * memory. Coded pixels let a test read the source column, row and picture tag back from any output
 * pixel. MakeBmp lays out BMP headers field by field, and EncodeBmp feeds it padded bottom-up
 * rows. WriteGif hands frames to giflib and then frees what giflib leaves allocated.
 */
#include "engine/imagecore/tests/TestImages.h"

#include <gif_lib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/imagecore/JpegFile.h"
#include "engine/imagecore/PngFile.h"

namespace pictoria_test {

Bmp Solid(int width, int height, cv::Vec3b bgr) {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(width, height);
  // Loops over AbsHeight because callers pass negative heights for top-down records, so r is a
  // storage row.
  for (int r = 0; r < bmp->AbsHeight(); ++r) {
    for (int c = 0; c < width; ++c) Set(*bmp, c, r, bgr);
  }
  return bmp;
}

cv::Vec3b CodedPixel(int column, int row, int tag) {
  // Red packs the column's high bits into bits 0-2, the row's high bits into bits 3-6 and the tag
  // into bit 7, so values are exact only for columns below 2048 and rows below 4096. Example:
  // column 300, row 5, tag 1 gives blue 44, green 5, red 1 | 128 = 129.
  return cv::Vec3b(static_cast<uint8_t>(column & 255), static_cast<uint8_t>(row & 255),
                   static_cast<uint8_t>((column >> 8) | ((row >> 8) << 3) | (tag << 7)));
}

Bmp Coded(int width, int height, int tag) {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(width, height);
  for (int r = 0; r < bmp->AbsHeight(); ++r) {
    for (int c = 0; c < width; ++c) Set(*bmp, c, r, CodedPixel(c, r, tag));
  }
  return bmp;
}

Bmp Ramp(int width, int height, int step_x, int step_y) {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(width, height);
  for (int r = 0; r < bmp->AbsHeight(); ++r) {
    for (int c = 0; c < width; ++c) {
      // Integer division makes each value hold for step pixels, and the cast wraps values past
      // 255. Example: step_x 4, column 10 gives blue 2.
      Set(*bmp, c, r, cv::Vec3b(static_cast<uint8_t>(c / step_x), static_cast<uint8_t>(r / step_y), 200));
    }
  }
  return bmp;
}

cv::Vec3b At(const CMyBmpData& bmp, int column, int memory_row) {
  // Pixels are 3 bytes in blue, green, red order, and Stride covers any row padding; memory_row is
  // storage order, not picture order.
  const uint8_t* p = bmp.Bits() + static_cast<size_t>(memory_row) * bmp.Stride() + column * 3;
  return cv::Vec3b(p[0], p[1], p[2]);
}

void Set(CMyBmpData& bmp, int column, int memory_row, cv::Vec3b bgr) {
  uint8_t* p = bmp.Bits() + static_cast<size_t>(memory_row) * bmp.Stride() + column * 3;
  p[0] = bgr[0];
  p[1] = bgr[1];
  p[2] = bgr[2];
}

bool SamePixels(const CMyBmpData& a, const CMyBmpData& b) {
  if (a.Width() != b.Width() || a.AbsHeight() != b.AbsHeight()) return false;
  for (int r = 0; r < a.AbsHeight(); ++r) {
    // Only Width * 3 bytes of each row are compared, so padding and differing strides do not
    // affect the result.
    if (std::memcmp(a.Bits() + static_cast<size_t>(r) * a.Stride(), b.Bits() + static_cast<size_t>(r) * b.Stride(),
                    static_cast<size_t>(a.Width()) * 3) != 0) {
      return false;
    }
  }
  return true;
}

MemoryStream::MemoryStream(std::string bytes, bool fail_reads) : m_bytes(std::move(bytes)), m_fail_reads(fail_reads) {}

platform::HRESULT MemoryStream::QueryInterface(platform::REFIID riid, void** ppv) {
  if (ppv == nullptr) return platform::E_POINTER;
  // All three interfaces resolve to the same object, and the added reference must be balanced by
  // Release.
  if (riid == platform::IID_IUnknown || riid == platform::IID_IStream || riid == platform::IID_ISequentialStream) {
    *ppv = static_cast<platform::IStream*>(this);
    AddRef();
    return platform::S_OK;
  }
  *ppv = nullptr;
  return platform::E_NOINTERFACE;
}

platform::HRESULT MemoryStream::Read(void* pv, platform::ULONG cb, platform::ULONG* pcbRead) {
  if (m_fail_reads) return platform::E_FAIL;
  // Seek clamps m_pos to the size, so this subtraction cannot wrap. Example: 10 bytes, position 8,
  // cb 4 copies 2 bytes and returns S_FALSE.
  const size_t n = std::min<size_t>(cb, m_bytes.size() - m_pos);
  std::memcpy(pv, m_bytes.data() + m_pos, n);
  m_pos += n;
  if (pcbRead) *pcbRead = static_cast<platform::ULONG>(n);
  return n == cb ? platform::S_OK : platform::S_FALSE;
}

platform::HRESULT MemoryStream::Write(const void*, platform::ULONG, platform::ULONG*) { return platform::E_NOTIMPL; }

platform::HRESULT MemoryStream::Seek(int64_t move, platform::DWORD origin, uint64_t* position) {
  // Any origin other than SET or CUR counts from the end.
  int64_t base = origin == platform::STREAM_SEEK_SET   ? 0
                 : origin == platform::STREAM_SEEK_CUR ? static_cast<int64_t>(m_pos)
                                                       : static_cast<int64_t>(m_bytes.size());
  const int64_t target = base + move;
  if (target < 0) return platform::E_INVALIDARG;
  // A target past the end is clamped to the end; negative targets were refused before m_pos
  // changed.
  m_pos = std::min<size_t>(static_cast<size_t>(target), m_bytes.size());
  if (position) *position = m_pos;
  return platform::S_OK;
}

platform::HRESULT MemoryStream::SetSize(uint64_t) { return platform::E_NOTIMPL; }
platform::HRESULT MemoryStream::CopyTo(platform::IStream*, uint64_t, uint64_t*, uint64_t*) {
  return platform::E_NOTIMPL;
}
// Nothing is ever written, so committing has nothing to do and reports success.
platform::HRESULT MemoryStream::Commit(platform::DWORD) { return platform::S_OK; }
platform::HRESULT MemoryStream::Revert() { return platform::E_NOTIMPL; }
platform::HRESULT MemoryStream::LockRegion(uint64_t, uint64_t, platform::DWORD) { return platform::E_NOTIMPL; }
platform::HRESULT MemoryStream::UnlockRegion(uint64_t, uint64_t, platform::DWORD) { return platform::E_NOTIMPL; }
platform::HRESULT MemoryStream::Stat(platform::STATSTG* stat, platform::DWORD) {
  if (stat == nullptr) return platform::E_POINTER;
  *stat = platform::STATSTG{};
  stat->type = platform::STGTY_STREAM;
  stat->cbSize = m_bytes.size();
  return platform::S_OK;
}
platform::HRESULT MemoryStream::Clone(platform::IStream**) { return platform::E_NOTIMPL; }

TempDir::TempDir() {
  // The per-process counter separates instances created in one run; the random number separates
  // concurrent processes.
  static std::atomic<int> counter{0};
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  m_path = (base / ("pictoria-test-" + std::to_string(random()) + "-" + std::to_string(counter++))).string();
  std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ignored);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state reflects both a failed open and a failed write.
  return static_cast<bool>(out);
}

std::string EncodePng(const cv::Mat& bgr) {
  std::string out;
  // Passing step lets matrices with padded rows encode correctly.
  pictoria::EncodePng(bgr.data, bgr.cols, bgr.rows, bgr.step, &out);
  return out;
}

std::string EncodeJpeg(const cv::Mat& bgr) {
  std::string out;
  pictoria::EncodeJpeg(bgr.data, bgr.cols, bgr.rows, bgr.step, &out);
  return out;
}

namespace {

void PutLe(std::string& out, uint32_t value, int bytes) {
  // Little-endian, low byte first. Example: 0x1234 with 2 bytes gives 0x34, then 0x12.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string MakeBmp(const BmpLayout& layout) {
  std::string info;
  // The 12-byte core header has 16-bit width and height and no compression fields, so top_down is
  // not applied here.
  if (layout.header_size == 12) {
    PutLe(info, 12, 4);
    PutLe(info, static_cast<uint32_t>(layout.width), 2);
    PutLe(info, static_cast<uint32_t>(layout.height), 2);
    PutLe(info, 1, 2);
    PutLe(info, static_cast<uint32_t>(layout.bits), 2);
  } else {
    PutLe(info, layout.header_size, 4);
    PutLe(info, static_cast<uint32_t>(layout.width), 4);
    // A negative stored height marks top-down rows.
    PutLe(info, static_cast<uint32_t>(layout.top_down ? -layout.height : layout.height), 4);
    PutLe(info, 1, 2);
    PutLe(info, static_cast<uint32_t>(layout.bits), 2);
    PutLe(info, layout.compression, 4);
    PutLe(info, static_cast<uint32_t>(layout.pixels.size()), 4);
    // These are the horizontal and vertical resolution fields, in pixels per metre.
    PutLe(info, 2835, 4);
    PutLe(info, 2835, 4);
    PutLe(info, layout.colours_used, 4);
    PutLe(info, 0, 4);
    // Zero-pads the header out to header_size, so larger header sizes keep their stated length.
    info.resize(layout.header_size, '\0');
  }
  std::string masks;
  for (uint32_t mask : layout.masks) PutLe(masks, mask, 4);
  // The pixel offset is the 14-byte file header plus everything before the pixels. Example: a
  // 40-byte header with no masks and no palette gives 54.
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + masks.size() + layout.palette.size());
  std::string file = "BM";
  // The file size field covers the headers and the pixel bytes.
  PutLe(file, offset + static_cast<uint32_t>(layout.pixels.size()), 4);
  PutLe(file, 0, 4);
  PutLe(file, offset, 4);
  return file + info + masks + layout.palette + layout.pixels;
}

std::string EncodeBmp(const cv::Mat& bgr) {
  BmpLayout layout;
  layout.width = bgr.cols;
  layout.height = bgr.rows;
  layout.bits = 24;
  // Rows are rounded up to a multiple of 4 bytes. Example: width 5 gives 15 bytes, padded to 16.
  const size_t row_bytes = (static_cast<size_t>(bgr.cols) * 3 + 3) & ~size_t{3};
  // The last matrix row is written first because a positive height means bottom-up storage.
  for (int y = bgr.rows - 1; y >= 0; --y) {
    std::string row(reinterpret_cast<const char*>(bgr.ptr(y)), static_cast<size_t>(bgr.cols) * 3);
    row.resize(row_bytes, '\0');
    layout.pixels += row;
  }
  return MakeBmp(layout);
}

namespace {

int AppendToString(GifFileType* gif, const GifByteType* data, int length) {
  // UserData is the string handed to EGifOpen; returning length reports every byte as taken.
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

}  // namespace

std::string WriteGif(int width, int height, const std::vector<cv::Vec3b>& palette, const std::vector<GifFrame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendToString, &error);
  if (gif == nullptr) return {};
  // giflib needs a power-of-two colour map size, so this rounds up. Example: 3 entries give 4 and
  // 5 give 8.
  int map_size = 2;
  while (map_size < static_cast<int>(palette.size())) map_size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(map_size), GifColorType{0, 0, 0});
  // Swaps blue, green, red into GIF's red, green, blue order; unused entries stay black.
  for (size_t i = 0; i < palette.size(); ++i) colours[i] = GifColorType{palette[i][2], palette[i][1], palette[i][0]};
  gif->SWidth = width;
  gif->SHeight = height;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = GifMakeMapObject(map_size, colours.data());
  for (size_t i = 0; i < frames.size(); ++i) {
    const GifFrame& f = frames[i];
    // Passing nullptr appends an empty image to gif->SavedImages, to be filled in below.
    SavedImage* image = GifMakeSavedImage(gif, nullptr);
    image->ImageDesc.Left = f.left;
    image->ImageDesc.Top = f.top;
    image->ImageDesc.Width = f.width;
    image->ImageDesc.Height = f.height;
    image->ImageDesc.Interlace = false;
    image->ImageDesc.ColorMap = nullptr;
    // Uses malloc because the raster is released with free after writing; indices must hold width
    // * height entries.
    image->RasterBits = static_cast<GifByteType*>(malloc(f.indices.size()));
    std::memcpy(image->RasterBits, f.indices.data(), f.indices.size());
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = f.delay_cs;
    gcb.TransparentColor = f.transparent;
    // Attaches frame i's delay, disposal and transparent index as a graphics control extension.
    EGifGCBToSavedExtension(&gcb, gif, static_cast<int>(i));
  }
  // EGifSpew closes the file but leaves the frames, and writes a copy of the palette; both
  // stay ours to free.
  ColorMapObject* palette_map = gif->SColorMap;
  // These pointers are copied out before EGifSpew, since the handle cannot be used once it is
  // closed.
  SavedImage* images = gif->SavedImages;
  const int image_count = gif->ImageCount;
  const bool written = EGifSpew(gif) == GIF_OK;
  for (int i = 0; i < image_count; ++i) {
    free(images[i].RasterBits);
    GifFreeExtensions(&images[i].ExtensionBlockCount, &images[i].ExtensionBlocks);
  }
  free(images);
  GifFreeMapObject(palette_map);
  // A failed write yields an empty string rather than partial bytes.
  return written ? out : std::string();
}

GifFrame SolidGifFrame(int width, int height, uint8_t index, int delay_cs) {
  GifFrame f;
  f.width = width;
  f.height = height;
  // Every pixel gets the same index; position, disposal and transparency keep the GifFrame
  // defaults.
  f.indices.assign(static_cast<size_t>(width) * height, index);
  f.delay_cs = delay_cs;
  return f;
}

}  // namespace pictoria_test
