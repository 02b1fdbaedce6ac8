/*
 * Shared helpers for the content tests: they find the effect folders under the build's binary
 * folder, list effect files, build test pictures, and write contact sheets as PNG files to an
 * artifacts folder beside the binary folder. Core() creates one image core on first use and hands
 * every caller that same core. ContactSheet stores each picture and caption in the order Add
 * receives them, and lays them out only when Save runs.
 */
#include "content/tests/ContentTestSupport.h"

#include <algorithm>
#include <cstring>

#include "content/generator/Portrait.h"
#include "platform/base/paths.h"

namespace content_test {

std::string BinDir() { return SUITE_BIN_DIR; }
std::string EffectDir() { return platform::JoinPath(BinDir(), "Effect"); }

std::string ArtifactDir() {
  // The artifacts folder sits one level above the binary folder. It is created on every call, so
  // Save can always write into it.
  const std::string dir = platform::JoinPath(platform::FolderOf(BinDir()), "artifacts/content");
  platform::CreateDirectories(dir);
  return dir;
}

std::string EffectPath(const std::string& type, const std::string& name) {
  return platform::JoinPath(platform::JoinPath(EffectDir(), type), name + ".efc");
}

std::vector<std::string> EffectNames(const std::string& type) {
  std::vector<std::string> names;
  // Only entries longer than four characters that end in ".efc" are kept, so a file named just
  // ".efc" is skipped. For example, "01abc.efc" becomes "01abc". Sorting by bytes lets the leading
  // digits set the order.
  for (const std::string& entry : platform::ListDirectory(platform::JoinPath(EffectDir(), type)))
    if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".efc") == 0) names.push_back(entry.substr(0, entry.size() - 4));
  std::sort(names.begin(), names.end());
  return names;
}

std::string DisplayName(const std::string& name) {
  std::size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return name.substr(i);
}

IImageCore* Core() {
  // The core is created on first call and never deleted, so the returned pointer stays valid for
  // the whole run.
  static contentgen::ImageCore* core = new contentgen::ImageCore(BinDir());  // kept for the whole run
  return core->get();
}

std::unique_ptr<CMyBmpData> TestFrame() {
  auto bmp = std::make_unique<CMyBmpData>();
  bmp->Alloc(contentgen::kEffectWidth, -contentgen::kEffectHeight);
  for (int y = 0; y < contentgen::kEffectHeight; ++y)
    for (int x = 0; x < contentgen::kEffectWidth; ++x) {
      // Pixels are three bytes each, and each row starts at y * Stride().
      uint8_t* p = bmp->Bits() + y * bmp->Stride() + x * 3;
      // Each channel has a floor above zero: 40, 30 and 60. The added ramp terms stay below 200,
      // 200 and 160, so no pixel is ever pure black.
      p[0] = static_cast<uint8_t>(40 + (x * 200) / contentgen::kEffectWidth);
      p[1] = static_cast<uint8_t>(30 + (y * 200) / contentgen::kEffectHeight);
      p[2] = static_cast<uint8_t>(60 + ((x + y) % 160));
    }
  return bmp;
}

std::unique_ptr<CMyBmpData> Portrait() {
  contentgen::Surface s = contentgen::DrawPortrait();
  return contentgen::FromSurface(s.get());
}

ContactSheet::ContactSheet(int columns, int cell_w, int cell_h)
    : m_columns(columns), m_cell_w(cell_w), m_cell_h(cell_h) {}

void ContactSheet::Add(const CMyBmpData& picture, const std::string& caption) {
  // The picture is converted to a surface straight away, so the caller's bitmap (often a temporary
  // from Compose) may be destroyed once Add returns.
  m_cells.push_back({contentgen::ToSurface(picture), caption});
}

std::string ContactSheet::Save(const std::string& file_name) const {
  constexpr int kGap = 12, kCaption = 26;
  // Ceiling division: 5 cells in 2 columns gives (5 + 1) / 2 = 3 rows. With no cells there are no
  // rows, and the sheet is only the top gap.
  const int rows = static_cast<int>((m_cells.size() + m_columns - 1) / m_columns);
  // Example: 2 columns of 320 x 240 in 3 rows give w = 12 + 2 * 332 = 676 and h = 12 + 3 * (240 +
  // 26 + 12) = 846.
  const int w = kGap + m_columns * (m_cell_w + kGap), h = kGap + rows * (m_cell_h + kCaption + kGap);
  contentgen::Surface sheet = contentgen::NewSurface(w, h, CAIRO_FORMAT_RGB24);
  contentgen::Context c = contentgen::NewContext(sheet.get());
  cairo_t* cr = c.get();
  contentgen::SetColour(cr, contentgen::Hex("#F6F8FB"));
  cairo_paint(cr);
  cairo_select_font_face(cr, "WenQuanYi Zen Hei", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 15);
  for (std::size_t i = 0; i < m_cells.size(); ++i) {
    const int x = kGap + static_cast<int>(i % m_columns) * (m_cell_w + kGap);
    const int y = kGap + static_cast<int>(i / m_columns) * (m_cell_h + kCaption + kGap);
    cairo_surface_t* pic = m_cells[i].picture.get();
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Width and height are scaled separately, so a picture whose aspect ratio differs from the
    // cell's is stretched to fill it.
    cairo_scale(cr, static_cast<double>(m_cell_w) / cairo_image_surface_get_width(pic),
                static_cast<double>(m_cell_h) / cairo_image_surface_get_height(pic));
    cairo_set_source_surface(cr, pic, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Restoring drops the translate and scale, so the caption is drawn in sheet coordinates.
    cairo_restore(cr);
    contentgen::SetColour(cr, contentgen::Hex("#1F2937"));
    // The caption baseline sits 19 pixels below the cell, inside the 26-pixel caption band.
    cairo_move_to(cr, x, y + m_cell_h + 19);
    cairo_show_text(cr, m_cells[i].caption.c_str());
  }
  // The drawing context is released before the surface is written out.
  c.reset();
  const std::string path = platform::JoinPath(ArtifactDir(), file_name);
  return contentgen::SavePng(sheet.get(), path) ? path : std::string();
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  // The result of ReadFileBytes is not checked; whatever `bytes` holds afterwards is returned.
  platform::ReadFileBytes(path, bytes);
  return bytes;
}

}  // namespace content_test
