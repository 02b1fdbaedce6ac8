/*
 * Turns drawn ARGB32 artwork into opaque engine pictures and writes frames into a looping GIF.
 * GifWriter keeps its state in Impl: the constructor builds a palette of black plus one ramp per
 * base colour, and FitPalette may replace it before Open writes it as the global colour map.
 * AddFrame then maps each pixel to an index through a cache shared by both modes, and Close
 * finishes the file.
 */
#include "content/generator/Pixels.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>

namespace contentgen {

namespace {

inline uint32_t Pack(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

// Ordered dithering: a fixed 4 x 4 Bayer offset of up to about a palette step, the same on every
// frame, so still parts of an animation stay still.
uint32_t Dithered(uint32_t p, int x, int y) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Integer division truncates toward zero: entry 0 gives -4, entries 7, 8 and 9 give 0, and 15
  // gives +3.
  const int offset = (kBayer[y & 3][x & 3] - 8) / 2;  // -4 .. +3
  auto ch = [&](int shift) { return std::clamp(static_cast<int>((p >> shift) & 0xFF) + offset, 0, 255); };
  return Pack(ch(16), ch(8), ch(0));
}

}  // namespace

void FlattenForEngine(cairo_surface_t* surface, Blend blend) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      const int a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (blend == Blend::kAdditive) {
        row[x] = 0xFF000000u | Pack(r, g, b);  // premultiplied = composed over black
        continue;
      }
      // Cairo stores premultiplied colour; below half coverage the pixel becomes black, which
      // overlay effects do not copy.
      if (a < 128) {
        row[x] = 0xFF000000u;
        continue;
      }
      // Unpremultiplied with rounding, and since a is at least 128 there is no division by zero: a
      // = 200, r = 100 gives (25500 + 100) / 200 = 128; min keeps rounding from passing 255.
      int ur = std::min(255, (r * 255 + a / 2) / a), ug = std::min(255, (g * 255 + a / 2) / a),
          ub = std::min(255, (b * 255 + a / 2) / a);
      if (ur == 0 && ug == 0 && ub == 0) ur = ug = ub = 1;
      row[x] = 0xFF000000u | Pack(ur, ug, ub);
    }
  }
  cairo_surface_mark_dirty(surface);
}

struct GifWriter::Impl {
  int width, height;
  std::vector<Rgb> bases;
  int levels;
  ColorMapObject* colour_map = nullptr;
  GifFileType* gif = nullptr;
  bool fitted = false;
  std::unordered_map<uint32_t, uint8_t> cache;
  std::vector<GifByteType> line;
};

GifWriter::GifWriter(int width, int height, std::vector<Rgb> base_colours) : m(std::make_unique<Impl>()) {
  m->width = width;
  m->height = height;
  m->bases = std::move(base_colours);
  // With 3 base colours each ramp has 85 levels and the ramps fill indices 1 to 255; with 2 they
  // get 127 each and index 255 stays black; an empty list is divided as if it had one.
  m->levels = 255 / static_cast<int>(std::max<std::size_t>(1, m->bases.size()));
  m->colour_map = GifMakeMapObject(256, nullptr);
  GifColorType* c = m->colour_map->Colors;
  c[0] = {0, 0, 0};
  int index = 1;
  for (const Rgb& base : m->bases)
    for (int l = 1; l <= m->levels; ++l, ++index) {
      // Level l of base k sits at index 1 + k * levels + (l - 1) and holds l / levels of the base
      // colour.
      const double f = static_cast<double>(l) / m->levels;
      c[index] = {static_cast<GifByteType>(base.r * f * 255 + 0.5), static_cast<GifByteType>(base.g * f * 255 + 0.5),
                  static_cast<GifByteType>(base.b * f * 255 + 0.5)};
    }
  for (; index < 256; ++index) c[index] = {0, 0, 0};
  m->line.resize(width);
}

GifWriter::~GifWriter() {
  if (m->gif) EGifCloseFile(m->gif, nullptr);
  GifFreeMapObject(m->colour_map);
}

bool GifWriter::FitPalette(const std::vector<cairo_surface_t*>& samples) {
  // Every second pixel of every second row of each sample is enough to find the colours.
  std::vector<GifByteType> r, g, b;
  for (cairo_surface_t* s : samples) {
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    // Rows and columns are read up to the writer's size, so each sample must be at least that
    // large.
    for (int y = 0; y < m->height; y += 2) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < m->width; x += 2) {
        r.push_back((row[x] >> 16) & 0xFF);
        g.push_back((row[x] >> 8) & 0xFF);
        b.push_back(row[x] & 0xFF);
      }
    }
  }
  int size = 256;
  std::vector<GifByteType> indices(r.size());
  GifColorType colours[256] = {};
  if (r.empty() || GifQuantizeBuffer(static_cast<unsigned>(r.size()), 1, &size, r.data(), g.data(), b.data(),
                                     indices.data(), colours) == GIF_ERROR)
    return false;
  // Entries past the size the quantizer returns repeat its first colour, so all 256 are defined;
  // the cache is cleared because its indices point into the old ramps.
  for (int i = 0; i < 256; ++i) m->colour_map->Colors[i] = i < size ? colours[i] : colours[0];
  m->fitted = true;
  m->cache.clear();
  return true;
}

