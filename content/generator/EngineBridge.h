// The engine's own code, driven the way the engine drives it, for the content generator and the
// content tests: the image core (Pictoria, loaded from the program folder), effect files opened
// through the QMZ library, the whitening presets read and prepared as the engine prepares them,
// and conversions between cairo surfaces and the engine's frame records.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "Common/WhiteningPresets.h"
#include "content/generator/Canvas.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ImageParams.h"
#include "platform/base/module.h"

class CMyImageFile;

namespace contentgen {

class ImageCore {
 public:
  explicit ImageCore(const std::string& bin_dir);
  ~ImageCore();
  ImageCore(const ImageCore&) = delete;
  ImageCore& operator=(const ImageCore&) = delete;
  IImageCore* operator->() const { return m_core; }
  IImageCore* get() const { return m_core; }
  explicit operator bool() const { return m_core != nullptr; }

 private:
  platform::ModuleHandle m_module{};
  IImageCore* m_core = nullptr;
};

// An opened ".efc" file and its payload stream, closed at the end of the scope.
class EfcStream {
 public:
  explicit EfcStream(const std::string& path);
  ~EfcStream();
  EfcStream(const EfcStream&) = delete;
  EfcStream& operator=(const EfcStream&) = delete;
  platform::IStream* get() const { return m_stream; }
  // The attribute text is "1": the engine adds the picture instead of overlaying it.
  bool Additive() const;

 private:
  int m_handle;
  platform::IStream* m_stream = nullptr;
};

// The picture of an effect file decoded as the engine decodes effects (640 x 480, stretched);
// null when it cannot be opened or decoded.
std::unique_ptr<CMyImageFile> LoadEffect(IImageCore* core, const std::string& efc);

// Conversions between a cairo image surface (ARGB32 or RGB24) and a top-down 24-bit record.
std::unique_ptr<CMyBmpData> FromSurface(cairo_surface_t* surface);
Surface ToSurface(const CMyBmpData& bmp);

using ::WhiteningPreset;

// The items of a whitening presets file, read as the programs that offer them read it, with
// mask files resolved in `mask_dir`; false (and a message) when the file cannot be read, is not
// well-formed, has no presets or an item that cannot be used.
bool ReadWhiteningPresets(const std::string& xml_path, const std::string& mask_dir,
                          std::vector<WhiteningPreset>& presets);

// Applies a preset to `picture` in place, preparing the mask and gamma table as the engine does.
bool ApplyWhitening(IImageCore* core, const SkinWhiteningParam& param, CMyBmpData& picture);

}  // namespace contentgen
