// Preview pictures (64 x 48) of the effect lists: each effect composed on the portrait by the
// image core (Pictoria, loaded from the program folder `bin_dir`) exactly as the engine would.
#pragma once

#include <string>

namespace contentgen {

// The effect file `efc` (its frame at `at_ms` for animations) on the portrait.
bool WriteEffectPreview(const std::string& bin_dir, const std::string& efc, int at_ms, const std::string& out);

// One "<name>.png" per item of the whitening presets file: the preset applied to the portrait's
// face. Mask files named by the items are read from `mask_dir` (packed ".efc" files).
bool WriteWhiteningPreviews(const std::string& bin_dir, const std::string& xml_path, const std::string& mask_dir,
                            const std::string& out_dir);

}  // namespace contentgen
