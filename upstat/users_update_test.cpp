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
#include "upstat/bbs_fixture.h"

namespace kw::upstat {
namespace {

using testing::FirstDifference;
using testing::PatternedUsers;
using testing::WithUploaded;

class UsersUpdateTest : public ::testing::Test {
 protected:
  // Writes `users` as USERS.DAT and updates it with `totals`.
  UpstatError Update(const std::vector<BbsUser>& users, const std::vector<uint32_t>& totals) {
    testsupport::WriteUsersFile(dir_.path().string(), users);
    auto file = dos_.Open(dir_ / "USERS.DAT", platform::omCompatibility);
    EXPECT_TRUE(file.ok());
    console_.Write("\r\n");
    UpstatError error = UpdateUsers(console_, dos_, file.value, totals);
    dos_.Close(file.value);
    return error;
  }
  std::vector<BbsUser> Stored() const { return testsupport::ReadUsersFile(dir_.path().string()); }

  kw::testsupport::TempDir dir_;
  platform::sim::SimMachine machine_;
  platform::sim::SimDos& dos_ = machine_.dos;
  platform::sim::SimConsole& console_ = machine_.console;
};

TEST_F(UsersUpdateTest, SetsEveryTotalAndKeepsEveryOtherByte) {
  auto users = PatternedUsers(5);
  ASSERT_EQ(Update(users, {10, 0, 0xFFFFFFFF, 0x80000000u, 7}), ueNone);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, {10, 0, -1, INT32_MIN, 7})), -1);
  EXPECT_EQ(console_.screen().RowText(3), "Linking uploaded bytes to users file.");
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: 5 OK.");
  EXPECT_EQ(console_.CursorRow(), 5);
  // Each record read and written once, in place.
  EXPECT_EQ(dos_.ReadCount("USERS.DAT"), 5);
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 5);
}

TEST_F(UsersUpdateTest, CounterOverwritesItselfInColumn16) {
  auto users = PatternedUsers(12);
  // The read of user 10 fails: the counter shows 10 alone, not 0123...10.
  dos_.FailReadNumber("USERS.DAT", 11);
  ASSERT_EQ(Update(users, std::vector<uint32_t>(12, 1)), ueReadUsers);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: 10");
  EXPECT_EQ(console_.CursorColumn(), 16);
  EXPECT_EQ(console_.CursorRow(), 4);
}

struct FaultCase {
  const char* name;
  bool failWrite;
  UpstatError error;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class UsersUpdateFaultTest : public UsersUpdateTest,
                             public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UsersUpdateFaultTest, RecordsBeforeTheFaultAreRewrittenTheRestUntouched) {
  auto users = PatternedUsers(4);
  if (GetParam().failWrite) {
    dos_.FailWriteNumber("USERS.DAT", 3);
  } else {
    dos_.FailReadNumber("USERS.DAT", 3);
  }
  EXPECT_EQ(Update(users, {11, 22, 33, 44}), GetParam().error);
  auto expected = WithUploaded(users, {11, 22});
  EXPECT_EQ(FirstDifference(Stored(), expected), -1);
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), GetParam().failWrite ? 3 : 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, UsersUpdateFaultTest,
                         ::testing::Values(FaultCase{"Read", false, ueReadUsers},
                                           FaultCase{"Write", true, ueWriteUsers}),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return param.param.name;
                         });

TEST_F(UsersUpdateTest, NoUsersWritesNothing) {
  ASSERT_EQ(Update({}, {}), ueNone);
  EXPECT_EQ(console_.screen().RowText(4), "Updating user: 0 OK.");
  EXPECT_EQ(dos_.WriteCount("USERS.DAT"), 0);
}

TEST_F(UsersUpdateTest, FileShorterThanItsTotalsIsAReadError) {
  auto users = PatternedUsers(2);
  EXPECT_EQ(Update(users, {1, 2, 3}), ueReadUsers);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users, {1, 2})), -1);
}

}  // namespace
}  // namespace kw::upstat
