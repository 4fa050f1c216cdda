// What the door sends between ESC "[" and "m" to set a PC text colour (1-15,
// as SetColour takes them): the one table for the door's screens and for
// anything else written in its colours, such as the callers' bulletin.
// Entry 0 is empty: colour 0 is never sent.
#pragma once

#include <array>
#include <string_view>

namespace kw {

inline constexpr std::array<std::string_view, 16> kAnsiColours = {
    "",     "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37",
};

}  // namespace kw
