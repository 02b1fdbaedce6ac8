// Relabel: gives the virtual camera the display name the user chose, in the three places where
// capture programs and the engine read it, under both registry roots that hold them.
//
// Keys are opened, never created: when one is missing (the camera is not installed) the rest of
// that root is skipped and the run fails. When the machine store cannot be written at all
// (the user lacks the rights), nothing is written, so no half-renamed camera is left behind.
#pragma once

#include <string>

// Exit codes of the program.
inline constexpr int kRelabelDone = 0;
inline constexpr int kRelabelFailed = -1;

// The virtual camera's class id and its instance name in the video input category.
inline constexpr char kVirtualCameraClsid[] = "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}";
inline constexpr char kVirtualCameraInstance[] = "OrvaneCam";
// The filter category and the video input device category.
inline constexpr char kFilterCategory[] = "{083863F1-70DE-11D0-BD40-00A0C911CE86}";
inline constexpr char kVideoInputCategory[] = "{860BB310-5D01-11d0-BD3B-00A0C911CE86}";

// Writes `name` into the six values; kRelabelDone when every write succeeded.
int RenameVirtualCamera(const std::string& name);

// How a Linux user gets the name onto a loopback camera device, whose label is fixed when its
// module is loaded.
std::string LoopbackLabelHint(const std::string& name);
