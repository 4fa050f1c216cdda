/*
 * Checks StandingOf against the door's real access check, so that the report cannot drift from
 * what the door does. Each StandingCase changes a common caller, door record or config; the test
 * measures the standing first, then writes the same records to the board, runs CheckAccess and
 * compares flags, limits and score. Kind, next access and points short are not stored in the user
 * record, so each case states them itself. A separate test follows the parts of the total.
 */
#include "tools/report/caller_standing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/engine/access_check.h"
#include "door/engine/score.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

using doortest::DoorTestFixture;

// `set` changes the starting records before they are measured or written, so both sides of the
// comparison see the same caller.
struct StandingCase {
  std::string name;
  std::function<void(BbsUser&, DoorUser&, DoorConfig&)> set;
  StandingKind kind;
  NextAccess next;
  int32_t pointsShort;
};

// The board's rules (report_test_board.h); the caller has 12 uploads (120
// points) and 5 messages written, no flags.
class CallerStandingTest : public ::testing::TestWithParam<StandingCase> {};

// What the access check itself leaves, run twice as the next runs would
// (a freeze that has ended is only cleared by the first), agrees with the
// standing in every flag and limit.
TEST_P(CallerStandingTest, AgreesWithTheAccessCheck) {
  DoorTestFixture f;
  // This must be the same day as the "270102" given to StandingOf, or the two sides would judge
  // end dates differently.
  f.SetDate(2027, 1, 2);
  BbsUser caller = testboard::Caller("Kari", 12, 1200000, 5);
  DoorUser door = NewDoorUser("Kari");
  DoorConfig config = testboard::BoardConfig();
  GetParam().set(caller, door, config);
  config.mbbsDirectory = f.Directory();
  f.config = config;
  // Sysop takes record 0, so the caller is record 1, the number used for StandingOf, LoadCaller
  // and the read afterwards.
  f.WriteBbsUsers({testsupport::MakeBbsUser("Sysop"), caller});
  f.WriteDoorUsers({door});
  // The new door record has no comment chain, which matches the bonus of 0 passed to StandingOf.
  f.WriteFile("KW.CMT", "");

  const StandingFigures standing = StandingOf(1, caller, door, 0, config, "270102");
  EXPECT_EQ(standing.kind, GetParam().kind);
  EXPECT_EQ(standing.next, GetParam().next);
  EXPECT_EQ(standing.pointsShort, GetParam().pointsShort);
  for (int run = 0; run < 2; ++run) {
    f.LoadCaller(1);
    CheckAccess(f.context, rmLogon);
  }
  const BbsUser after = f.ReadBbsUsers()[1];
  EXPECT_EQ(standing.download, after.HasFlag(afDownload));
  EXPECT_EQ(standing.open, after.HasFlag(afOpen));
  EXPECT_EQ(standing.bbsTimeLimit, after.bbsTimeLimit());
  EXPECT_EQ(standing.fileTimeLimit, after.fileTimeLimit());
  // Uses the local records, which the runs on the files have not touched.
  const Score score = ComputeScore(caller, door, config, f.context.files);
  EXPECT_EQ(standing.total, score.total);
  EXPECT_EQ(standing.scored, score.scored);
}

void Nothing(BbsUser&, DoorUser&, DoorConfig&) {}

