// Previews go through the same code as the engine: the packed ".efc" file is opened with the QMZ
// library, decoded and composed by the image core (Pictoria), so a preview shows what the user
// will get.
#include "content/generator/Previews.h"

#include <cstdio>

#include "content/generator/EngineBridge.h"
#include "content/generator/Portrait.h"
#include "engine/interfaces/MyImageFile.h"
#include "platform/base/paths.h"

namespace contentgen {

namespace {

constexpr int kPreviewWidth = 64;
constexpr int kPreviewHeight = 48;

// The part (x, y, w, h) of the picture, scaled down to a preview with cairo's box filter.
bool SavePreview(const CMyBmpData& picture, double x, double y, double w, double h, const std::string& out) {
  Surface full = ToSurface(picture);
  Surface small = NewSurface(kPreviewWidth, kPreviewHeight, CAIRO_FORMAT_RGB24);
  Context cr = NewContext(small.get());
  cairo_scale(cr.get(), kPreviewWidth / w, kPreviewHeight / h);
  cairo_set_source_surface(cr.get(), full.get(), -x, -y);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_paint(cr.get());
  cr.reset();
  return SavePng(small.get(), out);
}

}  // namespace

bool WriteEffectPreview(const std::string& bin_dir, const std::string& efc, int at_ms, const std::string& out) {
  ImageCore core(bin_dir);
  if (!core) return false;
  std::unique_ptr<CMyImageFile> picture = LoadEffect(core.get(), efc);
  CMyBmpData* frame = picture ? picture->GetFrame(static_cast<uint32_t>(at_ms)) : nullptr;
  if (!frame) {
    std::fprintf(stderr, "contentgen: the image core cannot decode %s\n", efc.c_str());
    return false;
  }
  Surface portrait = DrawPortrait();
  std::unique_ptr<CMyBmpData> composed = FromSurface(portrait.get());
  if (EfcStream(efc).Additive())
    core->AddImage(composed.get(), frame);
  else
    core->OverlayNonBlack(composed.get(), frame);
  return SavePreview(*composed, 0, 0, kEffectWidth, kEffectHeight, out);
}

bool WriteWhiteningPreviews(const std::string& bin_dir, const std::string& xml_path, const std::string& mask_dir,
                            const std::string& out_dir) {
  ImageCore core(bin_dir);
  std::vector<WhiteningPreset> presets;
  if (!core || !ReadWhiteningPresets(xml_path, mask_dir, presets)) return false;
  Surface portrait = DrawPortrait();
  for (const WhiteningPreset& preset : presets) {
    if (preset.name.empty()) continue;
    std::unique_ptr<CMyBmpData> picture = FromSurface(portrait.get());
    if (!ApplyWhitening(core.get(), preset.param, *picture)) {
      std::fprintf(stderr, "contentgen: cannot apply the whitening preset %s\n", preset.name.c_str());
      return false;
    }
    // The face, not the room: whitening is about skin.
    if (!SavePreview(*picture, 160, 115, 320, 240, platform::JoinPath(out_dir, preset.name + ".png"))) return false;
  }
  return true;
}

}  // namespace contentgen
