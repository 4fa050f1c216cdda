// Code page 865 (Nordic) and Unicode. Every text of the programs is CP865
// bytes. The system's messages are written readably in UTF-8 in the source
// and made CP865 when the program is compiled: Cp865("■ Enter ") is the bytes
// FE 20 45 ..., and a character CP865 lacks stops the build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8_decoder.h"

namespace kw {

// What each of 0x00-0x1F shows on the PC screen: the glyphs the video adapter
// draws for the control codes; NUL shows as a blank.
inline constexpr std::array<char32_t, 32> kCp865ControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};
inline constexpr char32_t kCp865DeleteGlyph = 0x2302;  // ⌂, what 0x7F shows

// 0x80-0xFF: code page 437 except 9B ø, 9D Ø and AF ¤.
inline constexpr std::array<char32_t, 128> kCp865UpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The character that byte `c` shows on a PC screen: 0x00-0x1F and 0x7F are
// drawn as their glyphs (☺ ☻ ♥ ... ⌂), NUL as a space.
constexpr char32_t Cp865Glyph(uint8_t c) {
  if (c < 0x20) return kCp865ControlGlyphs[c];
  if (c == 0x7F) return kCp865DeleteGlyph;
  if (c < 0x80) return c;
  return kCp865UpperHalf[c - 0x80u];
}

// The byte for a Unicode character, if CP865 has it. ASCII maps to itself;
// the control glyphs (☺ ... ▼, ⌂) map to the bytes that show them, so
// Cp865ToUtf8 output converts back. NUL's blank is the space and stays one.
constexpr std::optional<uint8_t> UnicodeToCp865(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kCp865UpperHalf.size(); ++i) {
    if (kCp865UpperHalf[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  for (size_t i = 1; i < kCp865ControlGlyphs.size(); ++i) {
    if (kCp865ControlGlyphs[i] == c) return static_cast<uint8_t>(i);
  }
  if (c == kCp865DeleteGlyph) return uint8_t{0x7F};
  return std::nullopt;
}

// What a character CP865 lacks, or an ill-formed sequence, becomes at run time.
inline constexpr char kCp865Missing = '?';

// UTF-8 to CP865 bytes, each handed to `put`; a character CP865 lacks and
// each ill-formed sequence (its longest well-formed beginning, at least one
// byte) become kCp865Missing. Returns whether every character converted.
template <typename Put>
constexpr bool ConvertUtf8ToCp865(std::string_view utf8, Put&& put) {
  Utf8Decoder decoder;
  bool whole = true;
  const auto missing = [&] {
    put(kCp865Missing);
    whole = false;
  };
  for (size_t i = 0; i < utf8.size();) {
    switch (decoder.Feed(static_cast<uint8_t>(utf8[i]))) {
      case urCharacter:
        if (const std::optional<uint8_t> b = UnicodeToCp865(decoder.character())) {
          put(static_cast<char>(*b));
        } else {
          missing();
        }
        break;
      case urMore:
        break;
      case urIllFormed:
        missing();
        break;
      case urBroken:
        missing();
        continue;  // the same byte again, as a new start
    }
    ++i;
  }
  if (decoder.pending()) missing();
  return whole;
}

// A text that really arrives as UTF-8 while the program runs (never a
// message of the system's own: those are Cp865("...")).
std::string Utf8ToCp865(std::string_view utf8);

// CP865 bytes to UTF-8, every byte drawn as its glyph (controls included).
std::string Cp865ToUtf8(std::string_view cp865);
// The same, added to the end of `out`.
void AppendCp865AsUtf8(std::string& out, std::string_view cp865);

// A message made CP865 at compile time by Cp865(); at most 255 bytes, as
// every text of the programs. Reads as a std::string_view or std::string;
// like a std::string, a view of a temporary one ends with it.
class Cp865Text {
 public:
  static constexpr size_t kMaxLength = 255;

  constexpr std::string_view view() const { return {bytes_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  constexpr size_t size() const { return length_; }
  constexpr char front() const { return bytes_[0]; }

  friend constexpr bool operator==(const Cp865Text& a, std::string_view b) { return a.view() == b; }

 private:
  template <size_t N>
  friend consteval Cp865Text Cp865(const char (&utf8)[N]);

  constexpr Cp865Text() = default;

  std::array<char, kMaxLength> bytes_{};
  uint8_t length_ = 0;
};

inline std::string operator+(const Cp865Text& a, std::string_view b) {
  return std::string(a.view()).append(b);
}
inline std::string operator+(std::string_view a, const Cp865Text& b) {
  return std::string(a).append(b.view());
}
inline std::string operator+(const Cp865Text& a, const Cp865Text& b) {
  return std::string(a.view()).append(b.view());
}

// Never constant: reaching one while compiling Cp865("...") stops the build,
// and its name is what the compiler's message shows. Ill-formed UTF-8 counts
// as a character CP865 lacks.
inline void MessageHasACharacterCp865Lacks() {}
inline void MessageIsLongerThan255Bytes() {}

// A UTF-8 string literal as CP865 bytes, converted while compiling. A
// character CP865 lacks or ill-formed UTF-8 is a build error, never a '?'.
template <size_t N>
consteval Cp865Text Cp865(const char (&utf8)[N]) {
  Cp865Text text;
  size_t length = 0;
  const bool whole = ConvertUtf8ToCp865(std::string_view(utf8, N - 1), [&](char b) {
    if (length == Cp865Text::kMaxLength) MessageIsLongerThan255Bytes();
    text.bytes_[length++] = b;
  });
  if (!whole) MessageHasACharacterCp865Lacks();
  text.length_ = static_cast<uint8_t>(length);
  return text;
}

// Single glyphs that screens repeat or build into rules, as bytes.
inline constexpr char kSquare = Cp865("■").front();
inline constexpr char kHorizontal = Cp865("─").front();
inline constexpr char kVertical = Cp865("│").front();
inline constexpr char kCross = Cp865("┼").front();
inline constexpr char kDoubleHorizontal = Cp865("═").front();
inline constexpr char kDoubleUpSingle = Cp865("╧").front();
inline constexpr char kEGrave = Cp865("è").front();
inline constexpr char kLeftHalfBlock = Cp865("▌").front();
inline constexpr char kRightHalfBlock = Cp865("▐").front();

}  // namespace kw
