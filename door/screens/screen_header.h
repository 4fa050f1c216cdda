// The header above every screen of the door, and the prompt that closes one.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/terminal/terminal.h"

namespace kw {

// The program's title (kProgramTitle) in yellow, a rule of 38 "─" in light
// magenta, an empty line.
void ShowHeader(Terminal& terminal);

// The closing prompt of a screen: `text` in the prompt colour with its
// [bracketed] keys in `keyColour`, answered by any key. The key, unfolded;
// 60 seconds without one end the run (TimeoutExit).
uint8_t AwaitClosingKey(Terminal& terminal, std::string_view text, uint8_t keyColour);

}  // namespace kw
