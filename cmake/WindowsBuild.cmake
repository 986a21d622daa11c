# The Windows build's libraries: Debian's nlohmann-json and fmt headers (fmt header-only), GoogleTest built
# from Debian's sources. Only the two header folders are put on the include path: /usr/include itself holds
# glibc's headers, which would shadow mingw's.
find_package(Threads REQUIRED)

set(_tavik_header_libraries ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${_tavik_header_libraries})
foreach(_folder nlohmann fmt)
  if(NOT EXISTS /usr/include/${_folder})
    message(FATAL_ERROR "/usr/include/${_folder} is missing (Debian packages nlohmann-json3-dev, libfmt-dev)")
  endif()
  file(CREATE_LINK /usr/include/${_folder} ${_tavik_header_libraries}/${_folder} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_tavik_header_libraries})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_tavik_header_libraries}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

# Unicode Windows API throughout; no min/max macros over std::min and std::max.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

if(TAVIK_TESTS)
  enable_testing()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

add_subdirectory(common)
add_subdirectory(platform)
add_subdirectory(native_host)

# Seal and open next to raw CNG AES-256-GCM (printed, not part of the tests):
#   scripts/harness/with-wine build/windows-bench/bench/tavik_bench_envelope.exe (see the README)
if(TAVIK_BENCHMARKS)
  add_executable(tavik_bench_envelope bench/envelope_bench.cpp)
  set_target_properties(tavik_bench_envelope PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(tavik_bench_envelope PRIVATE tavik_common tavik_warnings)
endif()
