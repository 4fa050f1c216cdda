/*
 * Checks the log reader against the door's own wording functions, so that a change of words in the
 * door fails here instead of turning up as unreadable lines in the report. Further tests cover the
 * lines that must be refused, both edges of the 30 days and the day arithmetic around leap years.
 */
#include "tools/report/log_days.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "door/engine/activity_changes.h"
#include "door/engine/activity_format.h"
#include "testsupport/mbbs_fixture.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

// ReadLogLine wants the line without its end, so one '\n' is dropped first; nullopt means the line
// was refused.
std::optional<LogKind> KindOf(const std::string& lineWithEnd) {
  std::string line = lineWithEnd;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const std::optional<LogLineRead> read = ReadLogLine(line);
  if (!read) return std::nullopt;
  return read->kind;
}

const platform::DateTime kAt{2026, 12, 24, 4, 10, 33, 0};

// Every change the door logs, made by the door's own words, is read back
// as its kind.
TEST(LogDays, ReadsEveryKindTheDoorWrites) {
  const DoorConfig config = testboard::BoardConfig();
  // The name holds quotes and ends in a backslash, so the closing quote is found only if both
  // kinds of escape are stepped over.
  const std::string caller = CallerSubject(3, 17, "Ola \"Nordmann\"\\");
  BbsUser before = testsupport::MakeBbsUser("Ola");
  BbsUser after = before;
  after.SetFlag(afDownload, true);
  after.SetFlag(afOpen, true);
  after.setBbsTimeLimit(90);
  after.setFileTimeLimit(10);
  // The checks below rely on the order of the changes: the two grants first, then the two time
  // limits.
  const auto granted = CheckedAccessChanges(before, after, testboard::OutcomeOf(312), config);
  ASSERT_EQ(granted.size(), 4u);
  EXPECT_EQ(KindOf(LogLine(kAt, caller, granted[0])), lkGiven);
  EXPECT_EQ(KindOf(LogLine(kAt, caller, granted[1])), lkGiven);
  EXPECT_EQ(KindOf(LogLine(kAt, caller, granted[2])), lkTimeLimit);
  EXPECT_EQ(KindOf(LogLine(kAt, caller, granted[3])), lkTimeLimit);
  for (const std::string& change :
       CheckedAccessChanges(after, before, testboard::OutcomeOf(12, drMessagesWritten), config)) {
    // With the records swapped the access is lost; changes that do not speak of access are passed
    // over here.
    if (change.find("access") != std::string::npos) {
      EXPECT_EQ(KindOf(LogLine(kAt, caller, change)), lkWithdrawn) << change;
    }
  }
  DoorUser frozen = NewDoorUser("Ola");
  frozen.isFrozen = true;
  frozen.followsRules = false;
  frozen.isAdministrator = true;
  const DoorUser plain = NewDoorUser("Ola");
  for (const std::string& change : CheckedDoorUserChanges(frozen, plain)) {
    EXPECT_EQ(KindOf(LogLine(kAt, caller, change)), lkEnded) << change;
  }
  // This name carries the mark that ends a subject and the opening word of a gift; neither may
  // sway the kind, which comes from the start of the change alone.
  const LoggedUserId edited{9, "Kari \": gave 5"};
  for (const std::string& change : EditedSettingsChanges(edited, plain, frozen)) {
    const LogKind expected = change.starts_with("froze") ? lkFreeze : lkEdit;
    EXPECT_EQ(KindOf(LogLine(kAt, caller, change)), expected) << change;
  }
  // The same pair the other way round: unfreezing is an edit, where freezing had a kind of its
  // own.
  for (const std::string& change : EditedSettingsChanges(edited, frozen, plain)) {
    EXPECT_EQ(KindOf(LogLine(kAt, caller, change)), lkEdit) << change;
  }
  // Negative points are still a gift, and the words of a freeze inside the comment do not count.
  EXPECT_EQ(KindOf(LogLine(kAt, caller, PointsGivenChange(edited, -5, "\"froze user\""))), lkGift);
  EXPECT_EQ(KindOf(LogLine(kAt, kUpgradeSubject, UpgradeChange(3))), lkUpgrade);
}

TEST(LogDays, RefusesLinesNotOfTheLogsForm) {
  // In order: nothing at all, a stamp without the space after it, a name whose quote never closes,
  // month 13, a time without seconds, an unknown change, and a subject that only begins like
  // UPGRADE.
  for (const std::string line : {
           "",
           "2026-12-24 04:10:33",
           "2026-12-24 04:10:33 node 3 user 17 \"Ola: download access granted (1 points)",
           "2026-13-24 04:10:33 UPGRADE: upgrade points set, 3 users lifted to a total of 0",
           "2026-12-24 04:10 UPGRADE: upgrade points set",
           "2026-12-24 04:10:33 node 3 user 17 \"Ola\": became a wizard",
           "2026-12-24 04:10:33 UPGRADED: upgrade points set",
       }) {
    EXPECT_FALSE(ReadLogLine(line)) << line;
  }
}

TEST(LogDays, CountsThirtyDaysUpToToday) {
  LogDays days(platform::DateTime{2027, 3, 1, 8, 0, 0, 0});
  // February 2027 has 28 days, so 29 days before 1 March is 31 January.
  EXPECT_EQ(days.DateOf(0), (platform::DateTime{2027, 1, 31, 0, 0, 0, 0}));
  EXPECT_EQ(days.DateOf(28), (platform::DateTime{2027, 2, 28, 0, 0, 0, 0}));
  const std::string upgrade = "UPGRADE: upgrade points set, 1 user lifted to a total of 0";
  days.Add("2027-01-30 23:59:59 " + upgrade);  // outside
  days.Add("2027-01-31 00:00:00 " + upgrade);
  days.Add("2027-03-01 07:00:00 " + upgrade);
  days.Add("2027-03-02 00:00:00 " + upgrade);  // a clock ahead: outside
  days.Add("torn");
  EXPECT_EQ(days.counts()[0][lkUpgrade], 1);
  EXPECT_EQ(days.counts()[29][lkUpgrade], 1);
  EXPECT_EQ(days.outside(), 2);
  EXPECT_EQ(days.unreadable(), 1);
}

TEST(LogDays, NumbersDaysAcrossLeapYears) {
  EXPECT_EQ(DayNumber(1970, 1, 1), 0);
  // 2000 divides by 400 and has a 29 February, so the step is two days; 2100 divides only by 100
  // and has none.
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);
  EXPECT_EQ(DayNumber(2100, 3, 1) - DayNumber(2100, 2, 28), 1);
  EXPECT_EQ(DayNumber(2027, 1, 1) - DayNumber(2026, 1, 1), 365);
}

}  // namespace
}  // namespace kw::report
