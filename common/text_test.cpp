/*
 * Checks how text is read as numbers, written back, folded to capitals, turned into dates and
 * padded to columns. One table runs through both number readers, which must agree on it; the tests
 * after it cover where they part: trailing spaces and how many characters are looked at. FoldChar
 * is settled first, by listed pairs and a count over all 256 bytes, because the last test takes it
 * as the reference for FoldChars.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kw {
namespace {

// A refused text expects NotANumber, which is an int32_t like any result, so one comparison serves
// both outcomes.
struct NumCase {
  std::string text;
  int32_t expected;
};

std::string Spaces(size_t n) { return std::string(n, ' '); }

// Cases read the same by both readers: no trailing blanks, at most 20 characters.
const NumCase kCommonNumCases[] = {
    {"0", 0},
    {"7", 7},
    {"12345", 12345},
    {"+12", 12},
    {"-12", -12},
    {"-0", 0},
    {"   42", 42},
    {"   -42", -42},
    {"007", 7},
    {"$10", 16},
    {"$ff", 255},
    {"$FF", 255},
    {"$aBc", 0xABC},
    {"-$10", -16},
    {"+$10", 16},
    {"  $3F8", 0x3F8},
    {"$7FFFFFFF", INT32_MAX},
    {"-$80000000", INT32_MIN},
    {"$80000000", NotANumber},
    {"$FFFFFFFF", NotANumber},
    {"$100000000", NotANumber},
    {"2147483647", INT32_MAX},
    {"2147483646", 2147483646},
    {"2147483648", NotANumber},
    {"-2147483648", INT32_MIN},
    {"-2147483649", NotANumber},
    {"99999999999999999999", NotANumber},
    {"00000000000000000012", 12},  // exactly 20 characters
    {"", NotANumber},
    {"+", NotANumber},
    {"-", NotANumber},
    {"$", NotANumber},
    {"-$", NotANumber},
    {"$-1", NotANumber},
    {"+-1", NotANumber},
    {"--1", NotANumber},
    {"- 1", NotANumber},
    {"1 2", NotANumber},
    {"12a", NotANumber},
    {"$1G", NotANumber},
    {"0x10", NotANumber},
    {"1.5", NotANumber},
    {"1,000", NotANumber},
    {"\t1", NotANumber},
    {"1\t", NotANumber},
    {"abc", NotANumber},
    {"$ 1", NotANumber},
    {std::string("1\0", 2), NotANumber},
};

class TextToNumTest : public testing::TestWithParam<NumCase> {};

TEST_P(TextToNumTest, ReadsLikeTheDefinition) {
  EXPECT_EQ(TextToNum(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

TEST_P(TextToNumTest, TrimmedReadsTheSame) {
  EXPECT_EQ(TrimmedTextToNum(GetParam().text), GetParam().expected)
      << '"' << GetParam().text << '"';
}

// Each entry becomes one test per TEST_P above, named by its index, so a case inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Numbers, TextToNumTest, testing::ValuesIn(kCommonNumCases));

// Leading spaces are skipped but trailing ones are not, and spaces alone leave no digits to read.
TEST(TextToNum, NothingMayFollowTheDigits) {
  EXPECT_EQ(TextToNum("12 "), NotANumber);
  EXPECT_EQ(TextToNum("$1F "), NotANumber);
  EXPECT_EQ(TextToNum(" "), NotANumber);
  EXPECT_EQ(TextToNum("   "), NotANumber);
}

TEST(TextToNum, ReadsNoMoreThanTwentyCharacters) {
  // 18 spaces and two digits make exactly 20 characters, the longest text accepted.
  EXPECT_EQ(TextToNum(Spaces(18) + "12"), 12);
  EXPECT_EQ(TextToNum(Spaces(19) + "7"), 7);
  // The number's digits reach past character 20: never read as a cut-off 1.
  EXPECT_EQ(TextToNum(Spaces(19) + "12"), NotANumber);
  // Length decides, not value: these are 21 characters, and stopping at the 20th would read 1
  // instead of 12.
  EXPECT_EQ(TextToNum("000000000000000000012"), NotANumber);
  EXPECT_EQ(TextToNum("12" + Spaces(19)), NotANumber);
}

TEST(TrimmedTextToNum, RemovesSpacesOnBothSides) {
  EXPECT_EQ(TrimmedTextToNum("12 "), 12);
  // The sign stands before the "$", and hex digits may be lower case: 1f is 16 + 15, so the result
  // is -31.
  EXPECT_EQ(TrimmedTextToNum("  -$1f   "), -31);
  // TextToNum refuses this same text of 21 characters; here the spaces go first and only "12" is
  // left to read.
  EXPECT_EQ(TrimmedTextToNum(Spaces(19) + "12"), 12);
  EXPECT_EQ(TrimmedTextToNum(Spaces(60) + "123" + Spaces(40)), 123);
  EXPECT_EQ(TrimmedTextToNum(" "), NotANumber);
  EXPECT_EQ(TrimmedTextToNum(Spaces(100)), NotANumber);
  EXPECT_EQ(TrimmedTextToNum("1 2"), NotANumber);
}

TEST(TrimmedTextToNum, OnlyTheSpaceIsBlank) {
  EXPECT_EQ(TrimmedTextToNum("\t12"), NotANumber);
  EXPECT_EQ(TrimmedTextToNum("12\t"), NotANumber);
  EXPECT_EQ(TrimmedTextToNum("12\r"), NotANumber);
}

TEST(TrimmedTextToNum, LooksAtTheFirstEightyCharactersOnly) {
  // 78 spaces and two digits end exactly at column 80, so the whole number is still seen.
  EXPECT_EQ(TrimmedTextToNum(Spaces(78) + "12"), 12);
  // Whatever stands past column 80 is never looked at.
  EXPECT_EQ(TrimmedTextToNum(Spaces(77) + "123" + "junk"), 123);
  // The 5 stands in column 81, so only blanks are seen.
  EXPECT_EQ(TrimmedTextToNum(Spaces(80) + "5"), NotANumber);
  EXPECT_EQ(TrimmedTextToNum("000000000000000000000000000012"), 12);
}

// INT64_MIN is the hard case: its positive counterpart does not fit an int64_t, so negating it
// before taking the digits would overflow.
TEST(NumToText, WritesShortestDecimal) {
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {-1000000, "-1000000"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumToText(c.value), c.text) << c.value;
}

TEST(NumToText, RoundTripsThroughTextToNum) {
  // INT32_MIN needs a reader that accepts a magnitude one larger than INT32_MAX, but only after a
  // minus sign.
  for (const int32_t v : {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 999999, INT32_MAX - 1}) {
    EXPECT_EQ(TextToNum(NumToText(v)), v);
  }
}

// The national letters share no fixed distance to their capitals, unlike a-z: 0x81 goes up to 0x9A
// while 0x87 goes down to 0x80. Each pair therefore needs its own entry.
TEST(FoldChar, FoldsLettersAndTheEightNationalLetters) {
  const struct {
    uint8_t from;
    uint8_t to;
  } folded[] = {
      {'a', 'A'},   {'m', 'M'},   {'z', 'Z'},   {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0x9B, 0x9D},
  };
  for (const auto& c : folded) EXPECT_EQ(FoldChar(c.from), c.to) << int{c.from};
}

TEST(FoldChar, LeavesEveryOtherCharacterAlone) {
  int changed = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int c = 0; c < 256; ++c) {
    if (FoldChar(static_cast<uint8_t>(c)) != c) ++changed;
  }
  // The count catches a stray fold of a byte that neither list names.
  EXPECT_EQ(changed, 26 + 8);
  // Capitals, accented letters without a capital here, and the neighbours of a-z.
  for (const uint8_t c :
       {uint8_t{'A'}, uint8_t{'Z'}, uint8_t{'@'}, uint8_t{'['}, uint8_t{'`'}, uint8_t{'{'},
        uint8_t{' '}, uint8_t{'1'}, uint8_t{0x83}, uint8_t{0x85}, uint8_t{0x8A}, uint8_t{0xA4},
        uint8_t{0x9A}, uint8_t{0x9D}, uint8_t{0xFF}}) {
    EXPECT_EQ(FoldChar(c), c) << int{c};
  }
}

TEST(FoldText, FoldsEveryCharacterOfACopy) {
  const std::string name =
      "ola n\x9B"
      "rdmann \x86se";
  EXPECT_EQ(FoldText(name),
            "OLA N\x9D"
            "RDMANN \x8FSE");
  EXPECT_EQ(name,
            "ola n\x9B"
            "rdmann \x86se");
  EXPECT_EQ(FoldText(""), "");
  // Folding must settle after one pass, so text that is already folded can be folded again without
  // harm.
  EXPECT_EQ(FoldText(FoldText(name)), FoldText(name));
}

// The year keeps its last two digits and every field its leading zero, so 2000 gives "00". Across
// centuries the text order fails: "991009" sorts after "000101".
TEST(FormatYymmdd, TwoDigitsEach) {
  EXPECT_EQ(FormatYymmdd(1996, 6, 15), "960615");
  EXPECT_EQ(FormatYymmdd(2000, 1, 1), "000101");
  EXPECT_EQ(FormatYymmdd(2026, 12, 31), "261231");
  EXPECT_EQ(FormatYymmdd(1999, 10, 9), "991009");
  // As texts, dates of one century compare like the dates.
  EXPECT_LT(FormatYymmdd(2026, 1, 31), FormatYymmdd(2026, 2, 1));
}

// `right` and `left` are the results of PadRight and PadLeft, named after the side that gets the
// blanks.
struct PadCase {
  std::string text;
  int width;
  std::string right;
  std::string left;
};

class PadTest : public testing::TestWithParam<PadCase> {};

TEST_P(PadTest, Right) { EXPECT_EQ(PadRight(GetParam().text, GetParam().width), GetParam().right); }
// PadLeft also cuts at the end, not at the front: "12345" in 4 columns becomes "1234", so a number
// too wide loses its last digits.
TEST_P(PadTest, Left) { EXPECT_EQ(PadLeft(GetParam().text, GetParam().width), GetParam().left); }

INSTANTIATE_TEST_SUITE_P(
    Columns, PadTest,
    testing::Values(PadCase{"12", 4, "12  ", "  12"}, PadCase{"", 3, "   ", "   "},
                    PadCase{"abc", 3, "abc", "abc"}, PadCase{"12345678", 7, "1234567", "1234567"},
                    PadCase{"12345", 4, "1234", "1234"}, PadCase{"x", 1, "x", "x"},
                    PadCase{"xyz", 1, "x", "x"},
                    PadCase{std::string(100, 'a'), 80, std::string(80, 'a'), std::string(80, 'a')},
                    PadCase{"ab", 80, "ab" + std::string(78, ' '), std::string(78, ' ') + "ab"},
                    // Outside 1..80: below is empty, above counts as 80.
                    PadCase{"ab", 0, "", ""}, PadCase{"ab", -5, "", ""},
                    PadCase{"ab", 81, "ab" + std::string(78, ' '), std::string(78, ' ') + "ab"},
                    PadCase{std::string(90, 'b'), 200, std::string(80, 'b'),
                            std::string(80, 'b')}));

// The words of eight: every byte value in every place of a word and of the
// tail, among lower-case and upper-case letters and the bytes around them.
TEST(FoldChars, FoldsAsFoldCharDoesEveryByteInEveryPlace) {
  const std::string around = "az`{AZ@[ \x7F";
  // Lengths 1 to 7 are all tail, 8 and 16 are whole words, and 19 is two words with a tail of
  // three.
  for (size_t length = 1; length <= 19; ++length) {
    for (size_t place = 0; place < length; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string text;
        // 7 and the ten characters of `around` share no factor, so stepping by 7 visits all ten
        // before repeating, and adding the length shifts the start. Length 3 takes places 3, 0 and
        // 7: "{", "a" and "[".
        for (size_t i = 0; i < length; ++i) text += around[(i * 7 + length) % around.size()];
        text[place] = static_cast<char>(value);
        std::string expected;
        for (const char c : text) expected += static_cast<char>(FoldChar(static_cast<uint8_t>(c)));
        // The filler makes a byte that FoldChars never wrote show up as a mismatch, unless "?" is
        // what was expected there.
        std::string folded(length, '?');
        FoldChars(reinterpret_cast<const uint8_t*>(text.data()), length, folded.data());
        // ASSERT stops at the first mismatch; one fault could otherwise be reported for thousands
        // of texts.
        ASSERT_EQ(folded, expected)
            << "length " << length << " place " << place << " byte " << value;
      }
    }
  }
}

}  // namespace
}  // namespace kw
