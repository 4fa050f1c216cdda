#include "door/engine/upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/name_key.h"
#include "door/engine/score.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "door/store/door_users.h"
#include "platform/screen_model.h"
#include "testsupport/door/engine/activity_log_test_support.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using doortest::Bytes;
using doortest::DoorTestFixture;
using testsupport::MakeBbsUser;

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

std::string CountLine(std::string_view paddedCount) {
  return "Upgraded users    : " + std::string(paddedCount) + " - Upgrade points adjusted.\r\n";
}

// `file` with record `number`'s upgradePoints set to `points`, every other
// byte as it was.
std::string WithUpgradePoints(std::string file, int32_t number, int32_t points) {
  DoorUserBytes record{};
  const size_t at = static_cast<size_t>(number) * kDoorUserRecordLength;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
  EncodeSigned32(record, door_user_layout::kUpgradePoints, points);
  return file.replace(at, record.size(), Bytes(record));
}

TEST(UpgradePointsForTest, NegativeTotalsAreLiftedToZeroOthersGetNone) {
  const std::pair<int32_t, int32_t> cases[] = {
      {-100, 100},
      {-1, 1},
      {0, 0},
      {1, 0},
      {50, 0},
      {kMax32, 0},
      {kMin32 + 1, kMax32},
      // No 32-bit opposite: held at the top, never wrapped round.
      {kMin32, kMax32},
  };
  for (const auto& [total, points] : cases) {
    EXPECT_EQ(UpgradePointsFor(total), points) << "total " << total;
  }
}

// A board whose point table counts an uploaded file +1, a downloaded file -1
// and nothing else, so a user's points scored are set through two counters;
// bonus points come from one comment each. Users are added, then laid out in
// USERS.DAT, KW.USR and KW.CMT at once.
class UpgradeBoard {
 public:
  UpgradeBoard() {
    f.WriteEmptyDoorFiles();
    DoorConfig& c = f.config;
    c.pointsPer10UploadedKb = c.pointsPer10DownloadedKb = c.pointsPerMessageWritten = 0;
    c.pointsPer100MessagesRead = c.pointsPer100MessagesDumped = c.pointsPer10Logons = 0;
    c.pointsPer60MinutesOnline = c.pointsMoreDownloadsThanMessages = 0;
    c.pointsPerUploadedFile = 1;
    c.pointsPerDownloadedFile = -1;
  }

  static BbsUser Scoring(std::string_view name, int32_t scored) {
    BbsUser user = MakeBbsUser(name);
    user.setFilesUploaded(scored > 0 ? scored : 0);
    user.setFilesDownloaded(scored < 0 ? -scored : 0);
    return user;
  }

  // A user MBBS knows and the door has met.
  void AddUser(std::string_view name, int32_t scored, int32_t bonus = 0,
               int32_t earlierUpgrade = 0) {
    bbsUsers.push_back(Scoring(name, scored));
    DoorUser door = NewDoorUser(name);
    door.upgradePoints = earlierUpgrade;
    if (bonus != 0) {
      door.firstComment = static_cast<int32_t>(comments.size());
      comments.push_back(CommentRecord{Text("Well done"), bonus, -1});
    }
    doorRecords += Bytes(EncodeDoorUser(door));
  }
  // A KW.USR record as stored, for a name MBBS may not have.
  void AddDoorRecord(const DoorUserBytes& record) { doorRecords += Bytes(record); }

  void Lay() const {
    f.WriteBbsUsers(bbsUsers);
    f.WriteFile("KW.USR", doorRecords);
    f.WriteComments(comments);
  }
  // The ErrorExit code of the run, 0 when it returned.
  int Run() {
    return DoorTestFixture::ExitCodeOf([&] { RunUpgrade(f.context); });
  }
  std::string StoredDoorRecords() const { return f.ReadFile("KW.USR"); }

  DoorTestFixture f;
  std::vector<BbsUser> bbsUsers;
  std::vector<CommentRecord> comments;
  std::string doorRecords;  // KW.USR as laid out
};

struct ScoreCase {
  const char* what;
  int32_t scored;
  int32_t bonus;
  int32_t earlierUpgrade;
  int32_t upgrade;
  bool counted;
};

