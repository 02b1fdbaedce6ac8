// Writes skin archives: used by the build to pack the skins and by tests to make small ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SkinPackEntry {
  std::string name;            // archive path; a name ending in "/" is a directory entry
  std::vector<uint8_t> bytes;
  bool deflate = true;         // false: stored
};

// Writes the entries in order into a new ZIP file; false (and no file) when it cannot.
bool WriteSkinArchive(const std::string& path, const std::vector<SkinPackEntry>& entries);
