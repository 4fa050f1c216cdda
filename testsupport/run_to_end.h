// Running a program to its end in a test. RunToEnd starts the built program:
// a run that reaches its time limit is a failure of the current test,
// reported with what the program had printed. RunEntryToEnd runs a
// program's entry in this process on the sim machine and ends it as `main`
// does: a ProgramEnd the machine raised (the keys ran out) gives its exit
// code.
#pragma once

#include <gtest/gtest.h>

#include "platform/program_end.h"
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

// `entry` returns the program's exit code.
template <typename Entry>
int RunEntryToEnd(Entry&& entry) {
  try {
    return entry();
  } catch (const platform::ProgramEnd& end) {
    return end.exitCode;
  }
}

}  // namespace kw::testsupport