TEST(UpgradeTest, UpgradePointsComeFromScoredAndBonusAlone) {
  const ScoreCase cases[] = {
      {"lifted to zero", -120, 20, 0, 100, true},
      {"earlier upgrade points do not count", -120, 20, 500, 100, true},
      {"one point short", -1, 0, 0, 1, true},
      {"positive: earlier points taken back", 30, 20, 300, 0, false},
      {"exactly zero", -20, 20, 0, 0, false},
      {"zero without comments", 0, 0, 7, 0, false},
      {"negative bonus", 10, -40, 0, 30, true},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    UpgradeBoard board;
    board.AddUser("Kari Nordmann", c.scored, c.bonus, c.earlierUpgrade);
    board.Lay();

    ASSERT_EQ(board.Run(), 0);
    const std::string expected = WithUpgradePoints(board.doorRecords, 0, c.upgrade);
    EXPECT_EQ(board.StoredDoorRecords(), expected);
    EXPECT_EQ(board.f.LocalWritten(), CountLine(c.counted ? "1   " : "0   "));

    // Afterwards the user's total is never negative, and 0 when lifted.
    const DoorUser stored = board.f.ReadDoorUsers().at(0);
    const int32_t total =
        ComputeScore(board.bbsUsers[0], stored, board.f.config, board.f.context.files).total;
    EXPECT_EQ(total, c.counted ? 0 : c.scored + c.bonus);
  }
}

TEST(UpgradeTest, ATotalAtTheBottomOfTheRangeIsHeldAtTheTop) {
  UpgradeBoard board;
  board.f.config.pointsPerUploadedFile = std::numeric_limits<int16_t>::min();
  board.AddUser("Kari Nordmann", kMax32);  // kMax32 files × -32768: held at kMin32
  board.Lay();

  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.StoredDoorRecords(), WithUpgradePoints(board.doorRecords, 0, kMax32));
  EXPECT_EQ(board.f.LocalWritten(), CountLine("1   "));
}

// A record another program left odd bytes in: a byte past the name's length,
// a boolean 2, a date shorter than six, reserved bytes in use.
DoorUserBytes OddRecord(std::string_view name, int32_t upgradePoints) {
  DoorUser user = NewDoorUser(name);
  user.upgradePoints = upgradePoints;
  user.reserved[0] = 0xA5;
  user.reserved[39] = 0x5A;
  DoorUserBytes record = EncodeDoorUser(user);
  record[door_user_layout::kUserName + 1 + user.userName.size()] = 'Z';
  record[door_user_layout::kIsAdministrator] = 2;
  record[door_user_layout::kFrozenUntil] = 3;
  return record;
}

TEST(UpgradeTest, OnlyTheUpgradePointsOfKnownUsersChange) {
  UpgradeBoard board;
  board.AddUser("Sysop", 40);
  board.AddDoorRecord(OddRecord("GONE AWAY", 250));  // MBBS has deleted this one
  board.bbsUsers.push_back(UpgradeBoard::Scoring("Ola Nordmann", -75));
  board.AddDoorRecord(OddRecord("OLA NORDMANN", 9));
  board.AddUser("Kari Nordmann", -5, 0, 5);
  board.Lay();
  // A part record at the end is no record: it stays as it is.
  board.f.WriteFile("KW.USR", board.doorRecords + "tail");

  ASSERT_EQ(board.Run(), 0);
  std::string expected = WithUpgradePoints(board.doorRecords, 2, 75);
  expected = WithUpgradePoints(expected, 3, 5);
  EXPECT_EQ(board.StoredDoorRecords(), expected + "tail");
  EXPECT_EQ(board.f.LocalWritten(), CountLine("2   "));

  // Only the one record whose points change is written: not the lost user's,
  // nor those whose points stay as they were.
  EXPECT_EQ(board.f.machine.dos.WriteCount("KW.USR"), 1);
  EXPECT_EQ(board.f.machine.dos.WriteCount("USERS.DAT"), 0);
  EXPECT_EQ(board.f.machine.dos.WriteCount("KW.CMT"), 0);
}

TEST(UpgradeTest, KwUsrIsOpenedOnceExclusivelyForTheWholeRun) {
  UpgradeBoard board;
  for (const char* name : {"Sysop", "Kari Nordmann", "Ola Nordmann"}) board.AddUser(name, -3, 1);
  board.Lay();

  ASSERT_EQ(board.Run(), 0);
  platform::sim::SimDos& dos = board.f.machine.dos;
  EXPECT_EQ(dos.OpenModes("KW.USR"), std::vector<uint8_t>{0x12});
  // The user base and the comments are each opened once, with the modes of
  // FindBbsUser and SumComments, and read in one go; KW.USR is read for the
  // names and then again to be brought up to date.
  EXPECT_EQ(dos.OpenModes("USERS.IDX"), std::vector<uint8_t>{0x40});
  EXPECT_EQ(dos.OpenModes("USERS.DAT"), std::vector<uint8_t>{0x40});
  EXPECT_EQ(dos.OpenModes("KW.CMT"), std::vector<uint8_t>{0x12});
  for (const char* name : {"USERS.IDX", "USERS.DAT", "KW.CMT"}) {
    EXPECT_EQ(dos.ReadCount(name), 1) << name;
  }
  EXPECT_EQ(dos.ReadCount("KW.USR"), 2);
  EXPECT_EQ(dos.WriteCount("KW.USR"), 1) << "the three changed records in one write";
}

