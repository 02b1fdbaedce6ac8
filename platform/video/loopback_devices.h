// Which video devices are loopback outputs (v4l2loopback): the devices through which other
// programs of the machine can see the suite's camera.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The /dev/video* nodes whose driver is the loopback driver, in device number order. Empty
// when there are none or the nodes cannot be opened; never an error.
std::vector<std::string> ListLoopbackDevices();

}  // namespace platform
