/*
 * Runs RecordFile against a real seven-byte file with two-byte records, so that the odd last byte
 * exercises the part-record rules. Cases open through the door's own file table and compare either
 * the returned values or the bytes left on disk. The simulated DOS also counts and fails single
 * reads and writes, which shows how many system calls an operation made.
 */
#include "door/store/record_file.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::StoreFixture;

class RecordFileTest : public ::testing::Test {
 protected:
  // KW.IDX holds records of 2 bytes: "ab", "cd", "ef" and a part record "g".
  RecordFileTest() { f_.WriteFile("KW.IDX", "abcdefg"); }

  RecordFile Open(bool forWriting = false) {
    return f_.files.OpenWithRetry(dfDoorIndex, forWriting);
  }

  StoreFixture f_;
};

TEST_F(RecordFileTest, APartRecordAtTheEndDoesNotCount) {
  RecordFile file = Open();
  // Seven bytes divided by two gives 3; the remaining "g" is dropped by the integer division.
  EXPECT_EQ(file.RecordCount(), 3);
}

TEST_F(RecordFileTest, ReadsWholeRecordsOnly) {
  RecordFile file = Open();
  std::array<uint8_t, 2> record{};
  // Record 2 is read before record 0 to show that reads seek for themselves and need no ascending
  // order.
  ASSERT_TRUE(file.ReadRecord(2, record));
  EXPECT_EQ(Bytes(record), "ef");
  EXPECT_TRUE(file.ReadRecord(0, record));
  EXPECT_EQ(Bytes(record), "ab");
  EXPECT_FALSE(file.ReadRecord(3, record)) << "only one byte of record 3 is there";
  EXPECT_FALSE(file.ReadRecord(4, record)) << "beyond the end";
  EXPECT_FALSE(file.ReadRecord(-1, record));
  std::array<uint8_t, 3> wrongLength{};
  EXPECT_FALSE(file.ReadRecord(0, wrongLength));
}

TEST_F(RecordFileTest, WritesInPlaceAndAppendsAtTheCount) {
  {
    RecordFile file = Open(true);
    const std::array<uint8_t, 2> xy = {'x', 'y'};
    EXPECT_TRUE(file.WriteRecord(1, xy));
    // Record 3 starts at byte 6, where "g" stands, so the file grows from seven to eight bytes and
    // the count becomes 4.
    EXPECT_TRUE(file.WriteRecord(3, xy)) << "replaces the part record";
    EXPECT_FALSE(file.WriteRecord(-1, xy));
    EXPECT_EQ(file.RecordCount(), 4);
    EXPECT_EQ(file.Close(), platform::deOk);
  }
  EXPECT_EQ(f_.ReadFile("KW.IDX"), "abxyefxy");
}

TEST_F(RecordFileTest, WritesRunsOfWholeRecordsInOneWrite) {
  {
    RecordFile file = Open(true);
    const std::string run = "wxyz";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(run.data()), run.size());
    EXPECT_TRUE(file.WriteRecords(1, bytes));
    EXPECT_FALSE(file.WriteRecords(0, bytes.first(3))) << "a part record";
    EXPECT_FALSE(file.WriteRecords(0, {}));
    EXPECT_FALSE(file.WriteRecords(-1, bytes));
    EXPECT_EQ(file.Close(), platform::deOk);
  }
  EXPECT_EQ(f_.ReadFile("KW.IDX"), "abwxyzg");
  // Four bytes went out as one write, and the three refused calls returned before reaching DOS.
  EXPECT_EQ(f_.dos.WriteCount("KW.IDX"), 1);
}

TEST_F(RecordFileTest, AFailedWriteIsReported) {
  RecordFile file = Open(true);
  // Fails just the next write: the first WriteRecord is refused and the same call then succeeds,
  // so an error does not close the handle.
  f_.dos.FailWriteNumber("KW.IDX", 1);
  const std::array<uint8_t, 2> xy = {'x', 'y'};
  EXPECT_FALSE(file.WriteRecord(0, xy));
  EXPECT_TRUE(file.WriteRecord(0, xy));
}

TEST_F(RecordFileTest, ReadsABlockFromAnOffsetInOneRead) {
  RecordFile file = Open();
  std::array<uint8_t, 4> buffer{};
  EXPECT_EQ(file.ReadBlock(1, buffer), 4u);
  EXPECT_EQ(Bytes(buffer), "bcde");
  EXPECT_EQ(file.ReadBlock(5, buffer), 2u) << "fewer at the end";
  EXPECT_EQ(file.ReadBlock(7, buffer), 0u);
  EXPECT_EQ(file.ReadBlock(-1, buffer), std::nullopt);
  f_.dos.FailReadNumber("KW.IDX", 1);
  EXPECT_EQ(file.ReadBlock(0, buffer), std::nullopt);
  // The reads at 1, 5 and 7 and the failed one make four; the negative offset was refused before
  // any read.
  EXPECT_EQ(f_.dos.ReadCount("KW.IDX"), 4);
}

TEST_F(RecordFileTest, ClosesOnceWhenGoneOrMoved) {
  {
    RecordFile first = Open(true);
    RecordFile second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
  }
  // Closed: an exclusive open succeeds at once.
  RecordFile again = Open(true);
  EXPECT_TRUE(again);
  // One open per Open call: had the moved handle left the file held, the second would have needed
  // retries.
  EXPECT_EQ(f_.dos.OpenCount("KW.IDX"), 2);
  EXPECT_EQ(again.Close(), platform::deOk);
  EXPECT_EQ(again.Close(), platform::deOk) << "a second close is harmless";
  std::array<uint8_t, 2> record{};
  EXPECT_FALSE(again.ReadRecord(0, record));
  EXPECT_EQ(again.RecordCount(), std::nullopt);
}

}  // namespace
}  // namespace kw
