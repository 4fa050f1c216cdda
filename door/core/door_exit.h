// The door's early end. ErrorExit throws DoorExit; only the program's entry
// (and test harnesses) catch it, and then close the port, print the error
// (FinishErrorExit, door/terminal) and end with exit code 1. Nothing is
// saved while unwinding, and nothing else is thrown to steer the run.
#pragma once

#include "door/core/door_error.h"

namespace kw {

struct DoorExit {
  DoorError error;
};

[[noreturn]] void ErrorExit(DoorError error);

}  // namespace kw
