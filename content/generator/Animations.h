// The animated effects (snow, hearts, bubbles, sparkles) as looping 640 x 480 GIF files.
#pragma once

#include <string>
#include <vector>

namespace contentgen {

std::vector<std::string> AnimationNames();
// Renders the animation `name` into a GIF file; false with a message on stderr on failure.
bool WriteAnimation(const std::string& name, const std::string& path);

}  // namespace contentgen
