/*
 * Checks the record from both sides against a hand-written byte image: the setters must produce it
 * and the getters must read it back. Further tests cover the bytes of a negative size, the
 * survival of bytes outside the named fields, and a table of cases for the counting rule. Each
 * test builds its own record, so none depends on the order they run in.
 */
#include "common/fildir_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kw {
namespace {

// The bytes a record with known field values must have, written out by hand.
std::array<uint8_t, FildirRecord::kRecordLength> GoldenRecord() {
  // The empty braces zero the array, so a byte no put call touches is expected to be 0, as in a
  // default-built record.
  std::array<uint8_t, FildirRecord::kRecordLength> golden{};
  auto put = [&golden](size_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), golden.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put(0x00, {0x01});                    // entryMark
  put(0x79, {0x78, 0x56, 0x34, 0x12});  // fileSize 0x12345678
  put(0x7D, {0xFE, 0xFF});              // uploaderNumber -2
  put(0x7F, {0x01, 0x80});              // excludeWord 0x8001
  put(0x86, {0x34, 0x92});              // includeWord 0x9234
  return golden;
}

TEST(FildirRecordTest, EncodesFieldsAtTheirOffsets) {
  FildirRecord record;
  record.setEntryMark(0x01);
  record.setFileSize(0x12345678);
  record.setUploaderNumber(-2);
  record.setExcludeWord(0x8001);
  // 0x9234 is 37428, above the int16_t maximum of 32767; subtracting 0x10000 gives -28108, the
  // signed value with the same 16 bits.
  record.setIncludeWord(static_cast<int16_t>(0x9234 - 0x10000));
  auto golden = GoldenRecord();
  // Compares the whole record, so a setter that wrote outside its own field would fail here too.
  EXPECT_TRUE(std::equal(golden.begin(), golden.end(), record.bytes().begin()));
}

TEST(FildirRecordTest, DecodesFieldsFromStoredBytes) {
  auto golden = GoldenRecord();
  FildirRecord record{std::span<const uint8_t, FildirRecord::kRecordLength>(golden)};
  EXPECT_EQ(record.entryMark(), 0x01);
  EXPECT_EQ(record.fileSize(), 0x12345678);
  EXPECT_EQ(record.uploaderNumber(), -2);
  EXPECT_EQ(record.excludeWord(), 0x8001);
  EXPECT_EQ(record.includeWord(), 0x9234 - 0x10000);
}

TEST(FildirRecordTest, NegativeFileSizeRoundTrips) {
  FildirRecord record;
  record.setFileSize(-5);
  EXPECT_EQ(record.fileSize(), -5);
  // -5 is 0xFFFFFFFB in two's complement; stored low byte first, that puts 0xFB at 0x79 and the
  // sign-filled top byte at 0x7C.
  EXPECT_EQ(record.bytes()[0x79], 0xFB);
  EXPECT_EQ(record.bytes()[0x7C], 0xFF);
}

TEST(FildirRecordTest, SettersLeaveEveryOtherByteAsStored) {
  std::array<uint8_t, FildirRecord::kRecordLength> stored{};
  // Multiplying by 7, an odd number, gives each index a different byte value. The one zero falls
  // at index 219, outside the fields, so every field byte starts non-zero and clearing it shows.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7 + 3);
  FildirRecord record{std::span<const uint8_t, FildirRecord::kRecordLength>(stored)};
  record.setEntryMark(0);
  record.setFileSize(0);
  record.setUploaderNumber(0);
  record.setExcludeWord(0);
  record.setIncludeWord(0);
  // The 11 bytes the five setters cover. 0x81 to 0x85 lie between excludeWord and includeWord and
  // must keep their stored values.
  const std::vector<size_t> fieldBytes = {0x00, 0x79, 0x7A, 0x7B, 0x7C, 0x7D,
                                          0x7E, 0x7F, 0x80, 0x86, 0x87};
  for (size_t i = 0; i < stored.size(); ++i) {
    bool isField = std::find(fieldBytes.begin(), fieldBytes.end(), i) != fieldBytes.end();
    EXPECT_EQ(record.bytes()[i], isField ? 0 : stored[i]) << "byte " << i;
  }
}

struct CountingCase {
  const char* name;
  uint8_t entryMark;
  int16_t uploaderNumber;
  uint16_t excludeWord;
  int16_t includeWord;
  bool counted;
};

class FildirCountingTest : public ::testing::TestWithParam<CountingCase> {};

TEST_P(FildirCountingTest, AppliesTheCountingRule) {
  const CountingCase& c = GetParam();
  FildirRecord record;
  record.setEntryMark(c.entryMark);
  record.setUploaderNumber(c.uploaderNumber);
  record.setExcludeWord(c.excludeWord);
  record.setIncludeWord(c.includeWord);
  // The size is the same in every case, as IsCounted does not look at it.
  record.setFileSize(1000);
  EXPECT_EQ(record.IsCounted(), c.counted);
}

// Cases come in groups that vary one condition while the others would let the file count. The name
// field becomes the test name's suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FildirCountingTest,
    ::testing::Values(CountingCase{"Plain", 1, 5, 0, 0, true},
                      CountingCase{"SysOp", 1, 0, 0, 0, true},
                      CountingCase{"NoUploader", 1, -1, 0, 0, false},
                      CountingCase{"MostNegativeUploader", 1, INT16_MIN, 0, 0, false},
                      CountingCase{"EntryMarkZero", 0, 5, 0, 0, false},
                      CountingCase{"AnyNonZeroMark", 0xFF, 5, 0, 0, true},
                      CountingCase{"KilledPrivate", 1, 5, 1, -1, false},
                      CountingCase{"ExcludeHighBit", 1, 5, 0x8000, INT16_MIN, false},
                      CountingCase{"IncludeNegativeExcludeZero", 1, 5, 0, -1, true},
                      CountingCase{"IncludeZeroAnyExclude", 1, 5, 0xFFFF, 0, true},
                      CountingCase{"IncludePositiveAnyExclude", 1, 5, 1, 7, true}),
    [](const ::testing::TestParamInfo<CountingCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kw
