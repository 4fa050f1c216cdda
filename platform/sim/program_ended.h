// How the sim machine ends "the program": a platform service that would end
// the process (local input gone at a wait without time-out) throws this, and
// only test harnesses catch it.
#pragma once

namespace kw::platform::sim {

struct ProgramEnded {
  int exitCode;
};

}  // namespace kw::platform::sim
