#include "common/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"

namespace kw {
namespace {

struct KeyCase {
  std::string name;
  NameKey key;
};

class ComputeNameKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ComputeNameKeyTest, MatchesTheKeyRule) {
  EXPECT_EQ(ComputeNameKey(GetParam().name), GetParam().key) << '"' << GetParam().name << '"';
  // USERS.IDX keys are made from the folded name; folding first changes nothing.
  EXPECT_EQ(ComputeNameKey(FoldText(GetParam().name)), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ComputeNameKeyTest,
    testing::Values(KeyCase{"JOHN SMITH", 10 * 1024 + 19 * 32 + 13},            // 10861
                    KeyCase{"john smith", 10861}, KeyCase{"SYSOP", 19 * 1024},  // 19456
                    KeyCase{"Ola  Nordmann", 15 * 1024 + 14 * 32 + 15},         // 15823
                    KeyCase{"JOHN Q", 10784}, KeyCase{"", 0}, KeyCase{"J", 10 * 1024},
                    KeyCase{"A B", 1 * 1024 + 2 * 32},
                    // Only the first word's first character counts, however long.
                    KeyCase{"JONATHAN-PAUL O'BRIEN", 10 * 1024 + 15 * 32 + 31},
                    // The second word starts after the first space, even at position 2.
                    KeyCase{"J SMITH", 10 * 1024 + 19 * 32 + 13},
                    // A leading space: the first code is 0, and the walk starts at 2.
                    KeyCase{" JOHN SMITH", 0 * 1024 + 19 * 32 + 13}, KeyCase{"JOHN ", 10 * 1024},
                    KeyCase{"JOHN   ", 10 * 1024},
                    KeyCase{"\x9Bystein \x86s", 15 * 1024 + 1 * 32 + 19},  // øystein ås
                    KeyCase{"\x9D"
                            "YSTEIN \x8F"
                            "S",
                            15 * 1024 + 1 * 32 + 19},  // ØYSTEIN ÅS
                    KeyCase{"\xA5"
                            "ONO \xA4"
                            "A",
                            31 * 1024 + 31 * 32 + 1},  // Ñ, ñ are no N
                    KeyCase{"1ST 2ND", 31 * 1024 + 31 * 32 + 14}));

TEST(ComputeNameKey, CaseAndNordicLettersGiveTheSameKey) {
  EXPECT_EQ(ComputeNameKey("ola nordmann"), ComputeNameKey("OLA NORDMANN"));
  EXPECT_EQ(ComputeNameKey("\x9Bla n\x9Brdmann"), ComputeNameKey("\x9Dla n\x9Drdmann"));
  EXPECT_EQ(ComputeNameKey("\x9Bla n\x9Brdmann"), ComputeNameKey("OLA NORDMANN"));
  EXPECT_EQ(FoldText("\x9Bla n\x9Brdmann"), FoldText("\x9Dla N\x9DRDMANN"));
}

TEST(ComputeNameKey, OnlyTheFirstThirtyCharactersCount) {
  const std::string first(29, 'A');  // the second word starts at position 31
  EXPECT_EQ(ComputeNameKey(first + " SMITH"), 1 * 1024);
  // Position 30 is the last one looked at: its letter is the second code, the
  // third falls past the cut.
  const std::string upTo28(28, 'A');
  EXPECT_EQ(ComputeNameKey(upTo28 + " SMITH"), 1 * 1024 + 19 * 32);
  const std::string upTo27(27, 'A');
  EXPECT_EQ(ComputeNameKey(upTo27 + " SMITH"), 1 * 1024 + 19 * 32 + 13);
  EXPECT_EQ(ComputeNameKey(std::string(40, 'B')), 2 * 1024);
}

// The first space is looked for eight bytes at a time: every place of it in
// names up to past the cut, among bytes that are nearly a space (0x00, 0x20
// with a high bit, 0x21, 0x1F) and after a run of spaces, against the rule
// written out byte by byte.
TEST(ComputeNameKey, FindsTheFirstSpaceWhereverItIs) {
  const auto plainKey = [](const std::string& name) {
    const size_t length = std::min<size_t>(name.size(), 30);
    const auto code = [&](size_t i) -> unsigned {
      return i < length ? LetterCode(static_cast<uint8_t>(name[i])) : 0U;
    };
    size_t i = 1;
    while (i < length && name[i] != ' ') ++i;
    ++i;
    while (i < length && name[i] == ' ') ++i;
    return static_cast<NameKey>(code(0) << 10 | code(i) << 5 | code(i + 1));
  };
  const std::string nearSpaces = std::string("\x00\xA0\x21\x1F", 4);
  for (size_t length = 1; length <= 34; ++length) {
    for (size_t space = 0; space <= length; ++space) {
      for (size_t spaces = 1; spaces <= 3; ++spaces) {
        std::string name;
        for (size_t i = 0; i < length; ++i) {
          name += i % 5 == 3 ? nearSpaces[i % nearSpaces.size()] : static_cast<char>('B' + i % 20);
        }
        name.replace(std::min(space, name.size()), 0, std::string(spaces, ' '));
        ASSERT_EQ(ComputeNameKey(name), plainKey(name))
            << "length " << length << " space at " << space << " x" << spaces;
      }
    }
  }
}

TEST(ComputeNameKey, BitFifteenIsAlwaysClear) {
  EXPECT_EQ(ComputeNameKey("\xFF \xFF\xFF"), 31 * 1024 + 31 * 32 + 31);
  EXPECT_EQ(ComputeNameKey("\xFF \xFF\xFF") & 0x8000, 0);
}

// Every value of the letter-code table, in its own groups.
TEST(LetterCode, EveryListedValue) {
  const struct {
    uint8_t code;
    std::vector<uint8_t> values;
  } groups[] = {
      {0, {0x20}},
      {1, {0x41, 0x61, 0x83, 0x84, 0x85, 0x86, 0x8E, 0x8F, 0x91, 0x92, 0xA0}},
      {3, {0x43, 0x63, 0x80, 0x87}},
      {5, {0x45, 0x65, 0x82, 0x88, 0x89, 0x8A, 0x90}},
      {9, {0x49, 0x69, 0x8B, 0x8C, 0x8D, 0xA1}},
      {15, {0x4F, 0x6F, 0x93, 0x94, 0x95, 0x99, 0x9B, 0x9D, 0xA2}},
      {21, {0x55, 0x75, 0x81, 0x96, 0x97, 0x9A, 0xA3}},
      {25, {0x59, 0x79, 0x98}},
  };
  int codes[256];
  for (int c = 0; c < 256; ++c) codes[c] = -1;
  for (int letter = 0; letter < 26; ++letter) {
    codes['A' + letter] = letter + 1;
    codes['a' + letter] = letter + 1;
  }
  for (const auto& g : groups) {
    for (const uint8_t v : g.values) codes[v] = g.code;
  }
  for (int c = 0; c < 256; ++c) {
    const int expected = codes[c] < 0 ? 31 : codes[c];
    EXPECT_EQ(LetterCode(static_cast<uint8_t>(c)), expected) << std::hex << c;
  }
}

TEST(NameFoldTable, FoldsWithoutChangingLetterCodes) {
  for (int c = 0; c < 256; ++c) {
    const uint8_t folded = NameFoldTable[static_cast<size_t>(c)];
    EXPECT_EQ(LetterCode(folded), LetterCode(static_cast<uint8_t>(c))) << std::hex << c;
    // Space stays, and nothing else becomes a space: words stay where they were.
    EXPECT_EQ(folded == ' ', c == ' ') << std::hex << c;
    // Folding twice is folding once.
    EXPECT_EQ(NameFoldTable[folded], folded) << std::hex << c;
  }
}

TEST(NameFoldTable, UpperCaseOrBaseLetter) {
  const struct {
    uint8_t from;
    uint8_t to;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {'~', '~'},
      {0x9B, 0x9D}, {0x86, 0x8F}, {0x91, 0x92}, {0x84, 0x8E}, {0x94, 0x99},  // ø å æ ä ö
      {0x81, 0x9A}, {0x82, 0x90}, {0x87, 0x80},                              // ü é ç
      {0x85, 'A'},  {0x8A, 'E'},  {0xA1, 'I'},  {0xA2, 'O'},  {0xA3, 'U'},
      {0x98, 'Y'},  {0xA4, 0xA4}, {0xA5, 0xA5}, {0xE1, 0xE1}, {0x00, 0x00},  // ñ Ñ ß stay
  };
  for (const auto& c : cases) EXPECT_EQ(NameFoldTable[c.from], c.to) << std::hex << int{c.from};
}

}  // namespace
}  // namespace kw
