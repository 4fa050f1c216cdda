/*
 * Runs SurveyBoard over a small board of eleven named callers and checks the figures it gathers,
 * the way it opens files and the exit code when a file is damaged. BoardSurveyTest writes a fresh
 * board for each test, so a test may change a file first without touching the next one. The
 * expected values hang together: the totals in the ranking are those in the histogram, and the
 * points short follow from them. BoardSurveyDamageTest sets up its own fixture in the test body,
 * as it spoils one file per case.
 */
#include "tools/report/board_survey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/core/door_exit.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

using doortest::DoorTestFixture;
using ::testing::ElementsAre;
using ::testing::Pair;

// Keeps the list's own order, so an ElementsAre on the result checks the rank of a caller as well
// as who is in the list.
std::vector<std::string> Names(const RankedList& list) {
  std::vector<std::string> names;
  for (const RankedCaller& caller : list.callers()) names.push_back(caller.name);
  return names;
}

class BoardSurveyTest : public ::testing::Test {
 protected:
  void SetUp() override { testboard::WriteBoard(f); }
  DoorTestFixture f;
};

TEST_F(BoardSurveyTest, CountsTheCallersByAccessAndByState) {
  const BoardReport report = SurveyBoard(f.context);
  StateCounts expected;
  expected.callers = 11;
  expected.downloadAndOpen = 3;  // Sysop, Anna, Gus
  expected.downloadOnly = 3;     // Bo, Eve, Fin
  expected.openOnly = 1;         // Hal
  expected.neither = 4;          // Cy, <script>, Dee, Ivy
  expected.exempt = 2;           // Sysop, Hal
  expected.frozen = 1;           // Eve
  expected.immune = 1;           // Fin
  expected.normal = 7;
  EXPECT_EQ(report.figures.states(), expected);
  EXPECT_EQ(report.bbsRecords, 12);
  EXPECT_EQ(report.doorRecords, 7);
  EXPECT_EQ(report.config.bbsName, "Test Board");
}

// A bin holds its lower edge but not its upper one: 150 falls in bin (150 + 50) / 50 = 4, not in
// bin 3 with 120. The lowest total, -40, sets the start at -50, and the highest, 500, needs the
// twelfth bin. Empty bins between stay in the list as zeros.
TEST_F(BoardSurveyTest, BinsTheTotalsInFifties) {
  const Histogram h = MakeHistogram(SurveyBoard(f.context).figures.totals());
  EXPECT_EQ(h.lo, -50);
  EXPECT_EQ(h.width, 50);
  // -40 | 0 10 25 | 70 90 | 120 | 150 | - | - | 300 | - | 400 | - | 500
  EXPECT_THAT(h.counts, ElementsAre(1, 3, 2, 1, 1, 0, 0, 1, 0, 1, 0, 1));
}

// The shortfalls come from thresholds of 100 points for download and 300 for open access: Cy has
// 90 and lacks 10, Ivy has -40 and lacks 140, Fin has 150 and lacks 150. Eve and Hal lack an
// access too but are not listed, since a frozen or exempt caller cannot gain one by points.
TEST_F(BoardSurveyTest, ListsTheCallersClosestToTheirNextAccess) {
  const BoardReport report = SurveyBoard(f.context);
  const RankedList& near = report.figures.nearAccess();
  EXPECT_THAT(Names(near), ElementsAre("Cy", "<script>alert(1)</script>", "Dee \"Q\" O'Neil", "Ivy",
                                       "Fin", "Bo"));
  // The kind of access is compared along with the points, as 140 short of download and 150 short
  // of open access stand side by side in one order.
  std::vector<std::pair<NextAccess, int32_t>> shortBy;
  for (const RankedCaller& c : near.callers()) shortBy.emplace_back(c.next, c.pointsShort);
  EXPECT_THAT(shortBy, ElementsAre(Pair(naDownload, 10), Pair(naDownload, 30), Pair(naDownload, 75),
                                   Pair(naDownload, 140), Pair(naOpen, 150), Pair(naOpen, 180)));
}

