#include "engine/imagecore/PictureCodec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "Common/LogWriter.h"
#include "engine/imagecore/BmpFile.h"
#include "engine/imagecore/JpegFile.h"
#include "engine/imagecore/PngFile.h"
#include "engine/imagecore/ImageEffects.h"
#include "platform/base/paths.h"

namespace pictoria {

namespace {

// Animations larger than this (per side, and in pixels) are refused before anything is
// allocated for them; they come from files and streams of unknown origin.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{1} << 26;
constexpr size_t kMaxStreamBytes = size_t{1} << 30;
// A still picture is kept at no more than this, which is more than any output frame needs
// whatever the fit mode (a panorama cropped to fill a 1920 x 1080 frame keeps its height).
constexpr int kMaxKeptSide = 8192;
constexpr int64_t kMaxKeptPixels = int64_t{1} << 24;
// What a still picture may take while it is decoded (8-bit BGR pixels, 384 MiB): JPEG decodes
// straight to a half, quarter or eighth of its size, other formats decode whole and are reduced
// right after. A picture that does not fit even so is refused.
constexpr int64_t kDecodeBudgetPixels = int64_t{1} << 27;

class StillPicture final : public PictureSource {
 public:
  explicit StillPicture(cv::Mat bgr) : m_bgr(std::move(bgr)) {}
  int Width() const override { return m_bgr.cols; }
  int Height() const override { return m_bgr.rows; }
  int FrameCount() const override { return 1; }
  std::vector<uint32_t> DelaysCs() const override { return {0}; }
  bool DecodeFrame(int index, cv::Mat& bgr) override {
    if (index != 0) return false;
    bgr = m_bgr;
    return true;
  }

 private:
  cv::Mat m_bgr;
};

struct MemoryReader {
  const std::string* bytes;
  size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), reader->bytes->size() - reader->pos);
  std::memcpy(buffer, reader->bytes->data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// An animated (or single-frame) GIF, kept as giflib's decoded frame data (one byte per pixel)
// and composed frame by frame on request. Transparent pixels show what lies below; the canvas
// starts black, which is what a transparent pixel becomes in a 24-bit picture.
class GifPicture final : public PictureSource {
 public:
  GifPicture(std::string bytes, GifHandle gif) : m_bytes(std::move(bytes)), m_gif(std::move(gif)) {
    m_canvas = cv::Mat::zeros(m_gif->SHeight, m_gif->SWidth, CV_8UC3);
  }
  int Width() const override { return m_gif->SWidth; }
  int Height() const override { return m_gif->SHeight; }
  int FrameCount() const override { return m_gif->ImageCount; }
  std::vector<uint32_t> DelaysCs() const override {
    std::vector<uint32_t> delays;
    for (int i = 0; i < m_gif->ImageCount; ++i) delays.push_back(static_cast<uint32_t>(Control(i).DelayTime));
    return delays;
  }
  bool DecodeFrame(int index, cv::Mat& bgr) override {
    if (index < 0 || index >= m_gif->ImageCount) return false;
    if (index < m_composed) {
      m_canvas.setTo(cv::Scalar::all(0));
      m_composed = -1;
    }
    while (m_composed < index) ComposeNext();
    bgr = m_canvas;
    return true;
  }

 private:
  GraphicsControlBlock Control(int index) const {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(m_gif.get(), index, &gcb) != GIF_OK) {
      gcb = GraphicsControlBlock{};
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    return gcb;
  }

  // The part of frame `index` that lies on the canvas.
  cv::Rect FrameRect(int index) const {
    const GifImageDesc& desc = m_gif->SavedImages[index].ImageDesc;
    return cv::Rect(desc.Left, desc.Top, desc.Width, desc.Height) & cv::Rect(0, 0, m_canvas.cols, m_canvas.rows);
  }

  void ComposeNext() {
    if (m_composed >= 0) {
      const GraphicsControlBlock previous = Control(m_composed);
      if (previous.DisposalMode == DISPOSE_BACKGROUND) {
        m_canvas(FrameRect(m_composed)).setTo(cv::Scalar::all(0));
      } else if (previous.DisposalMode == DISPOSE_PREVIOUS && !m_saved.empty()) {
        m_saved.copyTo(m_canvas);
      }
    }
    const int index = ++m_composed;
    const GraphicsControlBlock gcb = Control(index);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) m_canvas.copyTo(m_saved);

    const SavedImage& image = m_gif->SavedImages[index];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : m_gif->SColorMap;
    if (map == nullptr || image.RasterBits == nullptr) return;
    const cv::Rect on_canvas = FrameRect(index);
    const int frame_width = image.ImageDesc.Width;
    for (int y = on_canvas.y; y < on_canvas.y + on_canvas.height; ++y) {
      const GifByteType* indices =
          image.RasterBits + static_cast<size_t>(y - image.ImageDesc.Top) * frame_width - image.ImageDesc.Left;
      uint8_t* out = m_canvas.ptr<uint8_t>(y);
      for (int x = on_canvas.x; x < on_canvas.x + on_canvas.width; ++x) {
        const int i = indices[x];
        if (i == gcb.TransparentColor) continue;
        if (i < map->ColorCount) {
          out[3 * x] = map->Colors[i].Blue;
          out[3 * x + 1] = map->Colors[i].Green;
          out[3 * x + 2] = map->Colors[i].Red;
        } else {
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0;
        }
      }
    }
  }

  std::string m_bytes;
  GifHandle m_gif;
  cv::Mat m_canvas;
  cv::Mat m_saved;      // canvas before a frame that restores it afterwards
  int m_composed = -1;  // index of the frame the canvas shows, -1 = none
};

uint32_t BigEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

uint32_t LittleEndian32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

bool PlausibleSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

std::unique_ptr<PictureSource> OpenGif(std::string bytes) {
  MemoryReader reader{&bytes, 0};
  int error = 0;
  GifHandle gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) return nullptr;
  if (!PlausibleSize(gif->SWidth, gif->SHeight)) return nullptr;
  if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return nullptr;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const GifImageDesc& desc = gif->SavedImages[i].ImageDesc;
    if (desc.Width <= 0 || desc.Height <= 0) return nullptr;
  }
  // giflib is done with the reader once the whole file is slurped; the bytes move along only
  // to keep the picture's inputs together.
  gif->UserData = nullptr;
  return std::make_unique<GifPicture>(std::move(bytes), std::move(gif));
}

