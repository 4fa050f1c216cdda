// What the program's entry does with a caught DoorExit, short of ending the
// process: the port closed, and a printing exit's number and text on the
// local screen. Nothing goes to the caller.
#pragma once

#include "door/core/door_exit.h"

namespace kw {

namespace platform {
class Console;
}
class SerialDriver;

// Closes the port, then for a printing exit writes on the local screen only
// a line end, "Error #<code>!" and a line end in the current colour, then
// the text (cut to 100) and a line end in colour 15. Silent exits write
// nothing.
void FinishErrorExit(platform::Console& console, SerialDriver& serial, DoorError error);

}  // namespace kw
