// A private folder per test with songs made by WriteSong, plain or wrapped as QMZ files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filters/qmzsource/tests/asf_song.h"
#include "formats/qmzfile/QMZFile.h"
#include "platform/base/thread.h"

namespace qmztest {

class SongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qmzsource-test-" + std::to_string(platform::GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string MakeSong(const std::string& name, const SongSpec& spec = {}) {
    std::string path = PathOf(name), error;
    EXPECT_TRUE(WriteSong(path, spec, &error)) << error;
    return path;
  }
  // The song wrapped as a QMZ file with `attribute` ("中", "英" ...).
  std::string MakeQmzSong(const std::string& name, const char* attribute, const SongSpec& spec = {}) {
    std::string wma = MakeSong(name + ".wma", spec), qmz = PathOf(name);
    EXPECT_TRUE(QMZ_EncodeFile(wma.c_str(), qmz.c_str(), "Song", "Singer", attribute, "B01", "A01"));
    return qmz;
  }

  std::filesystem::path dir_;
};

}  // namespace qmztest
