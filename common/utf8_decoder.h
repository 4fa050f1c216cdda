// UTF-8 read one byte at a time: the system's messages as written in the
// source (at compile time, too) and the keys of a UTF-8 terminal, which come
// in reads that may split a character anywhere.
//
// Well-formed is as Unicode defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF. An ill-formed sequence ends at the first byte that
// cannot go on with it (its longest well-formed beginning), and that byte is
// read again as a new start, so one bad byte never swallows a good character.
#pragma once

#include <cstdint>

namespace kw {

enum Utf8Result : uint8_t {
  urCharacter,  // the byte ends a character: character() holds it
  urMore,       // the byte is taken; the character goes on
  urIllFormed,  // the byte cannot start a character: taken, and nothing comes of it
  urBroken,     // the byte cannot go on with the character begun, which is dropped;
                // the byte is not taken: feed it again
};

class Utf8Decoder {
 public:
  constexpr Utf8Result Feed(uint8_t byte) {
    if (left_ == 0) return Start(byte);
    if (byte < low_ || byte > high_) {
      Reset();
      return urBroken;
    }
    character_ = (character_ << 6) | (byte & 0x3Fu);
    low_ = kContinuationLow;
    high_ = kContinuationHigh;
    return --left_ == 0 ? urCharacter : urMore;
  }

  // The character the last urCharacter ended.
  constexpr char32_t character() const { return character_; }
  // A character is begun and not yet ended.
  constexpr bool pending() const { return left_ != 0; }
  // Drops a character begun.
  constexpr void Reset() {
    character_ = 0;
    left_ = 0;
    low_ = kContinuationLow;
    high_ = kContinuationHigh;
  }

 private:
  static constexpr uint8_t kContinuationLow = 0x80;
  static constexpr uint8_t kContinuationHigh = 0xBF;

  constexpr Utf8Result Start(uint8_t lead) {
    if (lead < 0x80) {
      character_ = lead;
      return urCharacter;
    }
    // The second byte's narrower range rules out overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4).
    if (lead >= 0xC2 && lead <= 0xDF) {
      Begin(lead & 0x1Fu, 1);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      Begin(lead & 0x0Fu, 2);
      if (lead == 0xE0) low_ = 0xA0;
      if (lead == 0xED) high_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      Begin(lead & 0x07u, 3);
      if (lead == 0xF0) low_ = 0x90;
      if (lead == 0xF4) high_ = 0x8F;
    } else {
      return urIllFormed;  // a continuation byte, C0, C1 or F5-FF
    }
    return urMore;
  }

  constexpr void Begin(char32_t leadBits, uint8_t continuations) {
    character_ = leadBits;
    left_ = continuations;
  }

  char32_t character_ = 0;
  uint8_t left_ = 0;                // continuation bytes still to come
  uint8_t low_ = kContinuationLow;  // the range the next byte must lie in
  uint8_t high_ = kContinuationHigh;
};

}  // namespace kw
