/*
 * Keeps the process's one fontconfig configuration and answers font questions against it.
 * LoadFontConfiguration, or AcquireFontConfiguration on first need, builds a configuration from
 * the system setup plus a file, makes it current and keeps one reference in g_config. Every query
 * takes its own reference through AcquireFontConfiguration and gives it back when its FcConfigPtr
 * ends. IsFontInstalled and MatchedFontFamily both build a substituted pattern for the family, let
 * fontconfig pick the best font for it, and then compare or report that font's families. All
 * shared state sits behind g_lock.
 */
#include "engine/imagecore/text/FontSetup.h"

#include <mutex>
#include <vector>

#include "Common/LogWriter.h"
#include "engine/imagecore/text/CairoWrappers.h"
#include "platform/base/paths.h"

namespace pictoria::text {
namespace {

// Serialises every access to g_config and g_defaultTried. The queries hold it only while acquiring
// the configuration, not while matching.
std::mutex g_lock;
FcConfig* g_config = nullptr;  // guarded by g_lock; one reference held here
// Set by the first load attempt of either kind. The default file is therefore tried at most once,
// and it never replaces a file loaded explicitly, even when that load failed.
bool g_defaultTried = false;   // guarded by g_lock

// The pattern fontconfig matches for `family`, with the configuration's edits applied.
FcPatternPtr SubstitutedPattern(FcConfig* config, std::string_view family) {
  // Builds the pattern in the form FcFontMatch needs. The configuration's edits come first, so the
  // aliases of the loaded file apply here. The library defaults then fill everything still unset.
  // The result is null when the pattern cannot be created or the edits fail.
  FcPatternPtr pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return nullptr;
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

std::vector<std::string> Families(const FcPattern* pattern) {
  std::vector<std::string> names;
  FcChar8* value = nullptr;
  // Walks the family values by index until fontconfig reports no more. The strings belong to the
  // pattern, so they are copied out before the pattern goes.
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(value));
  }
  return names;
}

bool ContainsNoCase(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(n.c_str()),
                           reinterpret_cast<const FcChar8*>(name.c_str())) == 0) {
      return true;
    }
  }
  return false;
}

// Called with g_lock held. On any failure the new configuration is destroyed by its FcConfigPtr,
// and both g_config and the current configuration stay as they were.
bool LoadLocked(const std::string& path) {
  if (!platform::FileExists(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Pictoria: font configuration %s not found\n", path.c_str());
    return false;
  }
  FcConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Pictoria: the system font configuration cannot be loaded\n");
    return false;
  }
  if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Pictoria: font configuration %s is not valid\n", path.c_str());
    return false;
  }
  // SetCurrent takes its own reference; ours stays in g_config for the font maps.
  if (!FcConfigSetCurrent(config.get())) {
    LOG_WRITE(LOG_LEVEL_ERROR, "Pictoria: font configuration %s cannot be made current\n", path.c_str());
    return false;
  }
  // Drops the reference held for the configuration loaded before; it was already replaced as
  // current above.
  if (g_config != nullptr) FcConfigDestroy(g_config);
  g_config = config.release();
  return true;
}

}  // namespace

std::string DefaultFontConfigurationPath() { return platform::ProgramFolder() + "Resource/fonts.conf"; }

bool LoadFontConfiguration(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Marked before loading, so a later AcquireFontConfiguration never loads the default file over
  // this one.
  g_defaultTried = true;
  return LoadLocked(path);
}

FcConfig* AcquireFontConfiguration() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_config == nullptr && !g_defaultTried) {
    g_defaultTried = true;
    const std::string path = DefaultFontConfigurationPath();
    // The file is checked here as well, so a missing default file is logged once as a warning
    // instead of the error LoadLocked would write.
    if (platform::FileExists(path)) {
      LoadLocked(path);
    } else {
      LOG_WRITE(LOG_LEVEL_WARNING, "Pictoria: font configuration %s not found, system fonts only\n", path.c_str());
    }
  }
  // Falls back to the current configuration when no file was loaded. Either way the caller gets
  // its own reference.
  return FcConfigReference(g_config != nullptr ? g_config : FcConfigGetCurrent());
}

bool IsFontInstalled(std::string_view family) {
  if (family.empty()) return false;
  FcConfigPtr config(AcquireFontConfiguration());
  FcPatternPtr requested = SubstitutedPattern(config.get(), family);
  if (!requested) return false;

  // An alias puts the families it stands for before the name itself; the generic fallbacks
  // (sans-serif and its lists) come after it. The name counts as installed when the font
  // chosen for it carries the name or one of those preferred aliases.
  const std::string name(family);
  // own collects the name and every family the substitution placed before it. For example, [A, 黑体,
  // sans-serif, B] gives [A, 黑体]. A match of family A then counts as installed, while one of
  // family B does not.
  std::vector<std::string> own;
  for (std::string& candidate : Families(requested.get())) {
    const bool isName = FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(candidate.c_str()),
                                           reinterpret_cast<const FcChar8*>(name.c_str())) == 0;
    own.push_back(std::move(candidate));
    if (isName) break;
  }

  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(config.get(), requested.get(), &result));
  if (!match) return false;
  // Any family of the chosen font is enough, compared without regard to case.
  for (const std::string& matched : Families(match.get())) {
    if (ContainsNoCase(own, matched)) return true;
  }
  return false;
}

std::string MatchedFontFamily(std::string_view family) {
  FcConfigPtr config(AcquireFontConfiguration());
  FcPatternPtr pattern = SubstitutedPattern(config.get(), family);
  if (!pattern) return {};
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
  if (!match) return {};
  FcChar8* value = nullptr;
  // Only the chosen font's first family is reported.
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace pictoria::text
