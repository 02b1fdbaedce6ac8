// The sound effects (laughter, applause, scream, cheering) as 44.1 kHz 16-bit mono WAV files.
#pragma once

#include <string>
#include <vector>

namespace contentgen {

std::vector<std::string> SoundNames();
// Synthesises the sound `name` into a WAV file; false with a message on stderr on failure.
bool WriteSound(const std::string& name, const std::string& path);

}  // namespace contentgen
