// Code page 865 (Nordic) and Unicode. Every text of the programs is CP865
// bytes; the system's messages are written readably in UTF-8 in the source and
// converted with Cp865().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

// The character that byte `c` shows on a PC screen: 0x00-0x1F and 0x7F are
// drawn as their glyphs (☺ ☻ ♥ ... ⌂), NUL as a space.
char32_t Cp865Glyph(uint8_t c);

// The byte for a Unicode character, if CP865 has it. ASCII maps to itself;
// the control glyphs (☺ ... ▼, ⌂) map to the bytes that show them.
std::optional<uint8_t> UnicodeToCp865(char32_t c);

// UTF-8 to CP865 bytes; characters CP865 lacks become '?', and so does each
// ill-formed sequence (its longest well-formed beginning, at least one byte).
std::string Cp865(std::string_view utf8);

// CP865 bytes to UTF-8, every byte drawn as its glyph (controls included).
std::string Cp865ToUtf8(std::string_view cp865);

// The glyphs the messages use, as bytes.
inline constexpr char kSquare = '\xFE';       // ■ 254
inline constexpr char kHorizontal = '\xC4';   // ─ 196
inline constexpr char kVertical = '\xB3';     // │ 179
inline constexpr char kCross = '\xC5';        // ┼ 197
inline constexpr char kDoubleHorizontal = '\xCD';  // ═ 205
inline constexpr char kDoubleUpSingle = '\xCF';    // ╧ 207
inline constexpr char kEGrave = '\x8A';       // è 138
inline constexpr char kLeftHalfBlock = '\xDD';   // ▌ 221
inline constexpr char kRightHalfBlock = '\xDE';  // ▐ 222

}  // namespace kw
