// How the machine ends "the program" from below it: a platform service that
// must end the process (the local input has ended at a key wait, or the
// process was asked to stop) throws this. Nothing but a program's `main` and
// the test harnesses catch it, so every end unwinds: destructors put the
// SysOp's terminal and the lines back, and files are closed. Nothing is
// saved while unwinding.
#pragma once

namespace kw::platform {

struct ProgramEnd {
  int exitCode;
  // A signal whose default action ends the process once everything has
  // unwound (the stop was asked by SIGTERM or SIGINT), so the parent sees
  // how the run ended; 0 for none.
  int signal = 0;
};

}  // namespace kw::platform
