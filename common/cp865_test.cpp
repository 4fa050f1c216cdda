/*
 * Checks the CP865 conversions both while compiling and at run time. The static_asserts stop the
 * build if a literal converts wrongly, and the tests below compare Cp865, Utf8ToCp865 and
 * Cp865ToUtf8 with expected bytes and with each other. The later tests cover missing characters
 * and ill-formed input, which become question marks at run time.
 */
#include "common/cp865.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace kw {
namespace {

// Takes an int so that loops can run to 0xFF and stop; a uint8_t counter would wrap to 0 and never
// end.
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// Messages converted by the compiler: checked before any test runs.
static_assert(Cp865("ø") == "\x9B");
static_assert(Cp865("Ø") == "\x9D");
static_assert(Cp865("å") == "\x86");
static_assert(Cp865("Æ") == "\x92");
static_assert(Cp865("æøåÆØÅ") == "\x91\x9B\x86\x92\x9D\x8F");
static_assert(Cp865("¤") == "\xAF");
static_assert(Cp865("■ Enter ") == "\xFE Enter ");
static_assert(Cp865("─┼═╧│") == "\xC4\xC5\xCD\xCF\xB3");
static_assert(Cp865("resumè") == "resum\x8A");
static_assert(Cp865("☺⌂") == "\x01\x7F");  // control glyphs name their bytes
// Carriage return and line feed are below 0x80 and pass through as they are, without the glyph
// table.
static_assert(Cp865("\r\n") == "\r\n");
// The literal's closing NUL is not counted as text.
static_assert(Cp865("").size() == 0);
static_assert(kSquare == '\xFE' && kHorizontal == '\xC4' && kVertical == '\xB3');
static_assert(kCross == '\xC5' && kDoubleHorizontal == '\xCD' && kDoubleUpSingle == '\xCF');
static_assert(kEGrave == '\x8A' && kLeftHalfBlock == '\xDD' && kRightHalfBlock == '\xDE');

TEST(Cp865, CompiledMessagesMatchTheRunTimeConversion) {
  // Every character of the upper half and the control glyphs, in one literal.
  constexpr Cp865Text all = Cp865(
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø₧ƒáíóúñÑªº¿⌐¬½¼¡«¤░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
      "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨"
      "↑↓→←∟↔▲▼⌂");
  // Same order as the literal: 128 upper bytes, 31 control bytes, then 0x7F. NUL is left out
  // because its blank is an ordinary space, which converts back to 0x20.
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes += Byte(b);
  for (int b = 0x01; b <= 0x1F; ++b) bytes += Byte(b);
  bytes += Byte(0x7F);
  EXPECT_EQ(std::string(all), bytes);
  EXPECT_EQ(Utf8ToCp865(Cp865ToUtf8(bytes)), bytes);
}

TEST(Cp865, CompiledMessagesReadAsStrings) {
  const std::string name = "KARI";
  EXPECT_EQ(Cp865("■ ") + name + Cp865(" på"), "\xFE KARI p\x86");
  EXPECT_EQ(name + Cp865(" ø"), "KARI \x9B");
  EXPECT_EQ(Cp865("ø") + Cp865("Ø"), "\x9B\x9D");
  // Must be static: the constexpr view below points into this object, and a constant pointer needs
  // static storage.
  static constexpr Cp865Text kARing = Cp865("å");
  constexpr std::string_view view = kARing;
  EXPECT_EQ(view, "\x86");
  std::string text = "a";
  text += Cp865("æ");
  EXPECT_EQ(text, "a\x91");
  // As long as any text of the programs may be.
  constexpr Cp865Text longest = Cp865(
      "■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■"
      "■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■"
      "■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■■");
  // The 255 squares take 765 bytes as UTF-8, so this also shows that the limit counts converted
  // bytes, not those of the literal.
  EXPECT_EQ(std::string(longest), std::string(255, kSquare));
}

TEST(Cp865, UpperHalfRoundTripsThroughUtf8) {
  std::set<char32_t> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string utf8 = Cp865ToUtf8(Byte(b));
    EXPECT_EQ(Utf8ToCp865(utf8), Byte(b)) << std::hex << b;
    const char32_t glyph = Cp865Glyph(static_cast<uint8_t>(b));
    // A glyph below 0x80 would convert back to the ASCII byte instead of this one.
    EXPECT_GE(glyph, 0x80u) << std::hex << b;
    EXPECT_EQ(UnicodeToCp865(glyph), b) << std::hex << b;
    seen.insert(glyph);
  }
  // With a duplicate, UnicodeToCp865 would return the first match and the second byte could not
  // round-trip.
  EXPECT_EQ(seen.size(), 128u);  // no two bytes share a character
}

