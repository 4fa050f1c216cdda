// The keys the programs act on, as the BIOS keyboard gives them and the
// caller's line brings them, and the plain a-z fold that echoes and
// one-character fields use (national letters stay as typed there).
#pragma once

#include <cstdint>

namespace kw {

// An extended key arrives as two keys: kKeyExtended, then its scan code.
inline constexpr uint8_t kKeyExtended = 0;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyLineFeed = 10;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyCtrlY = 25;
inline constexpr uint8_t kKeyEscape = 27;
// DEL, which Linux terminals, telnet and PuTTY send for the Backspace key.
inline constexpr uint8_t kKeyDelete = 127;

// BIOS scan codes of the extended keys the programs know.
enum ScanCode : uint8_t {
  scHome = 0x47,
  scLeft = 0x4B,
  scRight = 0x4D,
  scEnd = 0x4F,
  scDelete = 0x53,
  scCtrlLeft = 0x73,
  scCtrlRight = 0x74,
};

inline constexpr uint8_t FoldLatinKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - ('a' - 'A')) : key;
}

}  // namespace kw
