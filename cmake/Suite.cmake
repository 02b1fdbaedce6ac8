# Build conventions shared by every module of the suite.
#
#   suite_static(NAME <target> SOURCES ... [LIBS ...])    code linked into modules (platform/, Common/)
#   suite_module(NAME <File> SOURCES ... [LIBS ...])      a loadable library: build/bin/<File>.so
#   suite_program(NAME <File> SOURCES ... [LIBS ...])     a program: build/bin/<File>
#   suite_test(NAME <target> SOURCES ... [LIBS ...] [LABELS ...])
#                                                         a GoogleTest executable run through ctest
#
# Every module keeps its own copy of the static code (hidden visibility, -Bsymbolic,
# -fno-gnu-unique), so singletons such as the log writer exist once per library.

set(SUITE_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${SUITE_BIN_DIR})

# suite_base: warnings, include root and sanitizers. suite_options adds hidden visibility for
# the suite's own modules; the platform library keeps default visibility for its API.
add_library(suite_base INTERFACE)
target_compile_options(suite_base INTERFACE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
target_compile_definitions(suite_base INTERFACE _GNU_SOURCE)
target_include_directories(suite_base INTERFACE ${CMAKE_SOURCE_DIR})

add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE -fvisibility=hidden -fvisibility-inlines-hidden)
target_link_libraries(suite_options INTERFACE suite_base)

if(SUITE_SANITIZE STREQUAL "address")
  target_compile_options(suite_base INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(suite_base INTERFACE -fsanitize=address,undefined)
elseif(SUITE_SANITIZE STREQUAL "thread")
  target_compile_options(suite_base INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(suite_base INTERFACE -fsanitize=thread)
elseif(SUITE_SANITIZE)
  message(FATAL_ERROR "SUITE_SANITIZE must be address, thread or empty")
endif()

function(_suite_parse prefix)
  cmake_parse_arguments(PARSE_ARGV 1 S "" "NAME" "SOURCES;LIBS;LABELS;INCLUDES")
  foreach(v NAME SOURCES LIBS LABELS INCLUDES)
    set(${prefix}_${v} "${S_${v}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(suite_static)
  _suite_parse(S ${ARGN})
  add_library(${S_NAME} STATIC ${S_SOURCES})
  target_link_libraries(${S_NAME} PUBLIC suite_options ${S_LIBS})
  if(S_INCLUDES)
    target_include_directories(${S_NAME} PUBLIC ${S_INCLUDES})
  endif()
endfunction()

function(_suite_binary_props target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SUITE_BIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${SUITE_BIN_DIR}
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--enable-new-dtags)
endfunction()

# A library loaded by file name: "X.dll"/"X.ax" of the suite is build/bin/X.so.
function(suite_module)
  _suite_parse(S ${ARGN})
  add_library(${S_NAME} SHARED ${S_SOURCES})
  set_target_properties(${S_NAME} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${S_NAME})
  target_link_libraries(${S_NAME} PRIVATE suite_options ${S_LIBS})
  if(S_INCLUDES)
    target_include_directories(${S_NAME} PRIVATE ${S_INCLUDES})
  endif()
  _suite_binary_props(${S_NAME})
  # Sanitizer runtimes leave their symbols for the program to provide, so only plain builds
  # insist that a module resolves everything itself.
  if(NOT SUITE_SANITIZE AND NOT SUITE_FUZZ)
    target_link_options(${S_NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(suite_program)
  _suite_parse(S ${ARGN})
  add_executable(${S_NAME} ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE suite_options ${S_LIBS})
  if(S_INCLUDES)
    target_include_directories(${S_NAME} PRIVATE ${S_INCLUDES})
  endif()
  _suite_binary_props(${S_NAME})
endfunction()

# Tests run from build/tests/ and find the program folder through SUITE_BIN_DIR.
function(suite_test)
  if(NOT SUITE_TESTS)
    return()
  endif()
  _suite_parse(S ${ARGN})
  add_executable(${S_NAME} ${S_SOURCES})
  target_link_libraries(${S_NAME} PRIVATE suite_options GTest::gtest GTest::gmock GTest::gtest_main ${S_LIBS})
  if(S_INCLUDES)
    target_include_directories(${S_NAME} PRIVATE ${S_INCLUDES})
  endif()
  target_compile_definitions(${S_NAME} PRIVATE
    SUITE_BIN_DIR="${SUITE_BIN_DIR}"
    SUITE_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${S_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${SUITE_BIN_DIR}")
  set(labels unit)
  if(S_LABELS)
    set(labels ${S_LABELS})
  endif()
  gtest_discover_tests(${S_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# A program or (with MODULE) a module that tests start or load: built next to the test
# executables in build/tests, only when tests are built, never into the program folder.
#   suite_test_helper(NAME <target> [MODULE] [FOR <test target>] SOURCES ... [LIBS ...])
function(suite_test_helper)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 H "MODULE" "NAME;FOR" "SOURCES;LIBS")
  if(H_MODULE)
    suite_module(NAME ${H_NAME} SOURCES ${H_SOURCES} LIBS ${H_LIBS})
  else()
    suite_program(NAME ${H_NAME} SOURCES ${H_SOURCES} LIBS ${H_LIBS})
  endif()
  set_target_properties(${H_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${SUITE_BIN_DIR}")
  if(H_FOR AND TARGET ${H_FOR})
    add_dependencies(${H_FOR} ${H_NAME})
  endif()
endfunction()

# Fuzz builds instrument all code for coverage; the fuzz targets themselves add the driver.
if(SUITE_FUZZ)
  target_compile_options(suite_base INTERFACE -fsanitize=fuzzer-no-link)
endif()
