/*
 * Turns vcamctl's command-line words into a VcamctlOptions, one flag at a time, with small parsers
 * for sizes, screen regions, transitions, record file names and picture-in-picture boxes. Each
 * parser returns false on malformed or out-of-range text, and ParseVcamctlOptions turns that into
 * a message naming the flag and its value. After every word is read, rules across flags are
 * checked: at most one main source, camera settings only with --camera, and playback settings only
 * with --play. VcamctlUsage returns the matching help text.
 */
#include <cctype>
#include "app/vcamctl/VcamctlOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The whole text must be one base-10 number. Trailing characters, overflow reported through errno,
// or a value outside min..max fail and leave out untouched. For example, "12x" fails on *end, and
// "-5" with min 0 fails on the range. Leading spaces are skipped by strtol.
bool ParseInt(const std::string& text, long min, long max, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// Infinities and NaN, which strtof accepts as words, are refused by isfinite. Values too large for
// a float are refused through errno.
bool ParseFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Always returns at least one part, and empty parts are kept. So "a,,b" gives three parts, "640x"
// gives "640" and "", and "" gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "640x480" gives 640 and 480. "642x480" fails the multiple-of-4 test, and "640x480x1" has three
// parts and fails.
bool ParseSize(const std::string& text, int& width, int& height) {
  const std::vector<std::string> parts = Split(text, 'x');
  // The channel holds at most 720 x 480; widths are kept to multiples of 4 like every frame.
  return parts.size() == 2 && ParseInt(parts[0], 4, 720, width) && ParseInt(parts[1], 2, 480, height) &&
         width % 4 == 0;
}

// Four integers, left, top, right and bottom, each within -65536..65536, and the rectangle must
// not be empty. "0,0,800,600" passes; "10,0,10,5" fails because its width is zero. rect is
// assigned before the emptiness check, so a false result can still change it.
bool ParseRegion(const std::string& text, platform::RECT& rect) {
  const std::vector<std::string> parts = Split(text, ',');
  int v[4];
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!ParseInt(parts[i], -65536, 65536, v[i])) return false;
  rect = platform::RECT{v[0], v[1], v[2], v[3]};
  return rect.right > rect.left && rect.bottom > rect.top;
}

// fade | slide:DIR[:out] | blinds:DIR | quadrants:PATTERN[:out] | mask:FILE[:out]
bool ParseTransition(const std::string& text, TransitionParam& t) {
  // Starts from a zeroed parameter with bNewIn 1. A trailing "out" sets bNewIn to 0 and is removed
  // before the kind is read, so "slide:3:out" then parses as "slide:3". A lone "out" stays the
  // kind and fails.
  t = TransitionParam{};
  t.bNewIn = 1;
  std::vector<std::string> parts = Split(text, ':');
  if (parts.size() > 1 && parts.back() == "out") {
    t.bNewIn = 0;
    parts.pop_back();
  }
  const std::string& kind = parts[0];
  if (kind == "fade" && parts.size() == 1) {
    t.eEffect = TRANSITION_FADE;
    return true;
  }
  // Every kind except fade needs exactly one argument. By this point "fade:out" has already become
  // plain "fade".
  if (parts.size() != 2) return false;
  if (kind == "slide" || kind == "blinds") {
    t.eEffect = kind == "slide" ? TRANSITION_SLIDE : TRANSITION_BLINDS;
    // The accepted directions are the integer range from DIRECTION_FROM_RIGHT to
    // DIRECTION_FROM_TOP_LEFT.
    return ParseInt(parts[1], DIRECTION_FROM_RIGHT, DIRECTION_FROM_TOP_LEFT, t.eDir);
  }
  if (kind == "quadrants") {
    t.eEffect = TRANSITION_QUADRANTS;
    return ParseInt(parts[1], QUADRANTS_FROM_CORNERS, QUADRANTS_CLOCKWISE, t.eRotation);
  }
  if (kind == "mask") {
    t.eEffect = TRANSITION_MASK;
    // The name must fit together with its terminator. A size at or above sizeof szMaskFile is
    // refused, so copying size + 1 bytes stays inside the array.
    if (parts[1].empty() || parts[1].size() >= sizeof t.szMaskFile) return false;
    std::memcpy(t.szMaskFile, parts[1].c_str(), parts[1].size() + 1);
    return true;
  }
  return false;
}

// KIND:LEFT,TOP,RIGHT,BOTTOM (fractions of the output), or KIND alone for the default box.
// The file's extension decides what is recorded: ".wmv" picture and sound, ".wma" sound only.
bool ParseRecordFile(const std::string& text, std::string& file, bool& video) {
  const std::size_t dot = text.find_last_of('.');
  const std::size_t slash = text.find_last_of('/');
  // The extension is the text after the last dot. That dot must come after the last slash and must
  // not be the final character.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == text.size()) return false;
  std::string ext = text.substr(dot + 1);
  // The extension is compared in lower case, so "A.WMV" is accepted and records video.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "wmv" && ext != "wma") return false;
  if (slash != std::string::npos && slash + 1 == dot) return false;  // no name before the extension
  // Without a slash, a dot at position 0, as in ".wmv", likewise leaves no name.
  if (slash == std::string::npos && dot == 0) return false;
  file = text;
  video = ext == "wmv";
  return true;
}

