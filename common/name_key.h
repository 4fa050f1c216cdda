// The 16-bit name key of USERS.IDX and KW.IDX: bit 15 zero, bits 14-10 the
// letter code of the name's first character, 9-5 that of the first character
// of its second word, 4-0 that of the character after it. Letter codes: space
// (or past the end) 0, A-Z 1-26 (accented letters as their base letter),
// anything else 31.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kw {

using NameKey = uint16_t;

// Folds lower-case ASCII to upper case and accented letters to their
// upper-case or base letter; space stays, nothing else becomes space.
extern const std::array<uint8_t, 256> NameFoldTable;

// The 5-bit letter code of one character (before or after folding).
uint8_t LetterCode(uint8_t c);

// The key of a name; only its first 30 characters count.
NameKey ComputeNameKey(std::string_view name);

}  // namespace kw
