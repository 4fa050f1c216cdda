/*
 * Pins the exact wording of the activity log's changes, and when a difference gives no line at
 * all. Two tables of cases, one for the access check and one for the user editor, start from a
 * pair of equal records, let a lambda alter either side and compare the returned lines, order
 * included, with the expected ones. Plain tests cover the download rules in words, freezes and
 * immunities that end, UPGRADE and extra points. No test here opens a log file.
 */
#include "door/engine/activity_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using testsupport::MakeBbsUser;
using Lines = std::vector<std::string>;

const LoggedUserId kKari{42, "Kari Nordmann"};

// Download access from 300 points, open access from 200; the limits as
// MakeBbsUser leaves them (60 and 30 minutes) before the change.
DoorConfig Rules() {
  // The defaults go in first, so that the values the tests depend on are set on top of them. The
  // five numbers all differ, so a line that took the wrong setting would show the wrong number.
  DoorConfig config;
  SetConfigDefaults(config);
  config.downloadAccessPoints = 300;
  config.openAccessPoints = 200;
  config.minUploadKb = 100;
  config.minMessagesWritten = 10;
  config.minMessagesReadDumped = 20;
  return config;
}

struct AccessCase {
  const char* name;
  // Gets both records and the configuration by reference, so a case can say what held before, what
  // holds after, or that a threshold is off.
  std::function<void(BbsUser& before, BbsUser& after, DoorConfig& config)> change;
  int32_t total;
  // The rule handed in as held against the caller. NothingChanged sets one and still expects no
  // line: a failed rule is not itself a change.
  std::optional<DownloadRule> failedRule;
  Lines expected;
};

class CheckedAccessChangesTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(CheckedAccessChangesTest, OneLineForEachFieldThatDiffers) {
  const AccessCase& c = GetParam();
  BbsUser before = MakeBbsUser("Ola");
  // A copy until the case alters one side, so each line comes from a difference the case itself
  // made.
  BbsUser after = before;
  DoorConfig config = Rules();
  c.change(before, after, config);
  AccessOutcome outcome;
  // No score is worked out here: the total is handed in as it is, and nothing ties it to the flags
  // the case sets.
  outcome.score.total = c.total;
  outcome.download.heldAgainst = c.failedRule;
  EXPECT_EQ(CheckedAccessChanges(before, after, outcome, config), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedAccessChangesTest,
    ::testing::Values(
        AccessCase{"NothingChanged", [](BbsUser&, BbsUser&, DoorConfig&) {}, 312, drFirstDay, {}},
        AccessCase{"DownloadGranted",
                   [](BbsUser&, BbsUser& a, DoorConfig&) { a.SetFlag(afDownload, true); },
                   312,
                   std::nullopt,
                   {"download access granted (312 points, 300 needed)"}},
        AccessCase{"DownloadWithdrawnForPoints",
                   [](BbsUser& b, BbsUser&, DoorConfig&) { b.SetFlag(afDownload, true); },
                   212,
                   std::nullopt,
                   {"download access withdrawn (212 points, 300 needed)"}},
        AccessCase{"DownloadWithdrawnForARule",
                   [](BbsUser& b, BbsUser&, DoorConfig&) { b.SetFlag(afDownload, true); },
                   312,
                   drUpload,
                   {"download access withdrawn (312 points, 300 needed; less than 100 KB "
                    "uploaded)"}},
        AccessCase{"DownloadGrantedWithoutThreshold",
                   [](BbsUser&, BbsUser& a, DoorConfig& config) {
                     a.SetFlag(afDownload, true);
                     // With the threshold off the line says "none needed", so even a total of -5
                     // can stand beside a grant.
                     config.downloadAccessPoints = RuleNotUsed;
                   },
                   -5,
                   std::nullopt,
                   {"download access granted (-5 points, none needed)"}},
        AccessCase{"OpenGrantedAndWithdrawn",
                   [](BbsUser& b, BbsUser& a, DoorConfig&) {
                     // Written on both sides, so the case holds whatever flags MakeBbsUser gives.
                     b.SetFlag(afOpen, true);
                     a.SetFlag(afOpen, false);
                   },
                   150,
                   std::nullopt,
                   {"open access withdrawn (150 points, 200 needed)"}},
        AccessCase{"OpenGrantedWithoutThreshold",
                   [](BbsUser&, BbsUser& a, DoorConfig& config) {
                     a.SetFlag(afOpen, true);
                     // The needed number gives way to words here, where RuleNotUsed would
                     // otherwise be printed as if it were a threshold.
                     config.openAccessPoints = RuleNotUsed;
                   },
                   0,
                   std::nullopt,
                   {"open access granted (0 points, none needed)"}},
        AccessCase{"OtherFlagsAreMbbss",
                   [](BbsUser&, BbsUser& a, DoorConfig&) { a.SetFlag(afSysop, true); },
                   312,
                   std::nullopt,
                   {}},
        AccessCase{"EverythingInTheOrderTheCallerIsTold",
                   [](BbsUser&, BbsUser& a, DoorConfig&) {
                     // All four fields differ at once. The expected order is download, open, BBS
                     // time, file time; the limits start from 60 and 30, which gives 60 -> 90 and
                     // 30 -> 20.
                     a.SetFlag(afDownload, true);
                     a.SetFlag(afOpen, true);
                     a.setBbsTimeLimit(90);
                     a.setFileTimeLimit(20);
                   },
                   312,
                   std::nullopt,
                   {"download access granted (312 points, 300 needed)",
                    "open access granted (312 points, 200 needed)",
                    "BBS time limit 60 -> 90 minutes (312 points)",
                    "file time limit 30 -> 20 minutes (312 points)"}}),
    doortest::CaseName());

TEST(ActivityChangesTest, EachDownloadRuleInWords) {
  const DoorConfig config = Rules();
  // The last three texts take their numbers from Rules(): 100 KB, 10 written, 20 read or dumped.
  const std::pair<DownloadRule, std::string> words[] = {
      {drResume, "no resume written"},
      {drFirstDay, "first day on the system"},
      {drAddress, "no valid address"},
      {drUpload, "less than 100 KB uploaded"},
      {drMessagesWritten, "fewer than 10 messages written"},
      {drMessagesReadDumped, "fewer than 20 messages read or dumped"},
  };
  // Stops the build when a download rule is added without its words here; the loop alone would
  // pass over it in silence.
  static_assert(std::size(words) == kDownloadRuleCount);
  for (const auto& [rule, text] : words) EXPECT_EQ(DownloadRuleWords(rule, config), text);
}

TEST(ActivityChangesTest, FreezeAndImmunityThatTheCheckEnded) {
  DoorUser before = NewDoorUser("OLA");
  before.isFrozen = true;
  before.frozenUntil = "261224";
  before.followsRules = false;
  before.immunityUntil = "261101";
  DoorUser after = before;
  // Frozen and immune on both sides: a state that merely lasts gives no line.
  EXPECT_EQ(CheckedDoorUserChanges(before, after), Lines{});
  // Only the flags change. The dates stay in the record, and the lines quote them: 261224 as
  // 24.12.26, 261101 as 01.11.26.
  after.isFrozen = false;
  after.followsRules = true;
  EXPECT_EQ(CheckedDoorUserChanges(before, after),
            (Lines{"freeze ended (frozen until 24.12.26)",
                   "rule immunity ended (immune until 01.11.26)"}));
  EXPECT_EQ(CheckedDoorUserChanges(after, before), Lines{}) << "only ends are the check's";
}

TEST(ActivityChangesTest, UpgradeAndPoints) {
  EXPECT_EQ(UpgradeChange(3), "upgrade points set, 3 users lifted to a total of 0");
  // One user takes the singular, while 0 takes the plural like 3.
  EXPECT_EQ(UpgradeChange(1), "upgrade points set, 1 user lifted to a total of 0");
  EXPECT_EQ(UpgradeChange(0), "upgrade points set, 0 users lifted to a total of 0");
  EXPECT_EQ(PointsGivenChange(kKari, 500, "For the Amiga uploads"),
            "gave 500 points to user 42 \"Kari Nordmann\": \"For the Amiga uploads\"");
  // Name and comment go in as CP865 and come out as UTF-8; the inner quotes gain a backslash and
  // the byte 1B becomes an arrow. Negative points keep the word "gave".
  EXPECT_EQ(PointsGivenChange({7, Cp865("Bjørn")}, -50, Cp865("Spam \"på\" tavla\x1B")),
            "gave -50 points to user 7 \"Bjørn\": \"Spam \\\"på\\\" tavla←\"");
}

// One edit of a door record and its lines. Unlike AccessCase it needs no points or configuration.
struct EditCase {
  const char* name;
  std::function<void(DoorUser& before, DoorUser& after)> change;
  Lines expected;
};

class EditedSettingsChangesTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditedSettingsChangesTest, OneLineForEachSettingThatChanged) {
  // The cases set only what departs from a new record, so they rest on its defaults: no
  // administrator, not frozen, bound by the rules, no end date. The name is in capitals here while
  // the lines show kKari's spelling, so it has to come from the id passed in.
  DoorUser before = NewDoorUser("KARI NORDMANN");
  DoorUser after = before;
  GetParam().change(before, after);
  EXPECT_EQ(EditedSettingsChanges(kKari, before, after), GetParam().expected);
}