// kind is 1, 2 or 3 for camera, picture or player. With no colon, the box stays as the caller set
// it.
bool ParsePip(const std::string& text, int& kind, float rect[4]) {
  const std::size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  if (name == "camera") kind = 1;
  else if (name == "picture") kind = 2;
  else if (name == "player") kind = 3;
  else return false;
  if (colon == std::string::npos) return true;
  // The text after the colon must be four floats. Each is stored as it is parsed, so a failure can
  // leave the first entries changed.
  const std::vector<std::string> parts = Split(text.substr(colon + 1), ',');
  if (parts.size() != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!ParseFloat(parts[i], rect[i])) return false;
  return true;
}

}  // namespace

// Returns a string literal, which the caller must not free.
const char* VcamctlUsage() {
  return "usage: vcamctl [options]\n"
         "Runs the virtual camera engine: composes frames and writes them into the camera channel\n"
         "until interrupted (Ctrl+C) or for --seconds.\n"
         "  --size WxH                output size (default 640x480; at most 720x480, W a multiple of 4)\n"
         "  --slideshow DIR           show the pictures of DIR, in name order\n"
         "  --interval MS             time per picture (at least 3000)\n"
         "  --desktop L,T,R,B         show this screen region instead\n"
         "  --default FILE.efc        picture shown while the source has no frame (default: the\n"
         "                            background Effect/bg/蓝色经典.efc of the program folder)\n"
         "  --effect FILE.efc         add an effect picture (repeatable, drawn in this order)\n"
         "  --subtitle TEXT           scrolling subtitle\n"
         "  --subtitle-font NAME      (default 黑体)  --subtitle-size PX (24)\n"
         "  --subtitle-y FRACTION     top of the subtitle band (0.85)\n"
         "  --scroll PX               pixels per frame, negative to the left (4)\n"
         "  --transition T            at each picture change: fade, slide:DIR, blinds:DIR (0..7),\n"
         "                            quadrants:PATTERN (0..2), mask:FILE.efc; add :out to uncover\n"
         "  --list-cameras            list the cameras with their formats and end\n"
         "  --camera INDEX|NAME       show this camera (its list position or name); it is followed\n"
         "                            when unplugged (default picture meanwhile) and plugged in again\n"
         "  --format N                the camera's format N (as --list-cameras numbers them)\n"
         "  --stretch PERCENT         vertical stretch of the camera picture (0..99)\n"
         "  --whitening PRESET        skin whitening of the camera picture: a preset of\n"
         "                            Effect/skinwhitening/skinwhitening.xml by position (1..) or name\n"
         "  --pip SOURCE[:L,T,R,B]    picture-in-picture of camera, picture or player; box as\n"
         "                            fractions of the output (default 0.7,0.7,0.95,0.95)\n"
         "  --play FILE               play a video, a song or a QMZ karaoke song as the main source,\n"
         "                            its sound on the default output; exits at its end\n"
         "  --lyric FILE              lyric (.ksc or .lrc) wiped on the picture while it plays\n"
         "  --volume 0..100           playback volume (100)\n"
         "  --vocal original|accompaniment  the song's lead vocal or only its accompaniment\n"
         "  --loop                    play again from the start at the end instead of exiting\n"
         "  --seconds N               stop after N seconds\n"
         "  --record FILE.wmv|FILE.wma  record the composed picture and the default microphone\n"
         "                            (.wma: the sound alone) while running; the file is finished on\n"
         "                            exit, Ctrl+C and SIGTERM\n"
         "  --v4l2 DEVICE|auto        feed a v4l2loopback device (auto: the first one, if any) while\n"
         "                            running, so other programs see the camera\n"
         "  --quiet                   no frame count at the end\n"
         "  --verbose                 also show the engine's trace lines (its log file has them anyway)\n";
}