// Ten of the eleven callers are in the list of totals; Ivy, at -40, is the one left out. The lists
// of uploaders and downloaders are shorter still, so the three cannot be expected to have equal
// lengths.
TEST_F(BoardSurveyTest, RanksTotalsUploadersAndDownloaders) {
  const BoardReport report = SurveyBoard(f.context);
  EXPECT_THAT(Names(report.figures.bestTotals()),
              ElementsAre("Sysop", "Anna", "Gus", "Fin", "Bo", "Cy", "<script>alert(1)</script>",
                          "Dee \"Q\" O'Neil", "Eve", "Hal"));
  std::vector<int32_t> totals;
  for (const RankedCaller& c : report.figures.bestTotals().callers()) totals.push_back(c.total);
  EXPECT_THAT(totals, ElementsAre(500, 400, 300, 150, 120, 90, 70, 25, 10, 0));
  EXPECT_THAT(
      Names(report.figures.uploaders()),
      ElementsAre("Sysop", "Anna", "Gus", "Fin", "Bo", "Cy", "<script>alert(1)</script>", "Eve"));
  EXPECT_THAT(Names(report.figures.downloaders()), ElementsAre("Bo", "Anna", "Ivy"));
}

// The counts are pairs of minutes and callers in rising order of minutes, and they add up to the
// eleven callers: 1 + 7 + 2 + 1.
TEST_F(BoardSurveyTest, CountsTheTimeLimitsTheCheckLeaves) {
  const BoardReport report = SurveyBoard(f.context);
  EXPECT_THAT(report.figures.bbsTimeLimits(),
              ElementsAre(Pair(30, 1), Pair(60, 7), Pair(90, 2), Pair(999, 1)));
  // The file time table is not used: every limit stays as MBBS has it.
  EXPECT_THAT(report.figures.fileTimeLimits(), ElementsAre(Pair(30, 11)));
}

// The log covers 30 days that end on the survey's date: index 29 is 2027-01-02, and index 0 is 29
// days before it, 2026-12-04. The entry on day 0 checks that the oldest day still counts.
TEST_F(BoardSurveyTest, CountsTheLogsChangesByDayAndKind) {
  const BoardReport report = SurveyBoard(f.context);
  ASSERT_TRUE(report.log);
  const auto& days = report.log->counts();
  using Day = std::array<int32_t, kLogKindCount>;
  //                  given wdrawn time freeze ended gift edit UPGRADE
  EXPECT_EQ(days[0], (Day{0, 0, 0, 0, 1, 0, 0, 0}));   // 2026-12-04
  EXPECT_EQ(days[28], (Day{0, 1, 0, 1, 0, 1, 2, 0}));  // 2027-01-01
  EXPECT_EQ(days[29], (Day{2, 0, 1, 0, 0, 0, 0, 1}));  // 2027-01-02
  int32_t others = 0;
  // Days 1 to 27 lie between the days checked above and must be empty, so an entry put on a wrong
  // day shows up here.
  for (int d = 1; d < 28; ++d) {
    for (const int32_t n : days[static_cast<size_t>(d)]) others += n;
  }
  EXPECT_EQ(others, 0);
  EXPECT_EQ(report.log->outside(), 1);
  EXPECT_EQ(report.log->unreadable(), 1);
}

// The contents alone would not show a file rewritten with the same bytes, so the writes and
// creates are counted as well.
TEST_F(BoardSurveyTest, ChangesNoFileAndOpensAsTheDoorReads) {
  const std::vector<std::string> names = {"KW.CFG",    "KW.USR",    "KW.IDX", "KW.CMT",
                                          "USERS.DAT", "USERS.IDX", "KW.LOG"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(f.ReadFile(name));
  SurveyBoard(f.context);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(f.ReadFile(names[i]), before[i]) << names[i];
    EXPECT_EQ(f.machine.dos.WriteCount(names[i]), 0) << names[i];
    EXPECT_EQ(f.machine.dos.CreateCount(names[i]), 0) << names[i];
    const std::vector<uint8_t> modes = f.machine.dos.OpenModes(names[i]);
    // Without this, a file that was never opened would pass, as the loop over its modes would have
    // nothing to check.
    ASSERT_FALSE(modes.empty()) << names[i];
    // KW.CMT as the door's SumComments takes it; everything else shared.
    const uint8_t mode =
        names[i] == "KW.CMT" ? platform::omReadWriteDenyAll : platform::omReadDenyNone;
    for (const uint8_t m : modes) EXPECT_EQ(m, mode) << names[i];
  }
}

