// The version-check library: told the newest version and where its update manifest lies, it
// fetches the manifest and starts the updater when the installed version is older.
//
// The update text (the update element of config.xml) is a list of key=value pairs separated by
// ';', blanks around keys and values ignored, unknown keys skipped:
//   version=1.2.0.0;manifest=https://updates.example/lumaview/manifest.xml
//   version   the newest version, four numbers separated by dots
//   manifest  the update manifest's address (http or https)
// Versions compare as a*1000000 + b*10000 + c*100 + d (a text with fewer than four numbers is
// 0). The installed version is the registry value "version" of HKCU\Software\OrvaneVCamera,
// "1.0.0.1" when it is missing.
//
// When the newest version is above the installed one, the manifest and its detached signature
// (the manifest's address followed by ".sig") are downloaded (through Fetchery) into a new
// private temporary folder as "manifest.xml" and "manifest.xml.sig"; once both arrived the updater
// <program folder>/Patchling is started with its five arguments: installed version, newest
// version, manifest path, program folder (with a trailing '/'), program path. The updater is
// not waited for (it checks the signature). When either download fails nothing is started and the
// folder is removed. Otherwise nothing happens.
//
// Text is UTF-8. The call never blocks: the download and the start happen on Fetchery's thread.
#pragma once

#if defined(VERSCOUT_BUILD)
#define VERSCOUT_API extern "C" __attribute__((visibility("default")))
#else
#define VERSCOUT_API extern "C"
#endif

// 1 when a newer version was found and its manifest download started; 0 otherwise (up to
// date, or an update text without a version or manifest address).
VERSCOUT_API int CheckNewestVersion(const char* updateText, const char* programPath, const char* programDir);
