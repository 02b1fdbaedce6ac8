#include "engine/imagecore/text/tests/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>

#include "Common/LogWriter.h"
#include "engine/imagecore/text/FontSetup.h"

// Leak checking in sanitizer builds: allocations that fontconfig and Pango keep are let go.
// Fontconfig's configuration parser keeps a few hundred bytes of every parse for the process's
// life, and Pango's font maps hand fontconfig work to a background thread that may still hold a
// map that was just released when a short test process exits. Without frame pointers in those
// libraries the leak reports stop inside them, so the suppressions name the libraries; every
// fontconfig and Pango object the suite makes itself is owned by a wrapper in CairoWrappers.h.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}

namespace text_test {
namespace {

// Every test process (ctest runs each test in its own) loads the shipped font configuration from
// the program folder of the build, as the module loads it from its own program folder.
class FontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Log lines go to stderr (or a LogCapture), never into the home folder.
    CLogWriter::Instance().SetOutputs(CLogWriter::kOutputDebugger);
    ASSERT_TRUE(pictoria::text::LoadFontConfiguration(std::string(SUITE_BIN_DIR) + "/Resource/fonts.conf"));
  }
};
const auto* const kFontEnvironment = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

const uint8_t* Row(const CMyBmpData& bmp, int y) {
  const int rows = bmp.AbsHeight();
  const int memoryRow = bmp.IsTopDown() ? y : rows - 1 - y;
  return bmp.Bits() + static_cast<size_t>(memoryRow) * bmp.Stride();
}

void CopyText(char (&field)[kLyricTextBytes], const char* text) {
  std::strncpy(field, text, kLyricTextBytes - 1);
  field[kLyricTextBytes - 1] = '\0';
}

}  // namespace

Bmp Flat(int width, int height, Bgr colour) {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(width, height);
  for (int y = 0; y < bmp->AbsHeight(); ++y) {
    uint8_t* p = const_cast<uint8_t*>(Row(*bmp, y));
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = colour.b;
      p[1] = colour.g;
      p[2] = colour.r;
    }
  }
  return bmp;
}

Bgr At(const CMyBmpData& bmp, int x, int y) {
  const uint8_t* p = Row(bmp, y) + static_cast<size_t>(x) * 3;
  return Bgr{p[0], p[1], p[2]};
}

bool RowsAre(const CMyBmpData& bmp, int top, int bottom, Bgr colour) {
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (!(At(bmp, x, y) == colour)) return false;
    }
  }
  return true;
}

int LeftmostInk(const CMyBmpData& bmp, int top, int bottom, Bgr background) {
  for (int x = 0; x < bmp.Width(); ++x) {
    for (int y = top; y < bottom; ++y) {
      if (!(At(bmp, x, y) == background)) return x;
    }
  }
  return -1;
}

bool SamePixels(const CMyBmpData& a, const CMyBmpData& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.AbsHeight(); ++y) {
    if (std::memcmp(Row(a, y), Row(b, y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  }
  return true;
}

std::string SaveArtifact(const CMyBmpData& bmp, const std::string& name) {
  const std::filesystem::path folder = PICTORIA_TEXT_ARTIFACT_DIR;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bmp.Width(), bmp.AbsHeight());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return {};
  }
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bmp.AbsHeight(); ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* src = Row(bmp, y);
    for (int x = 0; x < bmp.Width(); ++x, src += 3) dst[x] = src[0] | src[1] << 8 | src[2] << 16;
  }
  cairo_surface_mark_dirty(surface);
  const std::string path = (folder / (name + ".png")).string();
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? path : std::string();
}

LogCapture::LogCapture() : m_file(std::tmpfile()) {
  CLogWriter& log = CLogWriter::Instance();
  log.SetOutputs(CLogWriter::kOutputDebugger);
  log.SetDebuggerStream(m_file);
}

LogCapture::~LogCapture() {
  CLogWriter::Instance().SetDebuggerStream(stderr);
  if (m_file) std::fclose(m_file);
}

std::string LogCapture::Text() {
  if (!m_file) return {};
  std::fflush(m_file);
  std::string text;
  std::rewind(m_file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
  std::fseek(m_file, 0, SEEK_END);
  return text;
}

LyricDisplayRecord Record(uint32_t flagsA, const char* textA, uint32_t flagsB, const char* textB,
                          const char* sungBefore, const char* sungThrough, float progress, uint32_t dots) {
  LyricDisplayRecord r{};
  r.dots = dots;
  r.flagsA = flagsA;
  CopyText(r.textA, textA);
  CopyText(r.sungBefore, sungBefore);
  CopyText(r.sungThrough, sungThrough);
  r.progress = progress;
  r.flagsB = flagsB;
  CopyText(r.textB, textB);
  return r;
}

}  // namespace text_test
