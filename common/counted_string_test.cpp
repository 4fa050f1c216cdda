/*
 * Checks counted strings in a 16-byte record filled with a marker byte, so writes outside the
 * field show up. Tests encode and decode at small capacities, or set the length byte by hand to
 * imitate damaged records.
 */
#include "common/counted_string.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace kw {
namespace {

class CountedStringTest : public testing::Test {
 protected:
  // 0xEE is neither zero padding nor a character the tests store, so an untouched byte can be told
  // from a cleared one.
  CountedStringTest() { record.fill(0xEE); }

  std::array<uint8_t, 16> record;
};

TEST_F(CountedStringTest, EncodeWritesLengthCharactersAndZeros) {
  EncodeCountedString(record, 2, 6, "abc");
  const std::array<uint8_t, 16> expected = {0xEE, 0xEE, 3,    'a',  'b',  'c',  0,    0,
                                            0,    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(record, expected);
  EXPECT_EQ(DecodeCountedString(record, 2, 6), "abc");
}

TEST_F(CountedStringTest, EncodeCutsToCapacity) {
  EncodeCountedString(record, 0, 4, "abcdefgh");
  EXPECT_EQ(record[0], 4);
  EXPECT_EQ(DecodeCountedString(record, 0, 4), "abcd");
  // Length byte plus four characters fill 0 to 4, so 5 is the first byte outside the field.
  EXPECT_EQ(record[5], 0xEE);
}

TEST_F(CountedStringTest, EmptyAndFullTexts) {
  EncodeCountedString(record, 0, 3, "");
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(record[1], 0);
  EXPECT_EQ(DecodeCountedString(record, 0, 3), "");
  EncodeCountedString(record, 0, 3, "xyz");
  EXPECT_EQ(DecodeCountedString(record, 0, 3), "xyz");
  EXPECT_EQ(record[4], 0xEE);
}

TEST_F(CountedStringTest, CharactersPastTheLengthAreNotRead) {
  const std::array<uint8_t, 6> stored = {2, 'h', 'i', 'x', 'x', 'x'};
  EXPECT_EQ(DecodeCountedString(stored, 0, 5), "hi");
}

TEST_F(CountedStringTest, DamagedLengthNeverReadsPastTheField) {
  // The capacity sets the limit in the first two cases. With capacity 40 the record does: 16 bytes
  // less the length byte leave 15.
  const struct {
    uint8_t lengthByte;
    size_t capacity;
    size_t expected;
  } cases[] = {{5, 4, 4}, {255, 4, 4}, {255, 40, 15}, {200, 15, 15}};
  for (const auto& c : cases) {
    record[0] = c.lengthByte;
    EXPECT_EQ(DecodeCountedString(record, 0, c.capacity).size(), c.expected) << int{c.lengthByte};
  }
}

TEST_F(CountedStringTest, KeepsEveryByteValue) {
  // The explicit length 3 is needed because a plain literal would end at its leading NUL.
  const std::string text("\x00\xFF\x9B", 3);
  EncodeCountedString(record, 0, 5, text);
  EXPECT_EQ(DecodeCountedString(record, 0, 5), text);
}

TEST(Cut, ToAtMostLength) {
  EXPECT_EQ(Cut("abcdef", 3), "abc");
  EXPECT_EQ(Cut("ab", 3), "ab");
  EXPECT_EQ(Cut("", 3), "");
  // Length 0 is allowed and gives an empty text.
  EXPECT_EQ(Cut("abc", 0), "");
}

}  // namespace
}  // namespace kw
