// The skin-whitening presets file (Effect/skinwhitening/skinwhitening.xml): a "list" of "item"
// elements whose attributes fill a SkinWhiteningParam. Read by the programs that offer the
// presets and by the content generator that previews them.
#pragma once

#include <string>
#include <vector>

#include "engine/interfaces/ImageParams.h"

struct WhiteningPreset {
  std::string name;
  SkinWhiteningParam param{};
  // Why the item cannot be used (its mask lies outside the mask folder, or its path is too
  // long); empty when it can. One bad item leaves the others usable.
  std::string error;
};

// The items of a presets file's text, in order. Numbers beyond what the record's fields hold
// are clamped to them and what is no number reads as 0; absent attributes stay 0; the mask is a
// plain file name in `mask_dir`. False with a message when the text is not well-formed; a text
// without a "list" root has no presets.
bool ParseWhiteningPresets(std::string xml, const std::string& mask_dir, std::vector<WhiteningPreset>& presets,
                           std::string& error);

// The same from a file.
bool ReadWhiteningPresetsFile(const std::string& path, const std::string& mask_dir,
                              std::vector<WhiteningPreset>& presets, std::string& error);
