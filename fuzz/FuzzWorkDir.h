// The scratch folder of one fuzzing process: <shared memory or /tmp>/<topic>-fuzz-<pid>, made on
// first use and removed when the process exits. Fuzz targets write each input there as a file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/thread.h"

inline const std::string& FuzzWorkDir(const char* topic) {
  // Never destroyed, so the clean-up at exit can still name it.
  static const std::string* dir = [topic] {
    const std::string base = platform::DirectoryExists("/dev/shm") ? "/dev/shm" : "/tmp";
    auto* d = new std::string(base + "/" + topic + "-fuzz-" + std::to_string(platform::GetCurrentProcessId()));
    platform::CreateDirectories(*d);
    std::atexit([] { std::filesystem::remove_all(*dir); });
    return d;
  }();
  return *dir;
}
