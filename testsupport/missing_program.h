// What a test does when the built program it starts is not there: under CI
// (CI=true) that is a broken build and fails the test; elsewhere (a build
// with only some targets) the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kw::testsupport {

inline bool MissingProgramFails() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace kw::testsupport

// Returns from the calling test (or SetUp) with a skip, or under CI a failure.
#define KW_SKIP_OR_FAIL_MISSING(what)                                                   \
  do {                                                                                  \
    if (::kw::testsupport::MissingProgramFails()) GTEST_FAIL() << what << " (CI=true)"; \
    GTEST_SKIP() << what;                                                               \
  } while (false)
