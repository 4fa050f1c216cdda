/*
 * Checks the names of the character sets and the translation in both directions. The upper half of
 * CP865 is run through byte by byte, and a few glyphs are spelled out so that the tables are not
 * tested only against themselves. Typed input goes through a Utf8Keys decoder, whole, split at
 * each position and ill-formed, to show that what cannot be a CP865 key leaves nothing behind and
 * does not harm its neighbours.
 */
#include "platform/hosted/caller_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp865.h"

namespace kw::platform::hosted {
namespace {

TEST(CallerCharsetTest, TheVariablesValuesAreRead) {
  struct NameCase {
    const char* text;
    std::optional<CallerCharset> charset;
  };
  const NameCase cases[] = {
      {"cp865", ccCp865},      {"CP865", ccCp865},       {"utf8", ccUtf8},
      {"UTF-8", ccUtf8},       {"auto", ccAuto},         {"Auto", ccAuto},
      {"", std::nullopt},      {"utf", std::nullopt},    {"cp437", std::nullopt},
      {"auto ", std::nullopt}, {"latin1", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ParseCallerCharset(c.text), c.charset) << c.text;
  // The names given out must read back as the same set.
  for (CallerCharset charset : {ccCp865, ccUtf8, ccAuto}) {
    EXPECT_EQ(ParseCallerCharset(CallerCharsetName(charset)), charset);
  }
}

TEST(CallerCharsetTest, EveryByteAboveAsciiGoesOutAsItsCharacterAndTheRestAsItIs) {
  for (int byte = 0; byte < 0x80; ++byte) {
    std::string out;
    AppendForUtf8Caller(out, static_cast<uint8_t>(byte));
    EXPECT_EQ(out, std::string(1, static_cast<char>(byte))) << "control bytes and ESC pass";
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string out;
    AppendForUtf8Caller(out, static_cast<uint8_t>(byte));
    EXPECT_EQ(out, Cp865ToUtf8(std::string(1, static_cast<char>(byte)))) << byte;
    EXPECT_GE(out.size(), 2u);
    // As each byte comes back from its own text, no two bytes of the upper half share a character.
    EXPECT_EQ(Utf8ToCp865(out), std::string(1, static_cast<char>(byte))) << "reads back";
  }
  struct GlyphCase {
    uint8_t byte;
    const char* utf8;
  };
  for (const GlyphCase& c : {GlyphCase{0xFE, "■"}, GlyphCase{0xC4, "─"}, GlyphCase{0xB3, "│"},
                             GlyphCase{0x9B, "ø"}, GlyphCase{0x9D, "Ø"}, GlyphCase{0x86, "å"},
                             GlyphCase{0x91, "æ"}, GlyphCase{0xAF, "¤"}, GlyphCase{0x8A, "è"}}) {
    std::string out;
    AppendForUtf8Caller(out, c.byte);
    EXPECT_EQ(out, c.utf8);
  }
}

// The keys a fresh decoder gives for all of `typed`. A character still unfinished at the end gives
// nothing and cannot leak into the next call.
std::string Keys(std::string_view typed) {
  Utf8Keys decoder;
  std::string keys;
  for (char c : typed) decoder.Feed(static_cast<uint8_t>(c), keys);
  return keys;
}

TEST(Utf8KeysTest, EveryCharacterOfTheUpperHalfComesInAsItsByteHoweverSplit) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    // The letters on both sides show that the character neither swallows the key after it nor
    // disturbs the one before.
    const std::string typed = "a" + Cp865ToUtf8(std::string(1, static_cast<char>(byte))) + "b";
    const std::string expected = std::string("a") + static_cast<char>(byte) + "b";
    EXPECT_EQ(Keys(typed), expected) << byte;
    // One decoder across two feeds, split anywhere.
    for (size_t split = 0; split <= typed.size(); ++split) {
      // The decoder must outlive both loops, since it holds the begun character between them. For
      // ø, `typed` is the four bytes 61 C3 B8 62, and a split at 2 falls between C3 and B8.
      Utf8Keys decoder;
      std::string keys;
      for (char c : typed.substr(0, split)) decoder.Feed(static_cast<uint8_t>(c), keys);
      for (char c : typed.substr(split)) decoder.Feed(static_cast<uint8_t>(c), keys);
      EXPECT_EQ(keys, expected) << byte << " split at " << split;
    }
  }
}

TEST(Utf8KeysTest, IllFormedInputAndCharactersCp865LacksAreDropped) {
  struct DropCase {
    const char* name;
    std::string typed;
    std::string keys;
  };
  // Some literals are written in two pieces because a hex escape takes in each hex digit that
  // follows: "\xC3a" would be one escape, not C3 and the letter a. In the third case the first C3
  // is dropped and the second begins ø with B8, which gives 9B.
  const DropCase cases[] = {
      {"a lead cut short by a letter",
       "\xC3"
       "a",
       "a"},
      {"a three-byte lead cut short",
       "\xE2\x96"
       "x",
       "x"},
      {"a lead cut short by another", "\xC3\xC3\xB8", "\x9B"},
      {"a lone continuation",
       "\x80"
       "b\xBF",
       "b"},
      {"bytes that start nothing", "\xFF\xFE\xC0\xC1\xF5", ""},
      {"overlong slash", "\xC0\xAF", ""},
      {"overlong ø", "\xE0\x83\xB8", ""},
      {"a surrogate",
       "\xED\xA0\x80"
       "z",
       "z"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", ""},
      {"Ł (not in CP865)",
       "\xC5\x81"
       "ukasz",
       "ukasz"},
      {"an emoji", "\xF0\x9F\x98\x80!", "!"},
      {"☺ stays no control byte", "\xE2\x98\xBA", ""},
      {"⌂ stays no DEL", "\xE2\x8C\x82", ""},
      {"controls and ASCII pass", "\r\x08\x1B[A", "\r\x08\x1B[A"},
      {"a pending lead at the end", "ok\xC3", "ok"},
  };
  for (const DropCase& c : cases) EXPECT_EQ(Keys(c.typed), c.keys) << c.name;
  Utf8Keys decoder;
  std::string keys;
  // C3 begins å and yields no key; A5 ends it, and the one key is 86.
  decoder.Feed(0xC3, keys);
  EXPECT_TRUE(decoder.pending());
  decoder.Feed(0xA5, keys);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(keys, "\x86");
}

}  // namespace
}  // namespace kw::platform::hosted