uint8_t GifWriter::NearestIndex(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = INT32_MAX;
  uint8_t best_index = 0;
  for (int i = 0; i < 256; ++i) {
    const GifColorType& c = m->colour_map->Colors[i];
    const int dr = r - c.Red, dg = g - c.Green, db = b - c.Blue;
    // Squared distance weighted 3, 4 and 2 for red, green and blue; on a tie the lower index wins,
    // because only a smaller d replaces the best.
    const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < best) {
      best = d;
      best_index = static_cast<uint8_t>(i);
    }
  }
  return best_index;
}

bool GifWriter::Open(const std::string& path) {
  int error = 0;
  m->gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!m->gif) {
    std::fprintf(stderr, "contentgen: cannot write %s (%s)\n", path.c_str(), GifErrorString(error));
    return false;
  }
  EGifSetGifVersion(m->gif, true);
  // Eight bits of colour resolution, background index 0 and the 256-entry palette as the global
  // colour map, so the palette must be final before this call.
  if (EGifPutScreenDesc(m->gif, m->width, m->height, 8, 0, m->colour_map) == GIF_ERROR) return false;
  // NETSCAPE2.0 application block: loop count 0 = forever.
  static const GifByteType kApp[] = "NETSCAPE2.0";
  // Sub-block id 1 followed by a 16-bit little-endian loop count.
  static const GifByteType kLoop[] = {1, 0, 0};
  return EGifPutExtensionLeader(m->gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(m->gif, 11, kApp) != GIF_ERROR &&
         EGifPutExtensionBlock(m->gif, 3, kLoop) != GIF_ERROR && EGifPutExtensionTrailer(m->gif) != GIF_ERROR;
}

uint8_t GifWriter::IndexOf(uint32_t rgb) {
  auto it = m->cache.find(rgb);
  if (it != m->cache.end()) return it->second;
  if (m->fitted) return m->cache.emplace(rgb, NearestIndex(rgb)).first->second;
  // Ramp mode projects the pixel on the line from black to each base colour, rounds that to a
  // level clamped to 1..levels, and keeps the nearest ramp colour; best starts at the distance to
  // black, so index 0 wins only when nothing is closer. Example: base (1, 0, 0) with 85 levels and
  // r = 0.5 gives t = 0.5, l = 43 and index 43.
  const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
  double best = r * r + g * g + b * b;
  uint8_t best_index = 0;
  for (std::size_t k = 0; k < m->bases.size(); ++k) {
    const Rgb& c = m->bases[k];
    const double cc = c.r * c.r + c.g * c.g + c.b * c.b;
    const double t = (r * c.r + g * c.g + b * c.b) / cc;  // projection on the ramp
    const int l = std::clamp(static_cast<int>(t * m->levels + 0.5), 1, m->levels);
    const double f = static_cast<double>(l) / m->levels;
    const double dr = r - c.r * f, dg = g - c.g * f, db = b - c.b * f;
    const double d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = static_cast<uint8_t>(1 + k * m->levels + (l - 1));
    }
  }
  // Keep black for black only: a dim pixel that is not black must not turn transparent.
  if (best_index == 0 && rgb != 0) best_index = 1;
  m->cache.emplace(rgb, best_index);
  return best_index;
}

bool GifWriter::AddFrame(cairo_surface_t* frame, int delay_cs) {
  GraphicsControlBlock gcb{};
  // No disposal and no transparent index: each frame replaces the whole screen, and black index 0
  // is drawn as opaque black.
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay_cs;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  if (EGifPutExtension(m->gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) return false;
  if (EGifPutImageDesc(m->gif, 0, 0, m->width, m->height, false, nullptr) == GIF_ERROR) return false;
  cairo_surface_flush(frame);
  const int stride = cairo_image_surface_get_stride(frame);
  const uint8_t* data = cairo_image_surface_get_data(frame);
  for (int y = 0; y < m->height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    // Ramp mode drops the alpha byte so the cache keys are plain RGB; fitted mode dithers first,
    // and Pack already leaves the top byte zero.
    for (int x = 0; x < m->width; ++x) m->line[x] = IndexOf(m->fitted ? Dithered(row[x], x, y) : row[x] & 0xFFFFFF);
    if (EGifPutLine(m->gif, m->line.data(), m->width) == GIF_ERROR) return false;
  }
  return true;
}

bool GifWriter::Close() {
  int error = 0;
  const bool ok = EGifCloseFile(m->gif, &error) != GIF_ERROR;
  // Nulled so the destructor does not close the file again.
  m->gif = nullptr;
  return ok;
}

}  // namespace contentgen