TEST(UpgradeTest, MbbsFilesAreNotTouchedWhenKwUsrIsEmpty) {
  UpgradeBoard board;
  board.Lay();
  board.f.Remove("USERS.IDX");
  board.f.Remove("KW.CMT");
  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.f.machine.dos.OpenCount("USERS.DAT"), 0);
}

TEST(UpgradeTest, CommentsAreNotOpenedWhenNobodyIsFound) {
  UpgradeBoard board;
  board.AddDoorRecord(OddRecord("GONE AWAY", 250));
  board.Lay();
  board.f.Remove("KW.CMT");
  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.StoredDoorRecords(), board.doorRecords);
  EXPECT_EQ(board.f.LocalWritten(), CountLine("0   "));
}

TEST(UpgradeTest, AnEmptyFileShowsZeroPaddedInTheThreeColours) {
  UpgradeBoard board;
  board.Lay();

  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.StoredDoorRecords(), "");
  EXPECT_EQ(board.f.LocalWritten(), CountLine("0   "));
  EXPECT_EQ(board.f.ScreenRow(1), "Upgraded users    : 0    - Upgrade points adjusted.");
  const platform::ScreenModel& screen = board.f.machine.console.screen();
  EXPECT_EQ(screen.Cell(1, 1).colour, 10);  // "Upgraded users    : "
  EXPECT_EQ(screen.Cell(20, 1).colour, 10);
  EXPECT_EQ(screen.Cell(21, 1).colour, 14);  // the count and its padding
  EXPECT_EQ(screen.Cell(24, 1).colour, 14);
  EXPECT_EQ(screen.Cell(25, 1).colour, 11);  // " - Upgrade points adjusted."
  EXPECT_EQ(screen.Cell(51, 1).colour, 11);
  EXPECT_EQ(board.f.Sent(), "") << "no caller is on line";
}

TEST(UpgradeTest, ATwoDigitCountIsPaddedWithTwoSpaces) {
  UpgradeBoard board;
  for (int i = 0; i < 12; ++i) board.AddUser("User " + std::to_string(i), -1 - i);
  board.AddUser("Positive", 3);
  board.Lay();

  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.f.LocalWritten(), CountLine("12  "));
  const std::vector<DoorUser> stored = board.f.ReadDoorUsers();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(stored.at(static_cast<size_t>(i)).upgradePoints, 1 + i);
}

TEST(UpgradeTest, AFiveDigitCountIsCutToItsFirstFour) {
  // Ten thousand records of one name (as two nodes racing to create a user
  // can leave), all found through the one MBBS user: cheap to look up.
  UpgradeBoard board;
  board.AddUser("Kari Nordmann", -1);
  const std::string record = board.doorRecords;
  for (int i = 1; i < 10000; ++i) board.doorRecords += record;
  board.Lay();

  ASSERT_EQ(board.Run(), 0);
  EXPECT_EQ(board.f.LocalWritten(), CountLine("1000"));
  EXPECT_EQ(board.f.ReadDoorUsers().back().upgradePoints, 1);
}

// Failures end the run at once: the records before the failing one are
// rewritten, the rest untouched, and no count line is shown. KW.USR is read
// and written a chunk at a time, so a failed read or write fails the records
// of its chunk.
struct FailureCase {
  const char* what;
  std::function<void(UpgradeBoard&)> arrange;
  int code;
  int rewritten;  // records before the failure that got their points
  int users = 3;
};

// Points record `number` of the laid-out board at a comment that links to
// itself.
void GiveLoopingChain(UpgradeBoard& b, int32_t number) {
  b.comments.push_back(CommentRecord{Text("Again"), 5, static_cast<int32_t>(b.comments.size())});
  b.f.WriteComments(b.comments);
  DoorUserBytes record{};
  const size_t at = static_cast<size_t>(number) * kDoorUserRecordLength;
  std::copy_n(b.doorRecords.begin() + static_cast<std::ptrdiff_t>(at), record.size(),
              record.begin());
  EncodeSigned32(record, door_user_layout::kFirstComment, b.comments.back().nextComment);
  b.doorRecords.replace(at, record.size(), Bytes(record));
  b.f.WriteFile("KW.USR", b.doorRecords);
}

