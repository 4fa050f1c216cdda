// The key codes the terminal acts on, and the plain a-z fold that echoes and
// one-character fields use (national letters stay as typed there).
#pragma once

#include <cstdint>

namespace kw {

inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyLineFeed = 10;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyCtrlY = 25;
inline constexpr uint8_t kKeyEscape = 27;
inline constexpr uint8_t kKeyDelete = 127;

inline constexpr uint8_t FoldLatinKey(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<uint8_t>(key - ('a' - 'A')) : key;
}

}  // namespace kw
