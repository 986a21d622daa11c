#pragma once
// What the fuzz targets share: a property that does not hold stops the run with the input saved.

#include <cstdio>
#include <cstdlib>

#define TAVIK_FUZZ_CHECK(condition)                                                             \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)