const std::string kWho = "user 42 \"Kari Nordmann\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedSettingsChangesTest,
    ::testing::Values(
        EditCase{"NothingChanged", [](DoorUser&, DoorUser&) {}, {}},
        EditCase{"MadeAdministrator",
                 [](DoorUser&, DoorUser& a) { a.isAdministrator = true; },
                 {"made " + kWho + " an administrator"}},
        EditCase{"AdministratorRemoved",
                 [](DoorUser& b, DoorUser&) { b.isAdministrator = true; },
                 {"removed " + kWho + " as an administrator"}},
        EditCase{"Frozen",
                 [](DoorUser&, DoorUser& a) {
                   a.isFrozen = true;
                   a.frozenUntil = "261224";
                 },
                 {"froze " + kWho + " until 24.12.26"}},
        EditCase{"FrozenForGood",
                 [](DoorUser&, DoorUser& a) { a.isFrozen = true; },
                 {"froze " + kWho + " with no end date"}},
        EditCase{"FreezeMovedOn",
                 [](DoorUser& b, DoorUser& a) {
                   // Frozen on both sides, with only the end date moving. The line reads like that
                   // of a new freeze and gives the new date.
                   b.isFrozen = a.isFrozen = true;
                   b.frozenUntil = "261224";
                   a.frozenUntil = "270101";
                 },
                 {"froze " + kWho + " until 01.01.27"}},
        EditCase{"Unfrozen",
                 [](DoorUser& b, DoorUser&) {
                   // The flag and the date both differ from the new record, yet one line is
                   // expected for the two.
                   b.isFrozen = true;
                   b.frozenUntil = "261224";
                 },
                 {"unfroze " + kWho}},
        EditCase{"DateOfAnEndedFreezeKept",
                 [](DoorUser& b, DoorUser& a) { b.frozenUntil = a.frozenUntil = "261224"; },
                 {}},
        EditCase{"MadeImmune",
                 [](DoorUser&, DoorUser& a) {
                   // The flag is the reverse of immunity: false grants it, true ends it.
                   a.followsRules = false;
                   a.immunityUntil = "270630";
                 },
                 {"made " + kWho + " immune to the access rules until 30.06.27"}},
        EditCase{"ImmunityEnded",
                 [](DoorUser& b, DoorUser&) { b.followsRules = false; },
                 {"ended the rule immunity of " + kWho}},
        EditCase{"AllAtOnceInTheEditorsOrder",
                 [](DoorUser& b, DoorUser& a) {
                   // Set on the before side only, so the immunity ends while the other two
                   // settings begin. Its line still comes last, after administrator and freeze.
                   b.followsRules = false;
                   a.isAdministrator = true;
                   a.isFrozen = true;
                 },
                 {"made " + kWho + " an administrator", "froze " + kWho + " with no end date",
                  "ended the rule immunity of " + kWho}}),
    doortest::CaseName());

}  // namespace
}  // namespace kw
