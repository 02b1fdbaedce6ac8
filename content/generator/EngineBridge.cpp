/*
 * Wraps the engine's image core and QMZ effect files in scoped owners and uses them the way the
 * engine does. ImageCore and EfcStream acquire their resources in the constructor, leave a null
 * member when a step fails, and release them in reverse order in the destructor. LoadEffect and
 * ApplyWhitening work on the raw core pointer, while FromSurface and ToSurface move pixels between
 * cairo surfaces and the engine's frame record.
 */
#include "content/generator/EngineBridge.h"

#include <cstdio>
#include <cstring>

#include "engine/interfaces/MyImageFile.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/base/paths.h"

namespace contentgen {

// Each step runs only if the one before succeeded, so a missing library, a missing CreateInstance
// export or a null result all leave m_core null and the object false; Init is called only on a
// created core.
ImageCore::ImageCore(const std::string& bin_dir) {
  m_module = platform::LoadLibrary(platform::JoinPath(bin_dir, "Pictoria.so"));
  auto create =
      m_module ? reinterpret_cast<PFN_CreateImageCore>(platform::GetProcAddress(m_module, "CreateInstance")) : nullptr;
  m_core = create ? create() : nullptr;
  if (m_core)
    m_core->Init();
  else
    std::fprintf(stderr, "contentgen: cannot load the image core from %s\n", bin_dir.c_str());
}

// The core is released before its library is unloaded, since its code lives in that module.
ImageCore::~ImageCore() {
  if (m_core) m_core->Release();
  if (m_module) platform::FreeLibrary(m_module);
}

// The message is printed whenever m_stream stays null, whether the file did not load or the stream
// interface was not given.
EfcStream::EfcStream(const std::string& path) : m_handle(QMZ_LoadFromFile(path.c_str())) {
  if (m_handle) QMZ_QueryInterface(m_handle, platform::IID_IStream, reinterpret_cast<void**>(&m_stream));
  if (!m_stream) std::fprintf(stderr, "contentgen: cannot open the effect file %s\n", path.c_str());
}

EfcStream::~EfcStream() {
  if (m_stream) m_stream->Release();
  if (m_handle) QMZ_Close(m_handle);
}

bool EfcStream::Additive() const {
  // Zeroed so the text is terminated even if the call writes nothing; without a handle the result
  // is false.
  char attribute[kQmzAttributeBufferBytes] = {};
  return m_handle && QMZ_GetAudioChannel(m_handle, attribute) && std::strcmp(attribute, "1") == 0;
}

std::unique_ptr<CMyImageFile> LoadEffect(IImageCore* core, const std::string& efc) {
  EfcStream stream(efc);
  if (!core || !stream.get()) return nullptr;
  return std::unique_ptr<CMyImageFile>(core->LoadImageFromStream(stream.get(), kEffectWidth, kEffectHeight, FIT_STRETCH));
}

// The negative height matches the top-down layout, so surface row y goes to record row y; the
// first three of each pixel's four bytes are copied.
std::unique_ptr<CMyBmpData> FromSurface(cairo_surface_t* s) {
  auto bmp = std::make_unique<CMyBmpData>();
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  bmp->Alloc(w, -h);
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(bmp->Bits() + y * bmp->Stride() + x * 3, data + y * stride + x * 4, 3);
  return bmp;
}

Surface ToSurface(const CMyBmpData& bmp) {
  const int w = bmp.Width(), h = bmp.AbsHeight();
  Surface s = NewSurface(w, h, CAIRO_FORMAT_RGB24);
  uint8_t* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    // A bottom-up record is read from its last row: with h = 480, surface row 0 comes from record
    // row 479.
    const int row = bmp.IsTopDown() ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      std::memcpy(data + y * stride + x * 4, bmp.Bits() + row * bmp.Stride() + x * 3, 3);
      data[y * stride + x * 4 + 3] = 0xFF;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

bool ReadWhiteningPresets(const std::string& xml_path, const std::string& mask_dir,
                          std::vector<WhiteningPreset>& presets) {
  std::string error;
  bool ok = ReadWhiteningPresetsFile(xml_path, mask_dir, presets, error);
  // An empty list counts as a failure; below, only the first preset error is kept, because ok is
  // already false after it.
  if (ok && presets.empty()) {
    error = xml_path + " has no presets";
    ok = false;
  }
  for (const WhiteningPreset& preset : presets)
    if (ok && !preset.error.empty()) {
      error = preset.error;
      ok = false;
    }
  if (!ok) std::fprintf(stderr, "contentgen: %s\n", error.c_str());
  return ok;
}

bool ApplyWhitening(IImageCore* core, const SkinWhiteningParam& p, CMyBmpData& picture) {
  // The engine's preparation: a white mask, overwritten by the mask file, tinted in mode 2.
  CMyBmpData mask;
  mask.Alloc(picture.Width(), picture.Height());
  std::memset(mask.Bits(), 255, mask.ImageSize());
  if (p.szMaskFile[0]) {
    EfcStream stream(p.szMaskFile);
    if (!stream.get() || !core->DrawImageStream(&mask, stream.get(), FIT_STRETCH)) return false;
  }
  if (p.nMaskMode == SKIN_MASK_BLEND_TINTED) core->TintImage(&mask, &mask, p.byRed, p.byGreen, p.byBlue);
  uint8_t table[256];
  const bool gamma = p.fGamma > 1.0f;
  if (gamma) core->MakeGammaTable(table, p.fGamma);
  CMyBmpData out;
  out.Alloc(picture.Width(), picture.Height());
  core->SkinWhitening(&out, &picture, &p, gamma ? table : nullptr, &mask);
  // The core writes into a separate record, which is then copied over the picture; a mask that
  // cannot be drawn returns false above, before the picture is touched.
  std::memcpy(picture.Bits(), out.Bits(), picture.ImageSize());
  return true;
}

}  // namespace contentgen
