/*
 * Calls the update directly with hand-made totals, without the questions or the FILDIR scan, and
 * checks the records on disk, the counter on the screen and how many reads and writes were made.
 * The call counts matter because records go through in blocks and unchanged ones are left
 * unwritten, which the final contents alone would not show. Faults are set on the simulated DOS
 * before the update starts, by the number of the read or write that is to fail.
 */
#include "upstat/users_update.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hosted/hosted_dos.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/upstat/bbs_fixture.h"

namespace kw::upstat {
namespace {

using testing::FirstDifference;
using testing::PatternedUsers;
using testing::WithUploaded;

// `files_` is declared before `machine_`, which is built from it, and the two references follow
// the machine they point into.
class UsersUpdateTest : public ::testing::Test {
 protected:
  // Writes `users` as USERS.DAT and updates it with `totals`.
  UpstatError Update(const std::vector<BbsUser>& users, const std::vector<uint32_t>& totals) {
    testsupport::WriteUsersFile(dir_.path().string(), users);
    auto file = dos_.Open(dir_ / "USERS.DAT", platform::omCompatibility);
    EXPECT_TRUE(file.ok());
    // Moves the cursor to row 2. The update begins with a line break of its own, so its heading
    // lands on row 3 and the counter on row 4, the rows the tests read.
    console_.Write("\r\n");
    UpstatError error = UpdateUsers(console_, dos_, file.value, totals);
    // Compatibility mode holds the file exclusively, so it is closed before a test reads the
    // records back.
    dos_.Close(file.value);
    return error;
  }
  std::vector<BbsUser> Stored() const { return testsupport::ReadUsersFile(dir_.path().string()); }

  kw::testsupport::TempDir dir_;
  platform::hosted::HostedDos files_{nullptr};
  platform::sim::SimMachine machine_{files_};
  platform::sim::SimDos& dos_ = machine_.dos;
  platform::sim::SimConsole& console_ = machine_.console;
};

// Totals are passed as unsigned but stored as signed 32-bit numbers: 0xFFFFFFFF becomes -1 and
// 0x80000000 becomes INT32_MIN.
TEST_F(UsersUpdateTest, SetsEveryTotalAndKeepsEveryOtherByte) {
  auto users = PatternedUsers(5);
  ASSERT_EQ(Update(users, {10, 0, 0xFFFFFFFF, 0x80000000u, 7}), ueNone);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, {10, 0, -1, INT32_MIN, 7})), -1);
  EXPECT_EQ(console_.screen().RowText(3), "Linking uploaded bytes to users file.");
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: 5 OK.");
  EXPECT_EQ(console_.CursorRow(), 5);
  // Each record read and written once, in place: all five in one block.
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 1);
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 1);
}

TEST_F(UsersUpdateTest, GoesThroughTheFileABlockAtATime) {
  // 2 * 128 + 3 = 259 records make blocks of 128, 128 and 3, hence three reads and three writes.
  const size_t count = 2 * kUpdateBlockRecords + 3;
  auto users = PatternedUsers(count);
  std::vector<uint32_t> totals(count);
  std::vector<int32_t> uploaded(count);
  for (size_t n = 0; n < count; ++n) {
    // Different for each record, so a total written to the wrong record or block would be noticed.
    totals[n] = static_cast<uint32_t>(n * 1000 + 1);
    uploaded[n] = static_cast<int32_t>(totals[n]);
  }
  ASSERT_EQ(Update(users, totals), ueNone);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, uploaded)), -1);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: " + std::to_string(count) + " OK.");
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 3);
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 3);
}

// The changes fall in records 133, 137 and 256. The second block is written from 133 to 137 in one
// go, which leaves the file position at record 138, so the update must seek to 256 before it reads
// the third block.
TEST_F(UsersUpdateTest, OnlyChangedRecordsAreWritten) {
  // Three blocks: the first up to date, the second with two changes in its
  // middle, the third with one at its start, read after that short write.
  const size_t count = 2 * kUpdateBlockRecords + 3;
  const int32_t stale = 0x01020304;
  // Gives the records the same total that `totals` starts with, so only those altered in the loop
  // below count as changed.
  auto users = PatternedUsers(count, stale);
  std::vector<uint32_t> totals(count, static_cast<uint32_t>(stale));
  std::vector<int32_t> uploaded(count, stale);
  for (const size_t n :
       {kUpdateBlockRecords + 5, kUpdateBlockRecords + 9, 2 * kUpdateBlockRecords}) {
    totals[n] = static_cast<uint32_t>(n);
    uploaded[n] = static_cast<int32_t>(n);
  }
  ASSERT_EQ(Update(users, totals), ueNone);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, uploaded)), -1);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: " + std::to_string(count) + " OK.");
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 3);
  // One write each for the second and third blocks; the first has no changed record and gets none.
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 2);
}

