// Early ends of the door. ErrorExit throws DoorExit; only the program's entry
// (and test harnesses) catch it, and then close the port, print the error and
// end with exit code 1. Nothing is saved while unwinding.
#pragma once

#include <cstdint>
#include <string_view>

namespace kw {

namespace platform {
class Console;
}
class SerialDriver;

struct DoorExit {
  int code;
};

// Codes 1 to 15; see ErrorExitText.
[[noreturn]] void ErrorExit(int code);

// The text of an error code; empty for the silent codes 10, 11 and 12 and for
// codes outside 1-15.
std::string_view ErrorExitText(int code);
// Codes 1-9 and 13-15 print; the others end without a word.
bool ErrorExitPrints(int code);

// What the entry does with a caught DoorExit, short of ending the process:
// closes the port, then for a printing code writes on the local screen only a
// line end, "Error #<code>!" and a line end in the current colour, then the
// text (cut to 100) and a line end in colour 15. Silent codes write nothing.
void FinishErrorExit(platform::Console& console, SerialDriver& serial, int code);

}  // namespace kw