TEST(UpgradeTest, FailuresEndTheRunWithEarlierRecordsRewritten) {
  const FailureCase cases[] = {
      {"no KW.USR", [](UpgradeBoard& b) { b.f.Remove("KW.USR"); },
       ExitCode(DoorError::exDoorUsersOpen), 0},
      {"first read", [](UpgradeBoard& b) { b.f.machine.dos.FailReadNumber("KW.USR", 1); },
       ExitCode(DoorError::exDoorUsersRead), 0},
      {"second chunk's read", [](UpgradeBoard& b) { b.f.machine.dos.FailReadNumber("KW.USR", 2); },
       ExitCode(DoorError::exDoorUsersRead), kUpgradeChunkRecords, kUpgradeChunkRecords + 2},
      {"first write", [](UpgradeBoard& b) { b.f.machine.dos.FailWriteNumber("KW.USR", 1); },
       ExitCode(DoorError::exDoorUsersWrite), 0},
      {"second chunk's write",
       [](UpgradeBoard& b) { b.f.machine.dos.FailWriteNumber("KW.USR", 2); },
       ExitCode(DoorError::exDoorUsersWrite), kUpgradeChunkRecords, kUpgradeChunkRecords + 2},
      {"a looping chain at the third", [](UpgradeBoard& b) { GiveLoopingChain(b, 2); }, 15, 2},
      // FindBbsUser meets the key of a record USERS.DAT does not have.
      {"a key past USERS.DAT at the third",
       [](UpgradeBoard& b) {
         std::vector<NameKey> keys;
         for (const BbsUser& user : b.bbsUsers) keys.push_back(ComputeNameKey(user.userName()));
         keys.push_back(keys.back());
         b.f.WriteBbsIndex(keys);
       },
       4, 2},
      {"no KW.CMT", [](UpgradeBoard& b) { b.f.Remove("KW.CMT"); }, 15, 0},
      {"no USERS.IDX", [](UpgradeBoard& b) { b.f.Remove("USERS.IDX"); }, 4, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    UpgradeBoard board;
    // Three names of three keys, then more of one key.
    const char* const named[] = {"Sysop", "Kari Nordmann", "Ola Nordmann"};
    for (int n = 0; n < c.users; ++n) {
      board.AddUser(n < 3 ? std::string(named[n]) : "User " + std::to_string(n), -10);
    }
    board.Lay();
    c.arrange(board);

    EXPECT_EQ(board.Run(), c.code);
    EXPECT_EQ(board.f.LocalWritten(), "");
    if (c.code == ExitCode(DoorError::exDoorUsersOpen)) {
      EXPECT_FALSE(board.f.Exists("KW.USR")) << "never created";
      continue;
    }
    std::string expected = board.doorRecords;
    for (int32_t i = 0; i < c.rewritten; ++i) expected = WithUpgradePoints(expected, i, 10);
    EXPECT_EQ(board.StoredDoorRecords(), expected);
  }
}

TEST(UpgradeLogTest, TheCountOnceKwUsrIsClosed) {
  DoorTestFixture f;
  f.config.pointsPerDownloadedFile = -1;
  BbsUser below = MakeBbsUser("BELOW");
  below.setFilesDownloaded(5);
  f.WriteBbsUsers({MakeBbsUser("SYSOP"), below, MakeBbsUser("EVEN")});
  f.WriteDoorUsers({NewDoorUser("SYSOP"), NewDoorUser("BELOW"), NewDoorUser("EVEN")});
  f.WriteComments({});
  RunUpgrade(f.context);
  EXPECT_EQ(doortest::LoggedChanges(f),
            std::vector<std::string>{"UPGRADE: upgrade points set, 1 user lifted to a total of 0"});

  f.Remove("KW.LOG");
  f.WriteDoorUsers({NewDoorUser("SYSOP"), NewDoorUser("BELOW"), NewDoorUser("EVEN")});
  f.machine.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { RunUpgrade(f.context); }), 7);
  EXPECT_FALSE(f.Exists("KW.LOG")) << "an UPGRADE that failed is not logged";
}

}  // namespace
}  // namespace kw
