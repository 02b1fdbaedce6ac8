// Mask pictures, 640 x 480. Transition masks ("circle", "heart", "star", "diamond") are a white
// shape on black without any grey: the engine combines pictures through the mask bit by bit, so a
// grey edge would mix the bits of two pictures into false colours. Their shapes are large enough
// that, at the largest zoom the transition uses (about 6.6 times), they cover the whole frame.
// The whitening mask ("whiten_soft") has soft grey levels: light where a face usually
// is, so that the whitening blend brightens skin more than the room.
#pragma once

#include <string>
#include <vector>

namespace contentgen {

std::vector<std::string> MaskNames();
bool WriteMask(const std::string& name, const std::string& path);

}  // namespace contentgen
