// Early ends of the door. ErrorExit throws DoorExit; only the program's entry
// (and test harnesses) catch it, and then close the port, print the error and
// end with exit code 1. Nothing is saved while unwinding.
#pragma once

#include <cstdint>
#include <string_view>

namespace kw {

struct DoorExit {
  int code;
};

[[noreturn]] void ErrorExit(int code);

// The text of an error code; empty for the silent codes 10, 11 and 12.
std::string_view ErrorExitText(int code);
bool ErrorExitPrints(int code);

}  // namespace kw
