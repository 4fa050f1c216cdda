// The one-line editor UPSTAT asks its paths with, on the local console.
#pragma once

#include <string_view>

#include "common/counted_string.h"
#include "platform/console.h"

namespace kw::upstat {

// Writes `prompt` at the cursor, then `defaultText`, and lets the SysOp edit
// the text on that row until Enter: cursor by character (Left, Right), by word
// (Ctrl-Left, Ctrl-Right) and to either end (Home, End); typing always
// inserts, also past the end of the text (the gap is filled with spaces);
// Backspace (BS or DEL), Delete, and Ctrl-Y to clear. Typing never makes the text longer
// than `maxLength` (1-255), and the cursor goes at most one place past it.
// Trailing spaces behind the cursor are dropped before every key. Returns the
// text after writing a line end. The cursor is shown (scan lines 6-7) only
// while waiting for a key.
Text EditLine(platform::Console& console, std::string_view prompt, int maxLength,
              std::string_view defaultText);

}  // namespace kw::upstat
