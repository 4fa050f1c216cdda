// What every fuzz target shares: a property that does not hold is a finding,
// reported as a crash so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KW_FUZZ_REQUIRE(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
