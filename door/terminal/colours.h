// The door's colours, by what they mean on its screens (PC text colours,
// 1-15, as SetColour takes them).
#pragma once

#include <cstdint>

namespace kw {

inline constexpr uint8_t kPromptColour = 3;      // cyan: prompt and question text
inline constexpr uint8_t kNormalColour = 7;      // light grey: plain text, left when the door ends
inline constexpr uint8_t kFrameColour = 8;       // dark grey: the score table's box lines
inline constexpr uint8_t kGoodColour = 10;       // light green: good news and ordinary lines
inline constexpr uint8_t kHighlightColour = 11;  // light cyan: highlighted lines and hot keys
inline constexpr uint8_t kBadColour = 12;        // light red: bad news and unmet rules
inline constexpr uint8_t kRuleColour = 13;       // light magenta: the rule under the screen header
inline constexpr uint8_t kValueColour = 14;      // yellow: values, typed answers, the door's name
inline constexpr uint8_t kHeadingColour = 15;    // white: headings and closing totals

}  // namespace kw
