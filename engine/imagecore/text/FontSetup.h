// The font configuration of the process: the system's fontconfig setup plus the suite's own file
// (Resource/fonts.conf in the program folder), which maps the Windows family names the engine
// and its settings ask for ("黑体", "微软雅黑", "宋体", ...) to an installed CJK font.
//
// The configuration is loaded once and then made the process's current one, so every fontconfig
// user in the process (also other text drawing) sees the same names. Text processors set it
// explicitly on their own font maps.
//
// Thread-safe: the functions serialise on one lock; the configuration itself is read-only once
// loaded.
#pragma once

#include <string>
#include <string_view>

#include <fontconfig/fontconfig.h>

namespace pictoria::text {

// Where the shipped configuration lives: <program folder>/Resource/fonts.conf.
std::string DefaultFontConfigurationPath();

// Loads `path` on top of the system configuration and makes the result current for the process,
// replacing one loaded earlier. False (logged, the previous configuration stays) when the file
// is missing or not a valid configuration.
bool LoadFontConfiguration(const std::string& path);

// The configuration in use, with one reference the caller must give back with FcConfigDestroy.
// Loads the default file on first use when nothing was loaded yet; without it (logged once at
// Warning) the system configuration alone is used.
FcConfig* AcquireFontConfiguration();

// True when `family` names fonts that are installed, directly or through an alias of the
// configuration (so "黑体" counts as installed once the shipped file maps it to a CJK font).
// Empty and unknown names are not installed.
bool IsFontInstalled(std::string_view family);

// The family name of the font that fontconfig chooses for `family` (diagnostics and tests);
// empty when nothing matches at all.
std::string MatchedFontFamily(std::string_view family);

}  // namespace pictoria::text