// The size a picture of width x height is kept at: itself, or reduced with its proportions to
// the kept limits.
cv::Size KeptSize(int64_t width, int64_t height) {
  double scale = 1.0;
  scale = std::min(scale, static_cast<double>(kMaxKeptSide) / static_cast<double>(std::max(width, height)));
  scale = std::min(scale, std::sqrt(static_cast<double>(kMaxKeptPixels) / static_cast<double>(width * height)));
  return {std::max(1, static_cast<int>(static_cast<double>(width) * scale)),
          std::max(1, static_cast<int>(static_cast<double>(height) * scale))};
}

// The largest JPEG reduction that still leaves at least the kept size, then the smallest that
// fits the decode budget.
int JpegReduction(const HeaderSize& header) {
  const int64_t pixels = header.width * header.height;
  const cv::Size kept = KeptSize(header.width, header.height);
  int factor = 1;
  while (factor < 8 && (header.width / (factor * 2)) >= kept.width && (header.height / (factor * 2)) >= kept.height)
    factor *= 2;
  while (factor < 8 && pixels / (int64_t{factor} * factor) > kDecodeBudgetPixels) factor *= 2;
  return factor;
}

void LogOverBudget(int64_t width, int64_t height) {
  LOG_WRITE(LOG_LEVEL_WARNING, "Pictoria: a picture of %lldx%lld does not fit the decode budget, refused\n",
            static_cast<long long>(width), static_cast<long long>(height));
}

// Decodes a still picture by its first bytes into `bgr`; the size each decoder finds is held
// to the budget before anything is allocated for it (a header may lie to PeekPictureSize).
bool DecodeStill(const std::string& bytes, int jpeg_reduction, cv::Mat& bgr, std::string* error) {
  const PixelSink sink = [&bgr](int width, int height, size_t* stride) -> uint8_t* {
    if (int64_t{width} * height > kDecodeBudgetPixels) {
      LogOverBudget(width, height);
      return nullptr;
    }
    try {
      bgr.create(height, width, CV_8UC3);
    } catch (const cv::Exception&) {
      return nullptr;
    }
    *stride = bgr.step;
    return bgr.data;
  };
  const std::string_view view(bytes);
  if (view.starts_with("\x89PNG")) return DecodePng(view, sink, error);
  if (view.starts_with("\xFF\xD8")) return DecodeJpeg(view, jpeg_reduction, sink, error);
  if (view.starts_with("BM")) return DecodeBmp(view, sink, error);
  if (error) *error = "not a picture format the image core reads";
  return false;
}

