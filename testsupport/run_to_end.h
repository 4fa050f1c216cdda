// RunProgram for a test: a run that reaches its time limit is a failure of
// the current test, reported with what the program had printed.
#pragma once

#include <gtest/gtest.h>

#include "testsupport/program_run.h"

namespace kw::testsupport {

inline ProgramResult RunToEnd(const ProgramRun& run) {
  ProgramResult result = RunProgram(run);
  if (result.timedOut) {
    ADD_FAILURE() << run.program << " did not end within " << run.timeLimit.count()
                  << " ms: " << result.Describe();
  }
  return result;
}

}  // namespace kw::testsupport
