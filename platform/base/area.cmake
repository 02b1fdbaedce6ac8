# Signatures of downloads are checked with OpenSSL 3's libcrypto.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(platform PRIVATE OpenSSL::Crypto)

suite_test(NAME platform_base_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/time_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/process_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/process_handle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/crash_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/system_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/unique_fd_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/signature_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/contained_folder_test.cpp
  LIBS platform testing_signing)
suite_test_helper(NAME platform_base_child FOR platform_base_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/child.cpp LIBS platform)
suite_test_helper(NAME platform_base_pin_module MODULE FOR platform_base_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/pin_module.cpp)
# Crashes on purpose; the reporter it starts in the tests is the shared stand-in helper program.
suite_test_helper(NAME platform_base_crasher FOR platform_base_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/helpers/crasher.cpp LIBS platform)
if(TARGET platform_base_tests)
  add_dependencies(platform_base_tests suite_fakes)
endif()
