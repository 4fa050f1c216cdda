// The small text helpers both programs share. Each works on a copy and
// returns a new text; texts are CP865 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/counted_string.h"

namespace kw {

// The error result of TextToNum and TrimmedTextToNum. A text that really is
// 2147483647 reads the same.
inline constexpr int32_t NotANumber = 2147483647;

// "a"-"z" to "A"-"Z", and the eight national letters of CP865 to their
// capitals (ü é ä å ç æ ö ø); every other character unchanged. A table, as
// UPGRADE folds the names of whole user bases.
extern const std::array<uint8_t, 256> CharFoldTable;
inline uint8_t FoldChar(uint8_t c) { return CharFoldTable[c]; }
// FoldChar of the eight bytes at `from` into `to`, when none of them is above
// 0x7F (the fold of ASCII is "a"-"z" to "A"-"Z"); false, with nothing
// written, when one is.
inline bool FoldAsciiWord(const uint8_t* from, char* to) {
  constexpr uint64_t kHighBits = 0x8080808080808080U;
  uint64_t word = 0;
  std::memcpy(&word, from, sizeof word);
  if ((word & kHighBits) != 0) return false;
  // No byte carries into the next: bit 7 comes on from "a" up in the first
  // sum and from "{" up in the second.
  const uint64_t fromA = word + 0x1F1F1F1F1F1F1F1FU;
  const uint64_t pastZ = word + 0x0505050505050505U;
  word -= (fromA & ~pastZ & kHighBits) >> 2;  // 0x20 off each lower-case letter
  std::memcpy(to, &word, sizeof word);
  return true;
}
// FoldChar of `length` bytes from `from` into `to`: eight at a time where
// they are ASCII, one by one elsewhere. Inline: a board report folds every
// name of two files.
inline void FoldChars(const uint8_t* from, size_t length, char* to) {
  constexpr size_t kWord = sizeof(uint64_t);
  size_t i = 0;
  for (; i + kWord <= length; i += kWord) {
    if (!FoldAsciiWord(from + i, to + i)) {
      for (size_t k = i; k < i + kWord; ++k) to[k] = static_cast<char>(FoldChar(from[k]));
    }
  }
  // The last few as part of the last eight, where there are eight: a byte
  // folded twice gets the same fold.
  if (i < length && length >= kWord && FoldAsciiWord(from + length - kWord, to + length - kWord)) {
    return;
  }
  for (; i < length; ++i) to[i] = static_cast<char>(FoldChar(from[i]));
}
Text FoldText(std::string_view text);

// Decimal, "-" when negative, no padding.
Text NumToText(int64_t value);

// A text of up to 20 characters as a 32-bit signed number: leading spaces, an
// optional "+" or "-", then decimal digits or "$" and hex digits in either
// case; nothing after, not even a space. The sign applies to a hex value too
// ("-$10" is -16), and hex is a magnitude like decimal, so "$FFFFFFFF" is out
// of range rather than -1. Empty text, a lone sign or "$", any other character,
// a value outside -2147483648..2147483647, or a text longer than 20 characters
// (its number would be read cut off): NotANumber.
int32_t TextToNum(std::string_view text);

// The first 80 characters with leading and trailing spaces removed (only the
// space counts as blank; a tab makes the text non-numeric), then read as
// TextToNum reads its text, without its 20-character limit.
int32_t TrimmedTextToNum(std::string_view text);

// Six digits YYMMDD (15 June 1996 gives "960615"): each part's last two
// digits, zero-padded.
Text FormatYymmdd(int year, int month, int day);

// Cut to 80 characters, then padded with spaces (on the right, or on the left)
// to `width` (1..80); a longer text is cut to its first `width` characters.
// A width below 1 gives an empty text, one above 80 counts as 80.
Text PadRight(std::string_view text, int width);
Text PadLeft(std::string_view text, int width);

}  // namespace kw
