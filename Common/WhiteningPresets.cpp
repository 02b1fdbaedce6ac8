/*
 * Parses the skin-whitening presets with rapidxml: each item under the list root becomes one
 * WhiteningPreset. Its numeric attributes are read with strtod, clamped into their field's range
 * and cast. The mask name must be a bare file name; it is joined to the mask folder and copied
 * into the record's fixed buffer. A bad item carries its own error, while text that does not parse
 * fails the whole call.
 */
#include "Common/WhiteningPresets.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/base/paths.h"

namespace {

WhiteningPreset ReadItem(const rapidxml::xml_node<>* item, const std::string& mask_dir) {
  WhiteningPreset preset;
  if (const auto* name = item->first_attribute("name")) preset.name = name->value();
  // A conversion out of a field's range is undefined: clamp first.
  auto number = [&](const char* key, double low, double high) {
    const auto* a = item->first_attribute(key);
    const double v = a ? std::strtod(a->value(), nullptr) : 0.0;
    // NaN cannot be clamped, so it reads as 0; the casts truncate, so r=300 gives 255 and r=2.9
    // gives 2.
    return std::isnan(v) ? 0.0 : std::clamp(v, low, high);
  };
  auto byte = [&](const char* key) { return static_cast<uint8_t>(number(key, 0.0, 255.0)); };
  auto integer = [&](const char* key) {
    return static_cast<int32_t>(number(key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  auto real = [&](const char* key) {
    return static_cast<float>(number(key, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
  };
  SkinWhiteningParam& p = preset.param;
  p.fGamma = real("gamma");
  p.nSmoothing = integer("blur");
  p.byRed = byte("r");
  p.byGreen = byte("g");
  p.byBlue = byte("b");
  p.nMaskMode = integer("mask");
  p.fFrameWeight = real("orgr");
  p.fMaskWeight = real("maskr");
  p.fOffset = real("brightness");
  p.fContrast = real("contrast");
  if (const auto* mask = item->first_attribute("maskfile"); mask && *mask->value()) {
    const std::string file = mask->value();
    // The mask is a file of the program's own mask folder, never a path of the preset's choosing.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos || file == "..") {
      preset.error = "the whitening preset " + preset.name + " names a mask outside " + mask_dir;
      return preset;
    }
    const std::string path = platform::JoinPath(mask_dir, file);
    // Uses >= because the copy below includes the terminating zero byte.
    if (path.size() >= sizeof p.szMaskFile) {
      preset.error = "the whitening mask path is too long";
      return preset;
    }
    std::memcpy(p.szMaskFile, path.c_str(), path.size() + 1);
  }
  return preset;
}

}  // namespace

bool ParseWhiteningPresets(std::string xml, const std::string& mask_dir, std::vector<WhiteningPreset>& presets,
                           std::string& error) {
  // Cleared first, so a failed parse leaves no presets.
  presets.clear();
  rapidxml::xml_document<> doc;
  try {
    // rapidxml parses in place and writes into the buffer, hence the text taken by value; ReadItem
    // copies every value out, so nothing points into the buffer after return.
    doc.parse<rapidxml::parse_default>(xml.data());
  } catch (const rapidxml::parse_error& e) {
    error = std::string("the whitening presets cannot be read: ") + e.what();
    return false;
  }
  const rapidxml::xml_node<>* list = doc.first_node("list");
  for (auto* item = list ? list->first_node("item") : nullptr; item; item = item->next_sibling("item"))
    presets.push_back(ReadItem(item, mask_dir));
  return true;
}

bool ReadWhiteningPresetsFile(const std::string& path, const std::string& mask_dir,
                              std::vector<WhiteningPreset>& presets, std::string& error) {
  std::string text;
  if (!platform::ReadFileBytes(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  return ParseWhiteningPresets(std::move(text), mask_dir, presets, error);
}
