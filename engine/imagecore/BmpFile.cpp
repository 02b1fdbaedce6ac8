#include "engine/imagecore/BmpFile.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pictoria {

namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// 16 M pixels: far past any palette picture, and what the image core keeps of a picture anyway.
constexpr int64_t kMaxRunLengthPixels = int64_t{1} << 24;

struct Rgb {
  uint8_t b = 0, g = 0, r = 0;
};

// One colour channel of a bit-field pixel, cut or widened to 8 bits by shifting (no bit
// replication: 5-bit white reads as 248).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      bits = std::popcount(m >> shift);
    }
  }
  uint8_t Read(uint32_t pixel) const {
    if (mask == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v << (8 - bits));
  }
};

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // positive; `top_down` tells the order
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kRgb;
  uint32_t pixel_offset = 0;
  std::array<Channel, 3> masks;  // blue, green, red
  std::array<Rgb, 256> palette{};
  int palette_size = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
  bool Has(size_t at, size_t n) const { return at <= m_bytes.size() && n <= m_bytes.size() - at; }
  uint32_t U16(size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  uint32_t Byte(size_t at) const { return static_cast<uint8_t>(m_bytes[at]); }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::string_view m_bytes;
};

const char* ReadMasks(const Reader& in, size_t at, Header& h) {
  if (!in.Has(at, 12)) return "the colour masks are missing";
  h.masks = {Channel(in.U32(at + 8)), Channel(in.U32(at + 4)), Channel(in.U32(at))};
  for (const Channel& c : h.masks) {
    // A mask must be one run of bits inside the pixel.
    if (c.mask != 0 && ((c.mask >> c.shift) & ((c.mask >> c.shift) + 1)) != 0) return "a colour mask is not one run of bits";
    if (h.bits == 16 && c.mask > 0xFFFF) return "a colour mask lies outside the pixel";
  }
  return nullptr;
}

void DefaultMasks(Header& h) {
  if (h.bits == 16) {
    h.masks = {Channel(0x001F), Channel(0x03E0), Channel(0x7C00)};
  } else {
    h.masks = {Channel(0x000000FF), Channel(0x0000FF00), Channel(0x00FF0000)};
  }
}

const char* ReadHeader(const Reader& in, Header& h) {
  if (!in.Has(0, 26) || in.Byte(0) != 'B' || in.Byte(1) != 'M') return "not a BMP file";
  h.pixel_offset = in.U32(10);
  const uint32_t header_size = in.U32(14);
  size_t palette_at = 14 + static_cast<size_t>(header_size);
  int entry_size = 4;
  uint32_t colours_used = 0;
  if (header_size == 12) {
    h.width = in.U16(18);
    h.height = in.U16(20);
    h.bits = static_cast<int>(in.U16(24));
    entry_size = 3;
  } else if (header_size == 40 || header_size == 52 || header_size == 56 || header_size == 108 ||
             header_size == 124) {
    if (!in.Has(14, 40)) return "the header is cut short";
    h.width = static_cast<int32_t>(in.U32(18));
    const int32_t height = static_cast<int32_t>(in.U32(22));
    h.top_down = height < 0;
    h.height = height < 0 ? -int64_t{height} : height;
    h.bits = static_cast<int>(in.U16(28));
    h.compression = in.U32(30);
    colours_used = in.U32(46);
  } else {
    return "unknown header size";
  }
  if (h.width <= 0 || h.height <= 0) return "the picture has no size";
  switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return "unsupported bits per pixel";
  }
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (h.compression == kRle8 && h.bits != 8) return "8-bit runs in a picture that is not 8-bit";
  if (h.compression == kRle4 && h.bits != 4) return "4-bit runs in a picture that is not 4-bit";
  if (rle && h.top_down) return "run-length pictures cannot be top-down";
  if (h.compression != kRgb && !rle && h.compression != kBitFields) return "unsupported compression";
  if (h.compression == kBitFields && h.bits != 16 && h.bits != 32) return "bit fields need 16 or 32 bits";
  DefaultMasks(h);
  if (h.compression == kBitFields) {
    // A 40-byte header is followed by the masks; longer headers hold them.
    if (const char* why = ReadMasks(in, 54, h)) return why;
    if (header_size == 40) palette_at += 12;
  }
  if (h.bits <= 8) {
    const uint32_t most = 1u << h.bits;
    const uint32_t wanted = colours_used == 0 || colours_used > most ? most : colours_used;
    // The palette ends where the pixels start, whatever the header claims.
    for (uint32_t i = 0; i < wanted && in.Has(palette_at + i * entry_size, 3) &&
                         palette_at + (i + 1) * entry_size <= h.pixel_offset;
         ++i) {
      const size_t at = palette_at + i * entry_size;
      h.palette[i] = Rgb{static_cast<uint8_t>(in.Byte(at)), static_cast<uint8_t>(in.Byte(at + 1)),
                         static_cast<uint8_t>(in.Byte(at + 2))};
      h.palette_size = static_cast<int>(i) + 1;
    }
    if (h.palette_size == 0) return "the palette is missing";
  }
  if (h.pixel_offset >= in.Size()) return "the pixels are missing";
  return nullptr;
}

uint8_t* RowOf(const Header& h, uint8_t* first, size_t stride, int64_t file_row) {
  const int64_t y = h.top_down ? file_row : h.height - 1 - file_row;
  return first + static_cast<size_t>(y) * stride;
}

