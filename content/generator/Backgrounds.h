// The moving background "黑色炫动": ribbons of the accent colours drifting slowly across the
// bottom of a near-black picture, under a still foreground (the camera-off mark and its text,
// rendered from SVG). Written as a looping GIF that the engine plays as its default picture.
#pragma once

#include <string>

namespace contentgen {

bool WriteMovingBackground(const std::string& front_png, const std::string& out_gif);

}  // namespace contentgen