// Tests the three places where the two code pages differ, in both directions, and that the
// characters displaced there count as missing.
TEST(Cp865, NordicLettersWhereCodePage437HasOthers) {
  EXPECT_EQ(Utf8ToCp865("ø"), "\x9B");
  EXPECT_EQ(Utf8ToCp865("Ø"), "\x9D");
  EXPECT_EQ(Utf8ToCp865("¤"), "\xAF");
  EXPECT_EQ(Cp865ToUtf8("\x9B\x9D\xAF"), "øØ¤");
  // CP437's characters in those places are not in this code page.
  EXPECT_EQ(Utf8ToCp865("¢¥»"), "???");
  EXPECT_EQ(Utf8ToCp865("æøåÆØÅ"), "\x91\x9B\x86\x92\x9D\x8F");
}

TEST(Cp865, NamedGlyphConstants) {
  const struct {
    char byte;
    const char* utf8;
    int value;
  } cases[] = {
      {kSquare, "■", 254},         {kHorizontal, "─", 196},    {kVertical, "│", 179},
      {kEGrave, "è", 138},         {kCross, "┼", 197},         {kDoubleHorizontal, "═", 205},
      {kDoubleUpSingle, "╧", 207}, {kLeftHalfBlock, "▌", 221}, {kRightHalfBlock, "▐", 222},
  };
  // The decimal values are a second, independent statement of each byte, so a constant built from
  // the wrong glyph fails even though it round-trips.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint8_t>(c.byte), c.value) << c.utf8;
    EXPECT_EQ(Utf8ToCp865(c.utf8), std::string(1, c.byte)) << c.utf8;
    EXPECT_EQ(Cp865ToUtf8(std::string(1, c.byte)), c.utf8) << c.utf8;
  }
}

TEST(Cp865, ControlBytesShowAsTheirGlyphs) {
  // Built by count because the literal "\0" would convert to an empty string.
  EXPECT_EQ(Cp865ToUtf8(std::string(1, '\0')), " ");
  EXPECT_EQ(Cp865ToUtf8("\x01\x02\x03\x1B\x7F"), "☺☻♥←⌂");
  const std::string all = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  std::string bytes;
  for (int b = 0x01; b <= 0x1F; ++b) bytes += Byte(b);
  EXPECT_EQ(Cp865ToUtf8(bytes), all);
  // The glyphs convert back to the bytes that draw them.
  EXPECT_EQ(Utf8ToCp865(all), bytes);
  EXPECT_EQ(Utf8ToCp865("⌂"), "\x7F");
}

TEST(Cp865, PrintableAsciiIsItself) {
  std::string ascii;
  // Stops before 0x7F, which Cp865ToUtf8 draws as ⌂ and not as itself.
  for (int b = 0x20; b < 0x7F; ++b) ascii += Byte(b);
  EXPECT_EQ(Utf8ToCp865(ascii), ascii);
  EXPECT_EQ(Cp865ToUtf8(ascii), ascii);
  // Checked in this direction only: Cp865ToUtf8 would draw these two bytes as ♪ and ◙.
  EXPECT_EQ(Utf8ToCp865("\r\n"), "\r\n");
}

TEST(Cp865, MissingCharactersBecomeQuestionMarks) {
  EXPECT_EQ(UnicodeToCp865(U'€'), std::nullopt);
  EXPECT_EQ(Utf8ToCp865("a€b"), "a?b");
  // Four UTF-8 bytes but one character, so one question mark.
  EXPECT_EQ(Utf8ToCp865("😀"), "?");
  // Ā is U+0100, which would turn into byte 0 if the code point were simply cut to eight bits.
  EXPECT_EQ(Utf8ToCp865("Ā"), "?");
}

TEST(Cp865, IllFormedUtf8BecomesQuestionMarks) {
  // One mark stands for each longest well-formed beginning. E0 can't be followed by 80, so E0 80
  // AF gives three marks, while E2 94 is a good start and gives one, after which the A is read
  // afresh. Literals are split after \xFF and \x94 because a following b or A would be taken as
  // another hex digit.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\x80", "?"},  // a lone continuation byte
      {"a\xFF"
       "b",
       "a?b"},                       // never valid
      {"\xC0\xAF", "??"},            // overlong "/"
      {"\xE0\x80\xAF", "???"},       // overlong, three bytes
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
      {"\xE2\x94", "?"},             // cut short at the end
      {"\xE2\x94"
       "A",
       "?A"},                      // cut short before a new character
      {"\xE2\x94\xC4\x80", "??"},  // cut short, then Ā (missing)
      {"\xC3\xB8\xC3", "\x9B?"},   // ø, then a lone lead byte
      {"\xC3\xB8", "\x9B"},
  };
  // PrintToString shows the ill-formed input with escapes, so a failure message stays readable.
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp865(c.in), c.out) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace kw
