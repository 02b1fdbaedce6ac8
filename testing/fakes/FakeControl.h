// Shared by the test-only stand-ins for the engine libraries (Blendery, Pictoria, Lenscatch,
// Reelcast) that the core loads by file name.
//
//   SUITE_FAKE_LOG    a file; every fake appends one line per call it records, such as
//                     "Pictoria.Init" or "Player.Release", so a test sees the order of calls
//                     across libraries (and "<Library>.Unload" when a library is unloaded).
//   SUITE_FAKE_FAIL   a comma-separated list of those names; a listed call fails: a factory or
//                     a Create... call returns null, an Init returns 0.
// Both are read at each call, so a test may change them between cores.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace fake_control {

inline void Record(const std::string& call) {
  const char* log = std::getenv("SUITE_FAKE_LOG");
  if (!log || !*log) return;
  std::ofstream out(log, std::ios::app);
  out << call << '\n';
}

inline bool ShouldFail(const std::string& call) {
  const char* fail = std::getenv("SUITE_FAKE_FAIL");
  if (!fail) return false;
  const std::string list = std::string(",") + fail + ",";
  return list.find("," + call + ",") != std::string::npos;
}

// Records the call and tells whether it succeeds.
inline bool Call(const std::string& call) {
  Record(call);
  return !ShouldFail(call);
}

// Records "<library>.Unload" when the library is unloaded.
struct UnloadRecorder {
  explicit UnloadRecorder(const char* library) : name(library) {}
  ~UnloadRecorder() { Record(name + ".Unload"); }
  std::string name;
};

}  // namespace fake_control
