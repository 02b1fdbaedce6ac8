/*
 * Decodes and encodes PNG with libpng, keeping the bytes in memory. Decoding feeds libpng from a
 * PngReadState cursor and requests transformations that yield 8-bit BGR rows. Once the header is
 * read, the caller's PixelSink supplies the memory. Encoding appends libpng's output to a string.
 * In both directions the error handlers longjmp back to the setjmp in ReadPng or WritePng, and the
 * public functions own the libpng structures and destroy them on every path. ReadPngFile reads a
 * whole file and decodes it into a BgrPicture.
 */
#include "engine/imagecore/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>

namespace pictoria {

namespace {

// libpng reports errors by longjmp: nothing with a destructor may live in the frames it
// crosses, so the state it touches is plain data owned by the caller.
struct PngReadState {
  const uint8_t* data;
  size_t size;
  size_t pos;
  char message[160];
};

void ReadFromBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  // The test compares against the remaining bytes rather than computing pos + length, so it cannot
  // overflow; pos never passes size.
  if (length > state->size - state->pos) png_error(png, "the file ends inside the picture");
  std::memcpy(out, state->data + state->pos, length);
  state->pos += length;
}

void KeepError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  // The message is copied into the caller-owned buffer before the jump, truncated to fit;
  // DecodePng reports it.
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings do not stop decoding and are discarded.
void IgnoreWarning(png_structp, png_const_charp) {}

// The transformations that turn any PNG into 8-bit BGR rows; returns the number of passes.
int RequestBgr(png_structp png, png_infop info) {
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (bit_depth == 16) png_set_strip_16(png);
  png_set_strip_alpha(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Grey below 8 bits is widened first, so the grey-to-RGB expansion works on 8-bit samples.
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0 && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (color_type & PNG_COLOR_MASK_COLOR) {
    // Only colour needs swapping to BGR; grey is copied into all three channels, so its order does
    // not matter.
    png_set_bgr(png);
  } else {
    png_set_gray_to_rgb(png);
  }
  // Adam7-interlaced pictures need 7 passes and others need 1; each pass refines rows written by
  // earlier ones.
  const int passes = png_set_interlace_handling(png);
  // After the update, png_get_rowbytes reports the transformed layout, which ReadPng checks.
  png_read_update_info(png, info);
  return passes;
}

// Returns false with state->message set. Rows are read one at a time (each once per
// interlace pass), so no row table has to live across libpng's jumps.
bool ReadPng(png_structp png, png_infop info, const PixelSink& sink, PngReadState& state) {
  // Every libpng error lands here through KeepError, returning false with the message already
  // stored.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &state, ReadFromBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // The 0x7FFFFFFF bound lets both sizes be passed to the sink as int.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) png_error(png, "the picture has no size");
  const int passes = RequestBgr(png, info);
  // Any combination of transformations that does not end at three bytes per pixel is refused; for
  // example, a picture 10 pixels wide must report 30 row bytes.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) png_error(png, "unexpected row layout");
  size_t stride = 0;
  uint8_t* first = sink(static_cast<int>(width), static_cast<int>(height), &stride);
  if (first == nullptr) png_error(png, "the picture's size is refused");
  for (int pass = 0; pass < passes; ++pass) {
    // Every pass writes into the same rows, so an interlaced picture is assembled in place in the
    // sink's memory.
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, first + y * stride, nullptr);
  }
  // A file cut after its last row still lacks its end: it is refused like any other cut file.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodePng(std::string_view bytes, const PixelSink& sink, std::string* error) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return Refuse(error, "not a PNG file");
  // The cursor starts at 0 with an empty message; an empty message later means libpng gave no
  // reason.
  PngReadState state{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, IgnoreWarning);
  if (png == nullptr) return Refuse(error, "out of memory");
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info != nullptr) {
    // A bad_alloc thrown by the sink, which ReadPng calls directly, is caught here and turned into
    // a refusal.
    try {
      ok = ReadPng(png, info, sink, state);
    } catch (const std::bad_alloc&) {
      std::snprintf(state.message, sizeof state.message, "out of memory");
    }
  }
  // Runs on success and failure alike; info is passed only when it was created.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return Refuse(error, state.message[0] ? state.message : "broken PNG file");
  return true;
}

bool ReadPngFile(const std::string& path, BgrPicture* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  // The whole file is read into memory before decoding.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodePng(
      bytes,
      [out](int width, int height, size_t* stride) {
        out->width = width;
        out->height = height;
        *stride = static_cast<size_t>(width) * 3;
        // Rows are packed at width * 3 bytes and zero-filled first; for example, a 4 x 2 picture
        // gets a 24-byte buffer.
        out->bgr.assign(*stride * static_cast<size_t>(height), 0);
        return out->bgr.data();
      },
      error);
}

namespace {

struct PngWriteState {
  std::string* out;
  // Set when an append ran out of memory; WritePng then reports failure.
  bool failed;
};

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  try {
    // append may throw bad_alloc, which is turned into a libpng error so the exception does not
    // travel through libpng's C frames.
    state->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    state->failed = true;
    png_error(png, "out of memory");
  }
}

void FlushNothing(png_structp) {}

// The message is discarded; the jump makes WritePng return false.
void FailWrite(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool WritePng(png_structp png, png_infop info, const uint8_t* bgr, int width, int height, size_t stride,
              PngWriteState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &state, AppendToString, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Snapshots and frames are written while the user waits; the fastest level is still lossless.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // Requested after the header, so libpng takes rows in B, G, R order while the file stores RGB.
  png_set_bgr(png);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(bgr + static_cast<size_t>(y) * stride));
  png_write_end(png, info);
  return !state.failed;
}

}  // namespace

bool EncodePng(const uint8_t* bgr, int width, int height, size_t stride, std::string* out) {
  // The stride must hold at least one packed row; for example, width 10 needs a stride of 30 or
  // more.
  if (bgr == nullptr || out == nullptr || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 3)
    return false;
  out->clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWrite, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  PngWriteState state{out, false};
  const bool ok = info != nullptr && WritePng(png, info, bgr, width, height, stride, state);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failed encode leaves out empty rather than holding part of a file.
  if (!ok) out->clear();
  return ok;
}

}  // namespace pictoria
