#include "content/generator/EngineBridge.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/interfaces/MyImageFile.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/base/paths.h"

namespace contentgen {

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

ImageCore::~ImageCore() {
  if (m_core) m_core->Release();
  if (m_module) platform::FreeLibrary(m_module);
}

EfcStream::EfcStream(const std::string& path) : m_handle(QMZ_LoadFromFile(path.c_str())) {
  if (m_handle) QMZ_QueryInterface(m_handle, platform::IID_IStream, reinterpret_cast<void**>(&m_stream));
  if (!m_stream) std::fprintf(stderr, "contentgen: cannot open the effect file %s\n", path.c_str());
}

EfcStream::~EfcStream() {
  if (m_stream) m_stream->Release();
  if (m_handle) QMZ_Close(m_handle);
}

bool EfcStream::Additive() const {
  char attribute[kQmzAttributeBufferBytes] = {};
  return m_handle && QMZ_GetAudioChannel(m_handle, attribute) && std::strcmp(attribute, "1") == 0;
}

std::unique_ptr<CMyImageFile> LoadEffect(IImageCore* core, const std::string& efc) {
  EfcStream stream(efc);
  if (!core || !stream.get()) return nullptr;
  return std::unique_ptr<CMyImageFile>(core->LoadImageFromStream(stream.get(), kEffectWidth, kEffectHeight, FIT_STRETCH));
}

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
    const int row = bmp.IsTopDown() ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      std::memcpy(data + y * stride + x * 4, bmp.Bits() + row * bmp.Stride() + x * 3, 3);
      data[y * stride + x * 4 + 3] = 0xFF;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

namespace {

double NumberOf(const char* text) { return std::strtod(text, nullptr); }

// The attributes as the desktop program dispatches them; absent attributes stay zero.
WhiteningPreset ReadPreset(const rapidxml::xml_node<>* item, const std::string& mask_dir) {
  WhiteningPreset preset;
  SkinWhiteningParam& p = preset.param;
  std::memset(&p, 0, sizeof p);
  for (auto* a = item->first_attribute(); a; a = a->next_attribute()) {
    const std::string key = a->name();
    const char* v = a->value();
    if (key == "name") preset.name = v;
    else if (key == "gamma") p.fGamma = static_cast<float>(NumberOf(v));
    else if (key == "blur") p.nSmoothing = static_cast<int32_t>(NumberOf(v));
    else if (key == "r") p.byRed = static_cast<uint8_t>(NumberOf(v));
    else if (key == "g") p.byGreen = static_cast<uint8_t>(NumberOf(v));
    else if (key == "b") p.byBlue = static_cast<uint8_t>(NumberOf(v));
    else if (key == "mask") p.nMaskMode = static_cast<int32_t>(NumberOf(v));
    else if (key == "orgr") p.fFrameWeight = static_cast<float>(NumberOf(v));
    else if (key == "maskr") p.fMaskWeight = static_cast<float>(NumberOf(v));
    else if (key == "brightness") p.fOffset = static_cast<float>(NumberOf(v));
    else if (key == "contrast") p.fContrast = static_cast<float>(NumberOf(v));
    else if (key == "maskfile")
      std::snprintf(p.szMaskFile, sizeof p.szMaskFile, "%s", platform::JoinPath(mask_dir, v).c_str());
  }
  return preset;
}

}  // namespace

bool ReadWhiteningPresets(const std::string& xml_path, const std::string& mask_dir,
                          std::vector<WhiteningPreset>& presets) {
  std::string text;
  if (!platform::ReadFileBytes(xml_path, text)) {
    std::fprintf(stderr, "contentgen: cannot read %s\n", xml_path.c_str());
    return false;
  }
  rapidxml::xml_document<> doc;
  try {
    doc.parse<0>(text.data());
  } catch (const rapidxml::parse_error& e) {
    std::fprintf(stderr, "contentgen: %s is not well-formed: %s\n", xml_path.c_str(), e.what());
    return false;
  }
  const rapidxml::xml_node<>* list = doc.first_node("list");
  if (!list) {
    std::fprintf(stderr, "contentgen: %s has no list root\n", xml_path.c_str());
    return false;
  }
  presets.clear();
  for (auto* item = list->first_node("item"); item; item = item->next_sibling("item"))
    presets.push_back(ReadPreset(item, mask_dir));
  return true;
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
  std::memcpy(picture.Bits(), out.Bits(), picture.ImageSize());
  return true;
}

}  // namespace contentgen
