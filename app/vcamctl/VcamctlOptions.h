// The command line of vcamctl, parsed into what the engine is told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/interfaces/ImageParams.h"
#include "platform/base/types.h"

struct VcamctlOptions {
  int width = 640;
  int height = 480;
  std::string slideshow_folder;        // pictures of this folder, in name order
  int interval_ms = 0;                 // 0: the engine's default
  std::optional<platform::RECT> desktop;  // screen region as the main source
  std::string default_picture;         // ".efc" shown when the main source has no frame
  std::vector<std::string> effects;    // ".efc" files, in this order
  std::string subtitle;
  std::string subtitle_font = "黑体";
  int subtitle_size_px = 24;
  float subtitle_y = 0.85f;            // top of the band as a fraction of the height
  int scroll_step = 4;                 // pixels per frame; negative scrolls left
  std::optional<TransitionParam> transition;
  bool list_cameras = false;           // list the cameras and their formats, then end
  std::string camera;                  // list index or name of the camera as the main source
  int camera_format = -1;              // capability index; -1 the camera's first format
  int stretch_percent = 0;             // vertical stretch of camera frames (0..99)
  std::string whitening;               // whitening preset: position (1..) or name
  int pip_kind = 0;                    // 0 none, 1 camera, 2 picture, 3 player
  float pip_rect[4] = {0.7f, 0.7f, 0.95f, 0.95f};
  std::string play_file;               // video, song or QMZ karaoke song as the main source
  std::string lyric_file;              // ".ksc" or ".lrc" wiped on the picture
  int volume = 100;                    // 0 .. 100
  std::optional<int> lead_vocal;       // 1 original (lead vocal), 0 accompaniment
  bool loop = false;                   // play again at the end instead of exiting
  double seconds = 0;                  // 0: until interrupted (or the end of --play)
  std::string record_file;             // ".wmv": picture and sound, ".wma": sound only
  bool record_video = false;           // true for ".wmv"
  std::string v4l2_device;             // a loopback device to feed, "auto": the first one; empty: none
  bool quiet = false;
  bool verbose = false;                // the engine's trace lines on stderr too
  bool help = false;
};

// Parses argv[1..]; on failure returns false with a message naming the bad argument.
bool ParseVcamctlOptions(const std::vector<std::string>& args, VcamctlOptions& options, std::string& error);

const char* VcamctlUsage();
