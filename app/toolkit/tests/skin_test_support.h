// Small skins made by tests: PNG pictures from pixel lists and archives written to a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/toolkit/SkinPack.h"

namespace skin_test {

// A PNG of w x h pixels given as RGBA bytes.
std::vector<uint8_t> Png(int w, int h, const std::vector<uint8_t>& rgba);
// A PNG of one colour.
std::vector<uint8_t> SolidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
std::vector<uint8_t> Bytes(const std::string& text);
// Saves RGBA pixels as a PNG file.
bool SavePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);

// Writes an archive into the test's temporary folder and returns its path.
std::string WriteArchive(const std::string& file_name, const std::vector<SkinPackEntry>& entries);

}  // namespace skin_test