void Put(uint8_t* out, Rgb c) {
  out[0] = c.b;
  out[1] = c.g;
  out[2] = c.r;
}

// Palette indices beyond the palette show black.
Rgb PaletteAt(const Header& h, uint32_t index) { return index < static_cast<uint32_t>(h.palette_size) ? h.palette[index] : Rgb{}; }

void DecodeRow(const Header& h, const Reader& in, size_t at, uint8_t* out) {
  const int width = static_cast<int>(h.width);
  switch (h.bits) {
    case 1: case 4: case 8: {
      const int per_byte = 8 / h.bits;
      const uint32_t mask = (1u << h.bits) - 1;
      for (int x = 0; x < width; ++x) {
        const uint32_t byte = in.Byte(at + static_cast<size_t>(x / per_byte));
        const int shift = 8 - h.bits * (x % per_byte + 1);
        Put(out + 3 * x, PaletteAt(h, (byte >> shift) & mask));
      }
      break;
    }
    case 24:
      for (int x = 0; x < width; ++x) Put(out + 3 * x, Rgb{uint8_t(in.Byte(at + 3 * x)), uint8_t(in.Byte(at + 3 * x + 1)), uint8_t(in.Byte(at + 3 * x + 2))});
      break;
    default: {
      const bool wide = h.bits == 32;
      for (int x = 0; x < width; ++x) {
        const uint32_t pixel = wide ? in.U32(at + 4 * static_cast<size_t>(x)) : in.U16(at + 2 * static_cast<size_t>(x));
        Put(out + 3 * x, Rgb{h.masks[0].Read(pixel), h.masks[1].Read(pixel), h.masks[2].Read(pixel)});
      }
    }
  }
}

const char* DecodeRows(const Header& h, const Reader& in, uint8_t* first, size_t stride) {
  const uint64_t row_bytes = ((static_cast<uint64_t>(h.width) * h.bits + 31) / 32) * 4;
  if (row_bytes * static_cast<uint64_t>(h.height) > in.Size() - h.pixel_offset) return "the pixel rows are cut short";
  for (int64_t row = 0; row < h.height; ++row) {
    DecodeRow(h, in, h.pixel_offset + static_cast<size_t>(row * row_bytes), RowOf(h, first, stride, row));
  }
  return nullptr;
}

// Run-length pixels: runs of one index (two alternating ones in 4-bit runs), literal runs
// padded to 16 bits, end of line, end of picture, and jumps right and up. Runs that reach past
// the right edge are cut there; data that ends early leaves the rest as it was filled.
const char* DecodeRuns(const Header& h, const Reader& in, uint8_t* first, size_t stride) {
  const int64_t width = h.width;
  const bool four = h.compression == kRle4;
  auto put = [&](int64_t x, int64_t row, uint32_t index) {
    if (x < width && row < h.height) Put(RowOf(h, first, stride, row) + 3 * x, PaletteAt(h, index));
  };
  // What no run sets shows colour 0. A few run bytes can describe a picture of millions of rows,
  // so the background is one row drawn once and copied, not a palette look-up per pixel.
  if (h.height > 0 && width > 0) {
    uint8_t* model = RowOf(h, first, stride, 0);
    const Rgb background = PaletteAt(h, 0);
    for (int64_t x = 0; x < width; ++x) Put(model + 3 * x, background);
    for (int64_t row = 1; row < h.height; ++row)
      std::memcpy(RowOf(h, first, stride, row), model, static_cast<size_t>(width) * 3);
  }
  size_t at = h.pixel_offset;
  int64_t x = 0, row = 0;
  while (in.Has(at, 2) && row < h.height) {
    const uint32_t count = in.Byte(at), value = in.Byte(at + 1);
    at += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count && x < width; ++i, ++x) put(x, row, four ? (i % 2 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (!in.Has(at, 2)) break;
      x += in.Byte(at);
      row += in.Byte(at + 1);
      at += 2;
    } else {
      const size_t data_bytes = four ? (value + 1) / 2 : value;
      if (!in.Has(at, data_bytes)) return "a literal run is cut short";
      for (uint32_t i = 0; i < value; ++i, ++x) {
        const uint32_t byte = in.Byte(at + (four ? i / 2 : i));
        put(x, row, four ? (i % 2 ? byte & 15 : byte >> 4) : byte);
      }
      at += (data_bytes + 1) & ~size_t{1};
    }
  }
  return nullptr;
}

}  // namespace

bool DecodeBmp(std::string_view bytes, const PixelSink& sink, std::string* error) {
  const Reader in(bytes);
  Header h;
  if (const char* header_fault = ReadHeader(in, h)) return Refuse(error, header_fault);
  if (h.width > INT32_MAX || h.height > INT32_MAX) return Refuse(error, "the picture is too large");
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  // Run-length pictures are small palette pictures; a few run bytes could otherwise ask for a
  // picture of a hundred million pixels that is nearly all background.
  if (rle && h.width * h.height > kMaxRunLengthPixels) return Refuse(error, "a run-length picture this large is refused");
  size_t stride = 0;
  uint8_t* first = sink(static_cast<int>(h.width), static_cast<int>(h.height), &stride);
  if (first == nullptr) return Refuse(error, "the picture's size is refused");
  const char* why = rle ? DecodeRuns(h, in, first, stride) : DecodeRows(h, in, first, stride);
  if (why != nullptr) return Refuse(error, why);
  return true;
}

}  // namespace pictoria
