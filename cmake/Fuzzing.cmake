# libFuzzer targets for the readers of outside input (TAVIK_FUZZ=ON). They need clang (Debian's clang-14 with
# libclang-rt-14-dev) and build in a folder of their own: `scripts/fuzz` and `scripts/test` configure it with
#   cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTAVIK_FUZZ=ON
# Such a build holds the shared core and the fuzz targets only; every file in it is compiled with
# AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage instrumentation. The GCC builds are
# untouched.
if(NOT TAVIK_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVIK_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14")
endif()
if(TAVIK_SANITIZE)
  message(FATAL_ERROR "TAVIK_FUZZ brings its own sanitizers: leave TAVIK_SANITIZE off")
endif()

set(_tavik_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
# Optimised as for continuous fuzzing elsewhere (-O1, line tables only): reports still name every function, file
# and line, and the build takes a fifth less time than with -O2 and full debug information.
add_compile_options(-fsanitize=fuzzer-no-link ${_tavik_fuzz_sanitizers} -fno-omit-frame-pointer -O1 -gline-tables-only)
add_link_options(${_tavik_fuzz_sanitizers})

# tavik_fuzz_target(NAME SOURCE LIBRARIES...): the executable tavik_fuzz_NAME with libFuzzer's main.
function(tavik_fuzz_target name source)
  add_executable(tavik_fuzz_${name} ${source})
  target_link_libraries(tavik_fuzz_${name} PRIVATE ${ARGN} tavik_warnings)
  target_link_options(tavik_fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