std::unique_ptr<PictureSource> OpenStill(const std::string& bytes) {
  int reduction = 1;
  const HeaderSize header = PeekPictureSize(bytes);
  if (header.width > 0 && header.height > 0) {
    if (header.jpeg) reduction = JpegReduction(header);
    if (header.width * header.height / (int64_t{reduction} * reduction) > kDecodeBudgetPixels) {
      LogOverBudget(header.width, header.height);
      return nullptr;
    }
  }
  cv::Mat bgr;
  try {
    std::string error;
    if (!DecodeStill(bytes, reduction, bgr, &error)) {
      LOG_WRITE(LOG_LEVEL_DEBUG, "Pictoria: picture not decoded: %s\n", error.c_str());
      return nullptr;
    }
    const cv::Size kept = KeptSize(bgr.cols, bgr.rows);
    if (kept.width < bgr.cols || kept.height < bgr.rows) {
      cv::Mat reduced;
      cv::resize(bgr, reduced, kept, 0, 0, cv::INTER_AREA);
      bgr = std::move(reduced);
    }
  } catch (const cv::Exception&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!PlausibleSize(bgr.cols, bgr.rows)) return nullptr;
  return std::make_unique<StillPicture>(std::move(bgr));
}

}  // namespace

HeaderSize PeekPictureSize(const std::string& b) {
  HeaderSize size;
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
    size.width = BigEndian(b, 16, 4);
    size.height = BigEndian(b, 20, 4);
  } else if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    const int32_t height = static_cast<int32_t>(LittleEndian32(b, 22));
    size.width = static_cast<int32_t>(LittleEndian32(b, 18));
    size.height = height < 0 ? -int64_t{height} : height;
  } else if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8) {
    // Segments up to the first start-of-frame: markers without a length are skipped alone.
    size_t at = 2;
    while (at + 4 <= b.size()) {
      if (static_cast<uint8_t>(b[at]) != 0xFF) return {};
      const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
        at += 2;
        continue;
      }
      const size_t length = BigEndian(b, at + 2, 2);
      if (length < 2) return {};
      const bool start_of_frame =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (start_of_frame) {
        if (at + 9 > b.size()) return {};
        size.height = BigEndian(b, at + 5, 2);
        size.width = BigEndian(b, at + 7, 2);
        size.jpeg = true;
        break;
      }
      at += 2 + length;
    }
  }
  // No format allows a side beyond 2^31 - 1; such a header is broken, and the decoder says so.
  if (size.width <= 0 || size.height <= 0 || size.width > INT32_MAX || size.height > INT32_MAX) return {};
  return size;
}

std::unique_ptr<PictureSource> PictureSource::Open(std::string bytes) {
  if (bytes.size() < 6 || bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  if (bytes.compare(0, 3, "GIF") == 0) return OpenGif(std::move(bytes));
  return OpenStill(bytes);
}

bool ReadStreamBytes(platform::IStream* stream, std::string& out) {
  out.clear();
  if (stream == nullptr) return false;
  char chunk[64 * 1024];
  for (;;) {
    platform::ULONG got = 0;
    const platform::HRESULT hr = stream->Read(chunk, sizeof chunk, &got);
    if (platform::FAILED(hr)) return false;
    if (got > sizeof chunk || out.size() + got > kMaxStreamBytes) return false;
    out.append(chunk, got);
    if (got < sizeof chunk) return true;
  }
}

bool BuildFrame(const cv::Mat& bgr, int width, int height, int fitMode, CMyBmpData& target) {
  const int cut_width = bgr.cols & ~3;
  if (cut_width <= 0 || bgr.rows <= 0) return false;
  const cv::Mat cut = bgr.colRange(0, cut_width);
  int out_width = cut_width;
  int out_rows = bgr.rows;
  if (width != 0 && height != 0 && (width != bgr.cols || height != bgr.rows)) {
    const int requested_width = width & ~3;
    const int requested_rows = height < 0 ? -height : height;
    if (width > 0 && requested_width > 0 && requested_rows > 0) {
      out_width = requested_width;
      out_rows = requested_rows;
    }
  }
  if (target.Alloc(out_width, -out_rows) == nullptr) return false;
  cv::Mat view = View(&target);
  if (view.empty()) return false;
  CopyScaled(view, cut, fitMode, false);
  return true;
}

bool SaveImage(const CMyBmpData* image, const char* path, bool jpeg) {
  if (image == nullptr || path == nullptr || *path == '\0') return false;
  const cv::Mat view = View(image);
  if (view.empty()) return false;
  std::string encoded;
  try {
    // A bottom-up record is turned over into a copy; the caller's buffer stays as it is.
    cv::Mat upright;
    if (image->IsTopDown()) {
      upright = view;
    } else {
      cv::flip(view, upright, 0);
    }
    const bool encoded_ok = jpeg ? EncodeJpeg(upright.data, upright.cols, upright.rows, upright.step, &encoded)
                                 : EncodePng(upright.data, upright.cols, upright.rows, upright.step, &encoded);
    if (!encoded_ok) return false;
  } catch (const cv::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return platform::WriteFileAtomic(path, encoded);
}

}  // namespace pictoria
