# Wave-out playback on the sound server's client library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(platform PRIVATE PkgConfig::PULSE)

# testing_sound (testing/) is defined later; target names are resolved when the build is generated.
suite_test(NAME platform_audio_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/waveout_test.cpp
  LIBS testing_sound platform
  LABELS unit sound)
