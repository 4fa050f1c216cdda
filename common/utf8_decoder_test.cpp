#include "common/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw {
namespace {

// What the decoder makes of `bytes`: each character, -1 for each ill-formed
// sequence (a broken one feeds its breaking byte again), and -2 when a
// character is still pending at the end.
std::vector<long> Decode(const std::string& bytes) {
  Utf8Decoder decoder;
  std::vector<long> out;
  for (size_t i = 0; i < bytes.size();) {
    switch (decoder.Feed(static_cast<uint8_t>(bytes[i]))) {
      case urCharacter:
        out.push_back(static_cast<long>(decoder.character()));
        break;
      case urMore:
        break;
      case urIllFormed:
        out.push_back(-1);
        break;
      case urBroken:
        out.push_back(-1);
        continue;
    }
    ++i;
  }
  if (decoder.pending()) out.push_back(-2);
  return out;
}

constexpr char32_t FirstCharacter(const char* bytes) {
  Utf8Decoder decoder;
  while (decoder.Feed(static_cast<uint8_t>(*bytes++)) == urMore) {
  }
  return decoder.character();
}
static_assert(FirstCharacter("\xC3\xB8") == U'ø');
static_assert(FirstCharacter("\xE2\x96\xA0") == U'■');
static_assert(FirstCharacter("\xF0\x9F\x98\x80") == U'😀');

TEST(Utf8Decoder, Characters) {
  const struct {
    std::string bytes;
    std::vector<long> out;
  } cases[] = {
      {"aZ\r", {'a', 'Z', '\r'}},
      {"\xC3\xB8", {0xF8}},                            // ø, two bytes
      {"\xE2\x96\xA0", {0x25A0}},                      // ■, three bytes
      {"\xF0\x9F\x98\x80", {0x1F600}},                 // four bytes
      {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}},             // the ends of two bytes
      {"\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},   // of three
      {"\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},  // either side of the surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.out) << testing::PrintToString(c.bytes);
}

TEST(Utf8Decoder, IllFormedSequencesEndWhereTheyBreak) {
  const struct {
    std::string bytes;
    std::vector<long> out;
  } cases[] = {
      {"\x80", {-1}},                          // a lone continuation byte
      {"\xC0\xAF", {-1, -1}},                  // overlong "/": C0 never starts one
      {"\xE0\x80\xAF", {-1, -1, -1}},          // overlong, three bytes
      {"\xED\xA0\x80", {-1, -1, -1}},          // a surrogate
      {"\xF4\x90\x80\x80", {-1, -1, -1, -1}},  // past U+10FFFF
      {"\xF5\xFF", {-1, -1}},                  // never valid
      {"\xE2\x96"
       "A",
       {-1, 'A'}},                   // broken by ASCII, which still counts
      {"\xE2\xC3\xB8", {-1, 0xF8}},  // broken by a new character
      {"\xE2\x96", {-2}},            // unfinished at the end
      {"\xC3", {-2}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.out) << testing::PrintToString(c.bytes);
}

TEST(Utf8Decoder, ResetDropsACharacterBegun) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.Feed(0xE2), urMore);
  EXPECT_TRUE(decoder.pending());
  decoder.Reset();
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.Feed(0x96), urIllFormed);  // no longer a continuation
  EXPECT_EQ(decoder.Feed('x'), urCharacter);
  EXPECT_EQ(decoder.character(), U'x');
}

}  // namespace
}  // namespace kw