TEST_F(UsersUpdateTest, CounterOverwritesItselfInColumn16) {
  const size_t count = kUpdateBlockRecords + 12;
  auto users = PatternedUsers(count);
  // The read of the second block fails: the counter shows its first user
  // alone, not 0123...
  dos_.FailReadNumber("USERS.DAT", 2);
  ASSERT_EQ(Update(users, std::vector<uint32_t>(count, 1)), ueReadUsers);
  // The counter has just gone from 127 to 128, each number written over the one before.
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: " + std::to_string(kUpdateBlockRecords));
  // "Updating user: " takes 15 columns. The cursor goes back to column 16 after each number, also
  // before the error return.
  EXPECT_EQ(console_.CursorColumn(), 16);
  EXPECT_EQ(console_.CursorRow(), 4);
}

// `failWrite` picks which kind of call fails, always the second one on USERS.DAT.
struct FaultCase {
  const char* name;
  bool failWrite;
  UpstatError error;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class UsersUpdateFaultTest : public UsersUpdateTest,
                             public ::testing::WithParamInterface<FaultCase> {};

// The second call belongs to the second block, so records 0 to 127 have their new totals and 128
// to 257 keep the old ones.
TEST_P(UsersUpdateFaultTest, BlocksBeforeTheFaultAreRewrittenTheRestUntouched) {
  const size_t count = 2 * kUpdateBlockRecords + 2;
  auto users = PatternedUsers(count);
  if (GetParam().failWrite) {
    dos_.FailWriteNumber("USERS.DAT", 2);
  } else {
    dos_.FailReadNumber("USERS.DAT", 2);
  }
  std::vector<uint32_t> totals(count);
  for (size_t n = 0; n < count; ++n) totals[n] = static_cast<uint32_t>(n + 7);
  EXPECT_EQ(Update(users, totals), GetParam().error);
  // Shorter than the list of users on purpose: the records past its end are expected as they were.
  std::vector<int32_t> firstBlock(kUpdateBlockRecords);
  for (size_t n = 0; n < kUpdateBlockRecords; ++n) firstBlock[n] = static_cast<int32_t>(n + 7);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, firstBlock)), -1);
  // The failed write is counted too. After a failed read there is nothing to write back, which
  // leaves the first block's write alone.
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), GetParam().failWrite ? 2 : 1);
  // A block is written only after its records have been counted through, so a failed write leaves
  // 2 * 128 - 1 = 255 showing. A failed read stops at the block's first record, 128.
  const size_t shown = GetParam().failWrite ? 2 * kUpdateBlockRecords - 1 : kUpdateBlockRecords;
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: " + std::to_string(shown));
}

INSTANTIATE_TEST_SUITE_P(Faults, UsersUpdateFaultTest,
                         ::testing::Values(FaultCase{"Read", false, ueReadUsers},
                                           FaultCase{"Write", true, ueWriteUsers}),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return param.param.name;
                         });

// With no totals the block loop is not entered, and the closing line gives the count as 0.
TEST_F(UsersUpdateTest, NoUsersWritesNothing) {
  ASSERT_EQ(Update({}, {}), ueNone);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: 0 OK.");
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 0);
}

// A file with `count` records updated with one total more: the whole
// records are rewritten and the counter stops at the first missing one.
class UsersUpdateShortFileTest : public UsersUpdateTest,
                                 public ::testing::WithParamInterface<size_t> {};

// With 2 records the block asks for 3 and gets 2, so those are written back before the error. With
// 128 the first block is complete, and the second read finds nothing.
TEST_P(UsersUpdateShortFileTest, FileShorterThanItsTotalsIsAReadError) {
  const size_t count = GetParam();
  auto users = PatternedUsers(count);
  // The extra total belongs to the missing record and is not used; the counter stops at its
  // number, which equals `count`.
  std::vector<uint32_t> totals(count + 1);
  std::vector<int32_t> uploaded(count);
  for (size_t n = 0; n < count; ++n) {
    totals[n] = static_cast<uint32_t>(n + 1);
    uploaded[n] = static_cast<int32_t>(n + 1);
  }
  EXPECT_EQ(Update(users, totals), ueReadUsers);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, uploaded)), -1);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: " + std::to_string(count));
}

// The end inside a block, and at the start of one.
INSTANTIATE_TEST_SUITE_P(Ends, UsersUpdateShortFileTest,
                         ::testing::Values(size_t{2}, kUpdateBlockRecords));

}  // namespace
}  // namespace kw::upstat