// The added callers share one name, and each still counts as a caller: 11 + 4200 = 4211. The count
// of opens shows that the file is let go between blocks; one open for the whole file would give 1.
TEST_F(BoardSurveyTest, ReadsALongFileInBlocksEachUnderAnOpenOfItsOwn) {
  std::vector<BbsUser> many = testboard::BoardCallers();
  for (int n = 0; n < 4200; ++n) many.push_back(testboard::Caller("Extra", 0, 0, 0));
  f.WriteBbsUsers(many);
  const BoardReport report = SurveyBoard(f.context);
  EXPECT_EQ(report.figures.states().callers, 4211);
  // 4212 records, 2048 a block: three blocks, the last one short.
  EXPECT_EQ(f.machine.dos.OpenCount("USERS.DAT"), 3);
}

// A refused open is tried again rather than ending the run with code 4. The board's 12 records fit
// in one block, so the opens beyond the refusals come to one.
TEST_F(BoardSurveyTest, WaitsForAFileANodeHolds) {
  f.machine.dos.RefuseOpens("USERS.DAT", 3);
  EXPECT_EQ(SurveyBoard(f.context).figures.states().callers, 11);
  // Three refusals, then the one block.
  EXPECT_EQ(f.machine.dos.OpenCount("USERS.DAT"), 4);
}

TEST_F(BoardSurveyTest, WithoutALogLeavesTheLogOut) {
  f.Remove("KW.LOG");
  EXPECT_FALSE(SurveyBoard(f.context).log);
}

// One way to spoil the board and the exit code it must lead to. As empty bytes mean that the file
// is removed, a file that exists with no bytes in it cannot be written as a case.
struct DamagedFile {
  const char* name;
  std::string file;
  std::string bytes;  // written instead; empty: removed
  int code;
};

class BoardSurveyDamageTest : public ::testing::TestWithParam<DamagedFile> {};

// The board is whole before the one file is spoiled, so the code can be traced to that file.
TEST_P(BoardSurveyDamageTest, EndsWithTheDoorsErrorExit) {
  DoorTestFixture f;
  testboard::WriteBoard(f);
  if (GetParam().bytes.empty()) {
    f.Remove(GetParam().file);
  } else {
    f.WriteFile(GetParam().file, GetParam().bytes);
  }
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { SurveyBoard(f.context); }), GetParam().code);
}

// Three records are numbered 0 to 2, so both 5 and 7 lie past the end. The records are alike, so a
// chain meets the bad link whichever of them it starts from.
std::string CommentPointingPastTheEnd() {
  CommentRecord comment{"Broken", 5, 7};
  return doortest::Bytes(EncodeCommentRecord(comment)) +
         doortest::Bytes(EncodeCommentRecord(comment)) +
         doortest::Bytes(EncodeCommentRecord(comment));
}

// KW.USR has separate codes for a failed open, 5, and a failed read, 6; removing the file makes
// the open fail. A KW.CFG that is missing and one that is too short share code 2.
INSTANTIATE_TEST_SUITE_P(Files, BoardSurveyDamageTest,
                         ::testing::Values(DamagedFile{"NoConfig", "KW.CFG", "", 2},
                                           DamagedFile{"ShortConfig", "KW.CFG", "short", 2},
                                           DamagedFile{"NoDoorIndex", "KW.IDX", "", 13},
                                           DamagedFile{"NoDoorUsers", "KW.USR", "", 5},
                                           DamagedFile{"NoComments", "KW.CMT", "", 15},
                                           DamagedFile{"ChainPastTheEnd", "KW.CMT",
                                                       CommentPointingPastTheEnd(), 15},
                                           DamagedFile{"NoUsersIndex", "USERS.IDX", "", 4},
                                           DamagedFile{"NoUsers", "USERS.DAT", "", 4}),
                         doortest::CaseName());

}  // namespace
}  // namespace kw::report
