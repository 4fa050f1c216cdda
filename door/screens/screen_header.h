// The header above every screen of the door.
#pragma once

#include "door/terminal/terminal.h"

namespace kw {

// "Kestrowan v1.11" in yellow, a rule of 38 "─" in light magenta, an empty line.
void ShowHeader(Terminal& terminal);

}  // namespace kw
