/*
 * Tests pictoria::DecodeBmp on BMP files built in memory by MakeBmp from a BmpLayout, decoded into
 * a cv::Mat that the allocation callback in Decode sizes. The first test decodes twelve
 * uncompressed layouts and checks every pixel against the colour formulas defined here. The second
 * decodes run-length streams written by hand. The third expects each broken file to be refused
 * with a non-empty reason. The last checks that the callback is told the header size and can
 * refuse it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/imagecore/BmpFile.h"
#include "engine/imagecore/tests/TestImages.h"

namespace {

using pictoria_test::BmpLayout;
using pictoria_test::MakeBmp;

constexpr int kWidth = 5;  // odd, so every layout has row padding
constexpr int kHeight = 3;

// Colours every layout can hold exactly (multiples of 8 fit 5-bit channels).
cv::Vec3b Direct(int x, int y) { return cv::Vec3b(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 64), static_cast<uint8_t>(200 - x * 8)); }
// Colour of palette entry i; entry 3 is (120, 165, 51). For 8-bit palettes the products wrap
// modulo 256 through the uint8_t casts.
cv::Vec3b PaletteColour(int i) { return cv::Vec3b(static_cast<uint8_t>(i * 40 % 256), static_cast<uint8_t>(255 - i * 30), static_cast<uint8_t>(i * 17)); }
// Palette index of a pixel, reduced to the palette size: for 1 bit it is x % 2, and for 4 bits (4,
// 2) gives 8.
int IndexAt(int x, int y, int bits) { return (x + 2 * y) % (1 << bits); }

// Builds the stored palette, one entry per possible index. Channels go out c[0], c[1], c[2],
// matching the blue-green-red order BMP uses and channel 0 of the decoded Vec3b. Core-header files
// (entry_size 3) have no fourth byte.
std::string Palette(int bits, int entry_size) {
  std::string out;
  for (int i = 0; i < (1 << bits); ++i) {
    const cv::Vec3b c = PaletteColour(i);
    out += std::string{static_cast<char>(c[0]), static_cast<char>(c[1]), static_cast<char>(c[2])};
    if (entry_size == 4) out.push_back('\0');
  }
  return out;
}

// Rows as stored: bottom-up unless top-down, each padded to 4 bytes.
std::string Rows(int bits, bool top_down, const std::function<uint32_t(int x, int y)>& value) {
  // Row size rounded up to a whole number of 32-bit words: 5 pixels at 4 bits are 20 bits, giving
  // 4 bytes; at 24 bits they are 120 bits, giving 16 bytes.
  const size_t row_bytes = ((static_cast<size_t>(kWidth) * bits + 31) / 32) * 4;
  std::string out;
  for (int i = 0; i < kHeight; ++i) {
    // Stored row i holds picture row y. Bottom-up files store the bottom row (y = 2) first.
    const int y = top_down ? i : kHeight - 1 - i;
    std::string row(row_bytes, '\0');
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = value(x, y);
      // Sub-byte pixels are packed leftmost-first into the high bits. At 4 bits, x = 0 shifts by 4
      // and x = 1 by 0. At 1 bit, x = 4 shifts by 3, all five pixels sharing byte 0.
      if (bits < 8) {
        const int shift = 8 - bits * (x % (8 / bits) + 1);
        row[static_cast<size_t>(x * bits / 8)] = static_cast<char>(row[static_cast<size_t>(x * bits / 8)] | v << shift);
      } else {
        // Wider pixels are written little-endian, bits / 8 bytes from the low byte up; 16-bit
        // values take two bytes.
        for (int b = 0; b < bits / 8; ++b) row[static_cast<size_t>(x * bits / 8 + b)] = static_cast<char>(v >> (8 * b));
      }
    }
    out += row;
  }
  return out;
}

// Packs the Direct colour so that its little-endian bytes are channels 0, 1 and 2 in order, as a
// 24-bit row stores them.
uint32_t Packed24(int x, int y) {
  const cv::Vec3b c = Direct(x, y);
  return c[0] | c[1] << 8 | c[2] << 16;
}

// The callback allocates a w x h three-channel Mat, hands back its step as the stride and its data
// as the destination. It prefills (1, 2, 3), so any pixel the decoder never writes fails the
// colour comparisons.
bool Decode(const std::string& bytes, cv::Mat& out, std::string* error) {
  return pictoria::DecodeBmp(
      bytes,
      [&out](int w, int h, size_t* stride) {
        out.create(h, w, CV_8UC3);
        out.setTo(cv::Scalar(1, 2, 3));
        *stride = out.step;
        return out.data;
      },
      error);
}

struct LayoutCase {
  const char* name;
  BmpLayout layout;
  bool palette;  // expect palette colours by IndexAt, else Direct colours
};

// Builds every uncompressed case. All of them are 5 x 3, and the expected colours depend only on
// position (Direct) or on IndexAt (palette).
std::vector<LayoutCase> LayoutCases() {
  // Builds a direct-colour layout; masks are only given with compression 3 (bit fields).
  auto direct = [](int bits, bool top_down, uint32_t header, uint32_t compression, std::vector<uint32_t> masks,
                   std::function<uint32_t(int, int)> value) {
    BmpLayout l;
    l.width = kWidth;
    l.height = kHeight;
    l.bits = bits;
    l.top_down = top_down;
    l.header_size = header;
    l.compression = compression;
    l.masks = std::move(masks);
    l.pixels = Rows(bits, top_down, value);
    return l;
  };
  // Builds a bottom-up palette layout; header 12 is the core header, whose palette entries are 3
  // bytes.
  auto indexed = [](int bits, uint32_t header) {
    BmpLayout l;
    l.width = kWidth;
    l.height = kHeight;
    l.bits = bits;
    l.header_size = header;
    l.palette = Palette(bits, header == 12 ? 3 : 4);
    l.pixels = Rows(bits, false, [bits](int x, int y) { return static_cast<uint32_t>(IndexAt(x, y, bits)); });
    return l;
  };
  // Direct channels are multiples of 8, so the >> 3 loses nothing and the test expects the decoder
  // to give the exact value back: 40 becomes 5 and must decode to 40 again. Red takes the top five
  // bits.
  auto rgb555 = [](int x, int y) {
    const cv::Vec3b c = Direct(x, y);
    return static_cast<uint32_t>((c[2] >> 3) << 10 | (c[1] >> 3) << 5 | c[0] >> 3);
  };
  // Same as 5-5-5 but green keeps six bits, and Direct greens (y * 64) are multiples of 4.
  auto rgb565 = [](int x, int y) {
    const cv::Vec3b c = Direct(x, y);
    return static_cast<uint32_t>((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3);
  };
  // Adds 0x7F in the top byte, which lies outside every colour and mask here, so the decoded pixel
  // must not show it.
  auto bgra = [](int x, int y) { return Packed24(x, y) | 0x7F000000u; };
  return {
      {"24-bit bottom-up", direct(24, false, 40, 0, {}, Packed24), false},
      {"24-bit top-down", direct(24, true, 40, 0, {}, Packed24), false},
      {"24-bit core header", direct(24, false, 12, 0, {}, Packed24), false},
      {"24-bit 124-byte header", direct(24, false, 124, 0, {}, Packed24), false},
      {"32-bit, alpha dropped", direct(32, false, 40, 0, {}, bgra), false},
      {"32-bit bit fields", direct(32, false, 40, 3, {0xFF0000, 0xFF00, 0xFF}, bgra), false},
      {"16-bit 5-5-5", direct(16, false, 40, 0, {}, rgb555), false},
      {"16-bit 5-6-5 bit fields", direct(16, false, 40, 3, {0xF800, 0x07E0, 0x001F}, rgb565), false},
      {"8-bit palette", indexed(8, 40), true},
      {"8-bit palette, core header", indexed(8, 12), true},
      {"4-bit palette", indexed(4, 40), true},
      {"1-bit palette", indexed(1, 40), true},
  };
}

// Every layout must decode to 5 x 3 with each pixel equal to the colour its position asks for.
TEST(BmpFile, DecodesEveryLayoutToTheSamePixels) {
  for (const LayoutCase& c : LayoutCases()) {
    cv::Mat out;
    std::string error;
    ASSERT_TRUE(Decode(MakeBmp(c.layout), out, &error)) << c.name << ": " << error;
    ASSERT_EQ(kWidth, out.cols) << c.name;
    ASSERT_EQ(kHeight, out.rows) << c.name;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const cv::Vec3b want = c.palette ? PaletteColour(IndexAt(x, y, c.layout.bits)) : Direct(x, y);
        EXPECT_EQ(want, out.at<cv::Vec3b>(y, x)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// Runs are written bottom row first; `rows` gives the picture top-down as palette indices
// (0 where the runs skip a pixel).
struct RunCase {
  const char* name;
  uint32_t compression;
  std::string runs;
  std::vector<std::vector<int>> rows;
};

// Runs: a (count, index) pair repeats the index, 0 0 ends a line, 0 1 ends the picture, 0 2 dx dy
// moves right and up, and 0 n starts n literal indices padded to an even byte count. In the first
// case the literal 9 falls past column 4 and is dropped; in the second the move from x = 1 lands
// the 3 at column 3 of the middle row.
TEST(BmpFile, DecodesRunLengthPictures) {
  const std::string end_of_line("\0\0", 2), end_of_picture("\0\1", 2);
  const RunCase cases[] = {
      {"8-bit runs, literals and end of line", 1,
       std::string("\3\5", 2) + std::string("\0\3\7\10\11\0", 6) + end_of_line +  // bottom row
           std::string("\2\4", 2) + end_of_line + std::string("\7\1", 2) + end_of_picture,
       {{1, 1, 1, 1, 1}, {4, 4, 0, 0, 0}, {5, 5, 5, 7, 8}}},
      {"8-bit jump right and up", 1,
       std::string("\1\6", 2) + std::string("\0\2\2\1", 4) + std::string("\1\3", 2) + end_of_picture,
       {{0, 0, 0, 0, 0}, {0, 0, 0, 3, 0}, {6, 0, 0, 0, 0}}},
      {"8-bit run past the right edge is cut", 1, std::string("\11\2", 2) + end_of_picture,
       {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}}},
      {"4-bit runs alternate two indices", 2,
       std::string("\5\x12", 2) + end_of_line + std::string("\0\3\x34\x50", 4) + end_of_picture,
       {{0, 0, 0, 0, 0}, {3, 4, 5, 0, 0}, {1, 2, 1, 2, 1}}},
      {"runs that end without an end mark keep what they drew", 1, std::string("\2\11", 2),
       {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {9, 9, 0, 0, 0}}},
  };
  for (const RunCase& c : cases) {
    BmpLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    // Compression 1 is 8-bit runs and 2 is 4-bit runs, so the bit depth follows from it.
    layout.bits = c.compression == 1 ? 8 : 4;
    layout.compression = c.compression;
    layout.palette = Palette(layout.bits, 4);
    layout.pixels = c.runs;
    cv::Mat out;
    std::string error;
    ASSERT_TRUE(Decode(MakeBmp(layout), out, &error)) << c.name << ": " << error;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Pixels the runs skip must come out as palette entry 0, not as the (1, 2, 3) prefill.
        EXPECT_EQ(PaletteColour(c.rows[y][x]), out.at<cv::Vec3b>(y, x)) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// Each case starts from a valid 24-bit 5 x 3 file, either rebuilt with one layout field changed
// (with) or with one 32-bit field overwritten in place (patched).
TEST(BmpFile, RefusesBrokenFilesWithAReason) {
  BmpLayout good;
  good.width = kWidth;
  good.height = kHeight;
  good.pixels = Rows(24, false, Packed24);
  const std::string file = MakeBmp(good);
  auto with = [&good](const std::function<void(BmpLayout&)>& change) {
    BmpLayout l = good;
    change(l);
    return MakeBmp(l);
  };
  // Overwrites the little-endian 32-bit value at byte offset at. In the BMP headers, 10 is the
  // pixel data offset, 14 the info header size, 18 the width and 22 the height.
  auto patched = [&file](size_t at, uint32_t value) {
    std::string out = file;
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a BMP", "GIF89a" + file.substr(6)},
      {"header only", file.substr(0, 40)},
      {"last row cut short", file.substr(0, file.size() - 1)},
      {"unknown header size", patched(14, 64 + 7)},
      {"no width", patched(18, 0)},
      {"no height", patched(22, 0)},
      {"7 bits per pixel", with([](BmpLayout& l) { l.bits = 7; })},
      {"unknown compression", with([](BmpLayout& l) { l.compression = 9; })},
      {"8-bit runs in a 24-bit picture", with([](BmpLayout& l) { l.compression = 1; })},
      {"top-down runs", with([](BmpLayout& l) {
         l.bits = 8;
         l.compression = 1;
         l.top_down = true;
         l.palette = Palette(8, 4);
       })},
      {"mask with a gap", with([](BmpLayout& l) {
         l.bits = 32;
         l.compression = 3;
         l.masks = {0xFF00FF, 0xFF00, 0xFF};
       })},
      {"palette picture without a palette", with([](BmpLayout& l) {
         l.bits = 8;
         // Eight bytes per row (5 pixels at 8 bits, padded) times three rows. No palette bytes
         // follow the header, although colours_used claims one entry.
         l.pixels = std::string(8 * 3, '\0');
         l.colours_used = 1;
       })},
      {"pixels beyond the end", patched(10, 0x7FFFFFF0)},
      // A hundred million pixels of background from a few run bytes (found by fuzzing: the
      // decode alone took seconds).
      {"run-length picture of 37 x 2,555,927", with([](BmpLayout& l) {
         l.width = 37;
         l.height = 2555927;
         l.bits = 4;
         l.compression = 2;
         l.palette = Palette(4, 4);
         l.pixels = std::string("\x00\x01", 2);
       })},
  };
  for (const auto& c : cases) {
    cv::Mat out;
    std::string error;
    // Each case must fail and must also say why.
    EXPECT_FALSE(Decode(c.bytes, out, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// A callback that returns nullptr refuses the picture. DecodeBmp must then return false with a
// reason, after passing the header's 5 x 3 to the callback.
TEST(BmpFile, AskedSizeCanBeRefusedBeforeAnyPixelIsRead) {
  BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.pixels = Rows(24, false, Packed24);
  int asked_width = 0, asked_height = 0;
  std::string error;
  EXPECT_FALSE(pictoria::DecodeBmp(
      MakeBmp(layout),
      [&](int w, int h, size_t*) -> uint8_t* {
        asked_width = w;
        asked_height = h;
        return nullptr;
      },
      &error));
  EXPECT_EQ(kWidth, asked_width);
  EXPECT_EQ(kHeight, asked_height);
  EXPECT_FALSE(error.empty());
}

}  // namespace
