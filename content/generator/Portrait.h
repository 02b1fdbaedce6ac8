// The portrait on which previews show the effects: a person facing a webcam, 640 x 480 (RGB24).
// Face centre (320, 235), eyes on row 215, top of the hair near row 95.
#pragma once

#include "content/generator/Canvas.h"

namespace contentgen {

Surface DrawPortrait();

}  // namespace contentgen
