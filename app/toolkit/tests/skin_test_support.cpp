/*
 * Builds PNG bytes in memory or on disk from RGBA pixel lists through stb_image_write, and writes
 * skin archives into one temporary folder per test process, with a subfolder per running test. Png
 * and SolidPng return encoded bytes that tests can put into archive entries, and WriteArchive
 * hands the entries to WriteSkinArchive and returns the path it wrote.
 */
#include "app/toolkit/tests/skin_test_support.h"

#include <cstdlib>

#include "platform/base/thread.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace skin_test {

std::vector<uint8_t> Png(int w, int h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  // The encoder may call the callback several times with pieces of the file, so each piece is
  // appended to the vector passed as the context.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

std::vector<uint8_t> SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return Png(w, h, rgba);
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

bool SavePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

std::string WriteArchive(const std::string& file_name, const std::vector<SkinPackEntry>& entries) {
  // One folder per test process, removed when it exits.
  static const std::filesystem::path* root = [] {
    // The folder is made once per process by the function-local static and named by the process
    // id, so parallel test processes do not share it. The path object is never destroyed, so the
    // exit handler can still read it.
    auto* r = new std::filesystem::path(std::filesystem::temp_directory_path() / ("skin-test-" + std::to_string(platform::GetCurrentProcessId())));
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(*root, ec); });
    return r;
  }();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Code running outside a gtest test has no current test info and writes into a subfolder named
  // x.
  const std::filesystem::path dir = *root / (info ? info->name() : "x");
  std::filesystem::create_directories(dir);
  const std::string path = (dir / file_name).string();
  // A failed write counts as a test failure naming the path, but the path is still returned.
  EXPECT_TRUE(WriteSkinArchive(path, entries)) << path;
  return path;
}

}  // namespace skin_test