// The figures follow from 10 points an upload and thresholds of 100 and 300. The plain caller has
// 120, enough for download, and lacks 180 for open access. ReachesBoth has 120 + 300 = 420, and
// TopTimeStep has 410 from 41 uploads, so both have nothing left to reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallerStandingTest,
    ::testing::Values(
        StandingCase{"GetsDownload", Nothing, skNormal, naOpen, 180},
        StandingCase{"FailsARule",
                     [](BbsUser& b, DoorUser&, DoorConfig&) { b.setMessagesWritten(1); }, skNormal,
                     naNone, 0},
        StandingCase{"ShortOfDownload",
                     [](BbsUser& b, DoorUser&, DoorConfig&) {
                       // 90 points are 10 short of download. Both flags start set, so the case
                       // also needs the check to take download away: with it kept, `next` could
                       // not be naDownload.
                       b.setFilesUploaded(9);
                       b.SetFlag(afDownload, true);
                       b.SetFlag(afOpen, true);
                     },
                     skNormal, naDownload, 10},
        StandingCase{"ReachesBoth",
                     [](BbsUser&, DoorUser& d, DoorConfig&) { d.upgradePoints = 300; }, skNormal,
                     naNone, 0},
        StandingCase{"ImmuneSkipsTheRules",
                     [](BbsUser& b, DoorUser& d, DoorConfig&) {
                       b.setMessagesWritten(0);
                       d.followsRules = false;
                       // The end date is today, and the immunity still holds through it. It lifts
                       // the message rule but not the thresholds, so open access is still 180
                       // short.
                       d.immunityUntil = "270102";
                     },
                     skImmune, naOpen, 180},
        StandingCase{"ImmunityEnded",
                     [](BbsUser& b, DoorUser& d, DoorConfig&) {
                       b.setMessagesWritten(0);
                       d.followsRules = false;
                       // One day earlier and the immunity has passed. The message rule applies
                       // again and withholds download although the points suffice, so no access is
                       // next.
                       d.immunityUntil = "270101";
                     },
                     skNormal, naNone, 0},
        StandingCase{"FrozenKeepsAll",
                     [](BbsUser& b, DoorUser& d, DoorConfig&) {
                       // With no points the rules would take the open flag, and the limit of 5 is
                       // there to be left alone. The freeze has no end date, so it holds in both
                       // runs.
                       b.setFilesUploaded(0);
                       b.SetFlag(afOpen, true);
                       b.setBbsTimeLimit(5);
                       d.isFrozen = true;
                     },
                     skFrozen, naNone, 0},
        StandingCase{"FreezeEnded",
                     [](BbsUser& b, DoorUser& d, DoorConfig&) {
                       // The first run clears the freeze and leaves the flag; the second takes
                       // open access away, as 120 points fall short of 300. The standing must
                       // already show the second result.
                       b.SetFlag(afOpen, true);
                       d.isFrozen = true;
                       d.frozenUntil = "261231";
                     },
                     skNormal, naOpen, 180},
        StandingCase{"AdministratorKeepsAll",
                     [](BbsUser& b, DoorUser& d, DoorConfig&) {
                       // Download is kept with no points at all, and the missing open access is
                       // not reported as next, because points do not decide for an administrator.
                       b.setFilesUploaded(0);
                       b.SetFlag(afDownload, true);
                       d.isAdministrator = true;
                     },
                     skExempt, naNone, 0},
        StandingCase{"CoSysOp",
                     [](BbsUser& b, DoorUser&, DoorConfig&) { b.SetFlag(afSysop, true); }, skExempt,
                     naNone, 0},
        StandingCase{"NoAutoAccessGivesNothing",
                     [](BbsUser&, DoorUser&, DoorConfig& c) { c.autoAccess = false; }, skNormal,
                     naNone, 0},
        StandingCase{"NoAutoAccessKeepsAFlag",
                     [](BbsUser& b, DoorUser&, DoorConfig& c) {
                       // The flag the caller already has stays, and open access is still measured
                       // from it: 300 - 120 = 180. Without the flag, as in the case before,
                       // nothing is next.
                       c.autoAccess = false;
                       b.SetFlag(afDownload, true);
                     },
                     skNormal, naOpen, 180},
        StandingCase{"ThresholdsNotUsed",
                     [](BbsUser&, DoorUser&, DoorConfig& c) {
                       // With no threshold in use there is no number of points to be short of, so
                       // `next` is naNone although the caller has neither flag.
                       c.downloadAccessPoints = RuleNotUsed;
                       c.openAccessPoints = RuleNotUsed;
                       c.bbsTimeMinutes[1] = RuleNotUsed;
                       c.fileTimeMinutes[1] = 45;
                     },
                     skNormal, naNone, 0},
        StandingCase{"TopTimeStep",
                     [](BbsUser& b, DoorUser&, DoorConfig&) { b.setFilesUploaded(41); }, skNormal,
                     naNone, 0}),
    doortest::CaseName());

// A negative bonus can take the total below zero: 30 - 50 + 7 = -13. The shortfall is counted from
// there and not from zero, 100 + 13 = 113.
TEST(CallerStanding, AddsScoredBonusAndUpgradePoints) {
  const BbsUser caller = testboard::Caller("Kari", 3, 0, 5);
  DoorUser door = NewDoorUser("Kari");
  door.upgradePoints = 7;
  const StandingFigures s = StandingOf(1, caller, door, -50, testboard::BoardConfig(), "270102");
  EXPECT_EQ(s.scored, 30);
  EXPECT_EQ(s.bonus, -50);
  EXPECT_EQ(s.upgrade, 7);
  EXPECT_EQ(s.total, -13);
  EXPECT_EQ(s.pointsShort, 113);
}

}  // namespace
}  // namespace kw::report
