/*
 * Reads and writes JPEG data in memory through libjpeg. DecodeJpeg checks the start marker and
 * installs an error manager that jumps back with longjmp. ReadJpeg then reads the header, asks the
 * library for scaled output and gets a buffer from the sink, which it fills row by row. EncodeJpeg
 * checks its arguments, and WriteJpeg compresses BGR rows into a buffer the library grows. Both
 * public functions destroy the library state on every path, after the helper returns from its
 * setjmp.
 */
#include "engine/imagecore/JpegFile.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <jpeglib.h>

#include <new>
#include <vector>

namespace pictoria {

namespace {

// libjpeg reports errors by longjmp: the frames it crosses hold only plain data.
struct JpegError {
  // Must stay the first member: JumpOnError casts the library's err pointer back to JpegError.
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JumpOnError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  // Returns control to the setjmp in ReadJpeg or WriteJpeg, which then returns false, and leaves
  // the library's text in message for the caller.
  longjmp(error->jump, 1);
}

// Warnings (a cut file, extra bytes) would go to standard error otherwise.
void KeepQuiet(j_common_ptr) {}

void InstallErrors(JpegError& error) {
  jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  error.manager.output_message = KeepQuiet;
  error.message[0] = '\0';
}

// CMYK as the library hands it out of Adobe files (inverted), to BGR.
void CmykRowToBgr(const uint8_t* cmyk, int width, uint8_t* bgr) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const int k = cmyk[3];
    // Inverted values: with k = 255, a cyan byte of 255 gives red 255 - 0 = 255, and a byte of 0
    // gives 255 - (65025 >> 8) = 1.
    bgr[2] = static_cast<uint8_t>(k - ((255 - cmyk[0]) * k >> 8));
    bgr[1] = static_cast<uint8_t>(k - ((255 - cmyk[1]) * k >> 8));
    bgr[0] = static_cast<uint8_t>(k - ((255 - cmyk[2]) * k >> 8));
  }
}

bool ReadJpeg(jpeg_decompress_struct& cinfo, JpegError& error, std::string_view bytes, int reduction,
              const PixelSink& sink, uint8_t* cmyk_row) {
  // Set before any library call, so an error anywhere below lands here as false.
  if (setjmp(error.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.num_components == 4;
  // BGR output goes straight into the sink's rows; four-channel output needs the scratch row and a
  // conversion.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned int>(reduction);
  // Sides are rounded up, so a 1001-wide picture at reduction 8 becomes 126 wide.
  jpeg_calc_output_dimensions(&cinfo);
  const JDIMENSION width = cinfo.output_width;
  const JDIMENSION height = cinfo.output_height;
  // The 0xFFFF bound matches the scratch row's size and keeps the int casts below exact.
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
  size_t stride = 0;
  uint8_t* first = sink(static_cast<int>(width), static_cast<int>(height), &stride);
  if (first == nullptr) {
    std::snprintf(error.message, sizeof error.message, "the picture's size is refused");
    return false;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* out = first + static_cast<size_t>(cinfo.output_scanline) * stride;
    JSAMPROW row = cmyk ? cmyk_row : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) CmykRowToBgr(cmyk_row, static_cast<int>(width), out);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeJpeg(std::string_view bytes, int reduction, const PixelSink& sink, std::string* error_text) {
  // Any other value decodes at full size.
  if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8) reduction = 1;
  if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xD8)
    return Refuse(error_text, "not a JPEG file");
  // Wide enough for a CMYK row of the largest side a JPEG can state.
  std::vector<uint8_t> cmyk_row;
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  InstallErrors(error);
  cinfo.err = &error.manager;
  bool ok = false;
  try {
    // 0xFFFF x 4 = 262140 bytes. The resize sits inside the try, so a failed allocation is
    // reported as out of memory.
    cmyk_row.resize(size_t{0xFFFF} * 4);
    ok = ReadJpeg(cinfo, error, bytes, reduction, sink, cmyk_row.data());
  } catch (const std::bad_alloc&) {
    std::snprintf(error.message, sizeof error.message, "out of memory");
  }
  jpeg_destroy_decompress(&cinfo);
  // An empty message means ReadJpeg failed without text, for example on a short scanline read.
  if (!ok) return Refuse(error_text, error.message[0] ? error.message : "broken JPEG file");
  return true;
}

namespace {

bool WriteJpeg(jpeg_compress_struct& cinfo, JpegError& error, const uint8_t* bgr, int width, int height,
               size_t stride, unsigned char** buffer, unsigned long* size) {
  if (setjmp(error.jump)) return false;
  jpeg_create_compress(&cinfo);
  // The library allocates and grows buffer with malloc, which is why it is released with std::free
  // below.
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bgr + static_cast<size_t>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const uint8_t* bgr, int width, int height, size_t stride, std::string* out) {
  // Rows must not overlap: a width of 100 needs a stride of at least 300 bytes.
  if (bgr == nullptr || out == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
      stride < static_cast<size_t>(width) * 3)
    return false;
  jpeg_compress_struct cinfo{};
  JpegError error{};
  InstallErrors(error);
  cinfo.err = &error.manager;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = WriteJpeg(cinfo, error, bgr, width, height, stride, &buffer, &size);
  jpeg_destroy_compress(&cinfo);
  bool kept = false;
  if (ok && buffer != nullptr) {
    try {
      out->assign(reinterpret_cast<const char*>(buffer), size);
      kept = true;
    } catch (const std::bad_alloc&) {
    }
  }
  // Runs whether or not encoding or the copy succeeded. Freeing null does nothing.
  std::free(buffer);
  return kept;
}

}  // namespace pictoria