bool ParseVcamctlOptions(const std::vector<std::string>& args, VcamctlOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool missing = false;
    // value takes the next word as the flag's value and moves i past it. At the end of the list it
    // sets missing and returns false, which chooses the "missing value" message below.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return !(missing = true);
      out = args[++i];
      return true;
    };
    std::string v;
    bool ok = true;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--size") {
      ok = value(v) && ParseSize(v, o.width, o.height);
    } else if (a == "--slideshow") {
      ok = value(o.slideshow_folder) && !o.slideshow_folder.empty();
    } else if (a == "--interval") {
      // Between 3000 ms and one day.
      ok = value(v) && ParseInt(v, 3000, 24 * 3600 * 1000, o.interval_ms);
    } else if (a == "--desktop") {
      platform::RECT r{};
      ok = value(v) && ParseRegion(v, r);
      // The region is stored only when valid. A stored region also counts as a main source in the
      // check after the loop.
      if (ok) o.desktop = r;
    } else if (a == "--default") {
      ok = value(o.default_picture) && !o.default_picture.empty();
    } else if (a == "--effect") {
      ok = value(v) && !v.empty();
      // Repeatable: each --effect is appended, keeping the order given.
      if (ok) o.effects.push_back(v);
    } else if (a == "--subtitle") {
      // An empty subtitle is accepted.
      ok = value(o.subtitle);
    } else if (a == "--subtitle-font") {
      ok = value(o.subtitle_font) && !o.subtitle_font.empty();
    } else if (a == "--subtitle-size") {
      ok = value(v) && ParseInt(v, 4, 400, o.subtitle_size_px);
    } else if (a == "--subtitle-y") {
      ok = value(v) && ParseFloat(v, o.subtitle_y) && o.subtitle_y >= 0 && o.subtitle_y <= 1;
    } else if (a == "--scroll") {
      ok = value(v) && ParseInt(v, -1000, 1000, o.scroll_step);
    } else if (a == "--transition") {
      TransitionParam t{};
      ok = value(v) && ParseTransition(v, t);
      if (ok) o.transition = t;
    } else if (a == "--list-cameras") {
      o.list_cameras = true;
    } else if (a == "--camera") {
      ok = value(o.camera) && !o.camera.empty();
    } else if (a == "--format") {
      // Any accepted format is at least 0, which is how the check after the loop knows --format
      // was given.
      ok = value(v) && ParseInt(v, 0, 9999, o.camera_format);
    } else if (a == "--stretch") {
      ok = value(v) && ParseInt(v, 0, 99, o.stretch_percent);
    } else if (a == "--whitening") {
      ok = value(o.whitening) && !o.whitening.empty();
    } else if (a == "--pip") {
      ok = value(v) && ParsePip(v, o.pip_kind, o.pip_rect);
    } else if (a == "--play") {
      ok = value(o.play_file) && !o.play_file.empty();
    } else if (a == "--lyric") {
      ok = value(o.lyric_file) && !o.lyric_file.empty();
    } else if (a == "--volume") {
      ok = value(v) && ParseInt(v, 0, 100, o.volume);
    } else if (a == "--vocal") {
      ok = value(v) && (v == "original" || v == "accompaniment");
      // Stored as 1 for original and 0 for accompaniment.
      if (ok) o.lead_vocal = v == "original" ? 1 : 0;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--record") {
      ok = value(v) && ParseRecordFile(v, o.record_file, o.record_video);
    } else if (a == "--v4l2") {
      // The value must be the word auto or start with /dev/video; rfind at position 0 tests only
      // the prefix.
      ok = value(v) && (v == "auto" || v.rfind("/dev/video", 0) == 0);
      if (ok) o.v4l2_device = v;
    } else if (a == "--seconds") {
      float s = 0;
      ok = value(v) && ParseFloat(v, s) && s > 0;
      o.seconds = s;
    } else {
      error = "unknown argument: " + a;
      return false;
    }
    if (!ok) {
      // For a bad value, args[i] is already the value, because value advanced i. For example,
      // "--size 641x480" reports "bad value for --size: 641x480".
      error = missing ? "missing value for " + a : "bad value for " + a + ": " + args[i];
      return false;
    }
  }
  // Counted after the loop, so the order of flags does not matter. For example, "--camera 0
  // --desktop 0,0,640,480" gives 2 and fails.
  const int sources = (o.desktop ? 1 : 0) + (o.slideshow_folder.empty() ? 0 : 1) + (o.camera.empty() ? 0 : 1) +
                      (o.play_file.empty() ? 0 : 1);
  if (sources > 1) {
    error = "--slideshow, --desktop, --camera and --play each choose the main source; give one";
    return false;
  }
  // Camera settings count as given when the format is at least 0, the stretch is nonzero, or a
  // whitening preset is named.
  if (o.camera.empty() && (o.camera_format >= 0 || o.stretch_percent || !o.whitening.empty())) {
    error = "--format, --stretch and --whitening are for the camera; give --camera too";
    return false;
  }
  // Volume counts as a playback setting only when it differs from 100, so an explicit "--volume
  // 100" is accepted without --play.
  const bool play_only = !o.lyric_file.empty() || o.lead_vocal || o.loop || o.volume != 100;
  if (play_only && o.play_file.empty()) {
    error = "--lyric, --volume, --vocal and --loop go with --play";
    return false;
  }
  return true;
}
