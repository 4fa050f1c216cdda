/*
 * Checks DecideAccess as a pure function: records and a configuration go in, an AccessOutcome
 * comes out, and no file or terminal takes part. Rules, Meeting and Following build a baseline
 * caller who passes, and each test changes a field or the score and compares the part of the
 * outcome that should move. Decide passes the shared day and a bare total on to DecideAccess. The
 * baseline sits exactly on several thresholds, so changing a number in Rules or Meeting shifts the
 * boundary cases in the tables further down.
 */
#include "door/engine/access_decision.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using testsupport::MakeBbsUser;

// YYMMDD, the form of the stored end dates. The dates in kEndDates and in the standing cases are
// chosen around this day, 961214 being the day before, so they must move with it.
constexpr const char* kToday = "961215";

// Download access from 300 points, open access from 200, every download
// rule switched on; both time tables give 30/60/90/120 minutes above 0, 100
// and 500 points.
DoorConfig Rules() {
  DoorConfig config;
  SetConfigDefaults(config);
  config.autoAccess = true;
  config.resumeRequired = true;
  config.firstDayDownloads = false;
  config.addressRequired = true;
  config.minUploadKb = 100;
  config.minMessagesWritten = 10;
  config.minMessagesReadDumped = 20;
  config.downloadAccessPoints = 300;
  config.openAccessPoints = 200;
  const int16_t bbsMinutes[] = {30, 60, 90, 120};
  // These differ from the BBS minutes at every step, so an outcome that took its limit from the
  // wrong table would fail the time limit test.
  const int16_t fileMinutes[] = {10, 20, 30, 40};
  const int16_t points[] = {0, 0, 100, 500};
  // Table steps count from 1 and the arrays from 0, hence step - 1. The arrays need an entry for
  // each of the kTimeSteps steps.
  for (int step = 1; step <= kTimeSteps; ++step) {
    config.bbsTimeMinutes[step] = bbsMinutes[step - 1];
    config.fileTimeMinutes[step] = fileMinutes[step - 1];
    config.bbsTimePoints[step] = points[step - 1];
    config.fileTimePoints[step] = points[step - 1];
  }
  return config;
}

// A caller who meets every download rule of Rules().
BbsUser Meeting() {
  // The values lie exactly on the minimums of Rules(): 100 KB is 102400 bytes, 10 messages are
  // written, and 15 read plus 5 dumped make the 20 required. One less in any of them fails its
  // rule, which kRuleCases relies on.
  BbsUser user = MakeBbsUser("Ola Nordmann");
  user.setBytesUploaded(100 * 1024);
  user.setMessagesWritten(10);
  user.setMessagesRead(15);
  user.setMessagesDumped(5);
  return user;
}

DoorUser Following() { return NewDoorUser("OLA NORDMANN"); }

// The decisions are made from the total alone; the rest of the score is only carried into the
// outcome.
Score Total(int32_t total) { return Score{.total = total}; }

// The default user number is not 0, so an exempt caller is taken for the real SysOp only when a
// test passes record 0 itself.
AccessOutcome Decide(const DoorConfig& config, const BbsUser& bbsUser, const DoorUser& doorUser,
                     int32_t total, int32_t userNumber = 7) {
  return DecideAccess(config, userNumber, bbsUser, doorUser, Total(total), kToday);
}

TEST(DecideAccessTest, AFullOutcomeForACallerWhoMeetsEveryRule) {
  BbsUser caller = Meeting();
  caller.SetFlag(afDownload, true);
  const Score score{.scored = 250, .bonus = 100, .upgrade = 0, .total = 350};
  const AccessOutcome outcome = DecideAccess(Rules(), 7, caller, Following(), score, kToday);

  // Members not set below must keep their defaults: no freeze, no immunity and nothing to write to
  // KW.USR. The whole value is compared, so a new AccessOutcome field that this caller fills has
  // to be added here.
  AccessOutcome expected;
  expected.score = score;
  expected.standing = csChecked;
  // With 350 points against a threshold of 300, pointsNeeded is 300 - 350 = -50. It goes negative
  // once the caller has more than enough.
  expected.download = {.used = true,
                       .failed = {},
                       .heldAgainst = std::nullopt,
                       .enoughPoints = true,
                       .pointsNeeded = -50,
                       .met = true,
                       .hadAccess = true,
                       .access = true,
                       .askSysOp = false};
  expected.open = {
      .used = true, .enoughPoints = true, .pointsNeeded = -150, .hadAccess = false, .access = true};
  // 350 is above the 100 points of step 3 but not above the 500 of step 4, so step 3 gives 90 and
  // 30 minutes. The file limit was 30 already and is still written.
  expected.bbsTime = TimeLimitDecision{.before = 60, .after = 90};
  expected.fileTime = TimeLimitDecision{.before = 30, .after = 30};
  expected.bbsUserWrite = {.download = true, .open = true, .bbsTimeLimit = 90, .fileTimeLimit = 30};
  EXPECT_EQ(outcome, expected);
}

struct StandingCase {
  const char* what;
  int32_t userNumber;
  // Changes the baseline records in place before the decision is made.
  std::function<void(BbsUser&, DoorUser&)> make;
  CallerStanding standing;
  DoorUserDecisions doorUserWrite;
  bool writesBbsUser;
};

// Exemption is settled before the freeze, and record 0 counts only for a caller who is already
// exempt. The 400 points meet both thresholds, so a missing write comes from the standing and not
// from the score.
TEST(DecideAccessTest, StandingsAndWhatEachWrites) {
  const StandingCase cases[] = {
      {"real SysOp",
       0,
       [](BbsUser& b, DoorUser&) { b.SetFlag(afSysop, true); },
       csRealSysop,
       {},
       false},
      {"record 0 without the flag is checked", 0, [](BbsUser&, DoorUser&) {}, csChecked, {}, true},
      {"CoSysOp", 3, [](BbsUser& b, DoorUser&) { b.SetFlag(afSysop, true); }, csCoSysop, {}, false},
      {"administrator",
       3,
       [](BbsUser&, DoorUser& d) { d.isAdministrator = true; },
       csAdministrator,
       {},
       false},
      {"a frozen administrator is exempt, the freeze left alone",
       3,
       [](BbsUser&, DoorUser& d) {
         d.isAdministrator = true;
         d.isFrozen = true;
         d.frozenUntil = "961201";
       },
       csAdministrator,
       {},
       false},
      {"frozen", 3, [](BbsUser&, DoorUser& d) { d.isFrozen = true; }, csFrozen, {}, false},
      {"frozen till a date passed",
       3,
       [](BbsUser&, DoorUser& d) {
         d.isFrozen = true;
         d.frozenUntil = "961214";
       },
       csFrozen,
       {.freezeEnded = true},
       false},
      {"ordinary caller", 3, [](BbsUser&, DoorUser&) {}, csChecked, {}, true},
  };
  for (const StandingCase& c : cases) {
    BbsUser bbsUser = Meeting();
    DoorUser doorUser = Following();
    c.make(bbsUser, doorUser);
    const AccessOutcome outcome = Decide(Rules(), bbsUser, doorUser, 400, c.userNumber);
    EXPECT_EQ(outcome.standing, c.standing) << c.what;
    EXPECT_EQ(outcome.doorUserWrite, c.doorUserWrite) << c.what;
    // An empty BbsUserDecisions means that no flag or limit is touched. One field with a value is
    // enough to make it differ.
    EXPECT_EQ(outcome.bbsUserWrite != BbsUserDecisions{}, c.writesBbsUser) << c.what;
  }
}

struct EndDateCase {
  const char* until;
  EndDateState state;
};

constexpr EndDateCase kEndDates[] = {
    {"000000", edNoEndDate}, {"961215", edLater},  // the end date itself still holds
    {"970101", edLater},     {"961214", edPassed},
    {"0", edPassed},  // shorter than a date: before every real one
};

// The score of 0 would cost an ordinary caller the download and open access, so the empty
// USERS.DAT write shows that the freeze holds the decisions back.
TEST(DecideAccessTest, FreezeEndings) {
  for (const EndDateCase& c : kEndDates) {
    DoorUser doorUser = Following();
    doorUser.isFrozen = true;
    doorUser.frozenUntil = c.until;
    const AccessOutcome outcome = Decide(Rules(), Meeting(), doorUser, 0);
    EXPECT_EQ(outcome.standing, csFrozen) << c.until;
    EXPECT_EQ(outcome.freeze, c.state) << c.until;
    EXPECT_EQ(outcome.frozenUntil, c.until) << c.until;
    EXPECT_EQ(outcome.doorUserWrite, (DoorUserDecisions{.freezeEnded = c.state == edPassed}))
        << c.until;
    // Flags and limits wait for the next run, even with too few points.
    EXPECT_EQ(outcome.bbsUserWrite, BbsUserDecisions{}) << c.until;
  }
}

TEST(DecideAccessTest, ImmunityEndingsAndTheRulesTheyLetApply) {
  BbsUser failsResume = Meeting();
  failsResume.setResumeFlag(0);
  for (const EndDateCase& c : kEndDates) {
    DoorUser doorUser = Following();
    doorUser.followsRules = false;
    doorUser.immunityUntil = c.until;
    const AccessOutcome outcome = Decide(Rules(), failsResume, doorUser, 400);
    const bool ended = c.state == edPassed;
    EXPECT_EQ(outcome.immunity, c.state) << c.until;
    EXPECT_EQ(outcome.doorUserWrite, (DoorUserDecisions{.immunityEnded = ended})) << c.until;
    // Ended, the rules apply in the same run.
    EXPECT_EQ(outcome.download.failed, DownloadRuleList{drResume}) << c.until;
    // The failed rule is listed in either case; only an immunity that has ended lets it count.
    // With 961214 drResume is held against the caller, with 961215 nothing is.
    EXPECT_EQ(outcome.download.heldAgainst, ended ? std::optional(drResume) : std::nullopt)
        << c.until;
    // The 400 points suffice and autoAccess is on, so the flag follows the immunity alone: given
    // while it holds, refused once it has ended.
    EXPECT_EQ(outcome.bbsUserWrite.download, std::optional(!ended)) << c.until;
  }
}

struct RuleCase {
  DownloadRule rule;
  // Must break its own rule and no other, because the tests compare the whole list of failed
  // rules.
  std::function<void(BbsUser&)> fail;
};

const RuleCase kRuleCases[] = {
    {drResume, [](BbsUser& u) { u.setResumeFlag(0); }},
    {drFirstDay, [](BbsUser& u) { u.setCallDate2(u.callDate1()); }},
    {drAddress, [](BbsUser& u) { u.setAddressLength(3); }},
    {drUpload, [](BbsUser& u) { u.setBytesUploaded(100 * 1024 - 1); }},
    {drMessagesWritten, [](BbsUser& u) { u.setMessagesWritten(9); }},
    {drMessagesReadDumped, [](BbsUser& u) { u.setMessagesDumped(4); }},
};

TEST(DecideAccessTest, EachDownloadRuleHeldAgainstAnOrdinaryCaller) {
  for (const RuleCase& c : kRuleCases) {
    BbsUser caller = Meeting();
    // The caller starts with the flag, so an access of false means that the check takes it away.
    caller.SetFlag(afDownload, true);
    c.fail(caller);
    const DownloadDecision d = Decide(Rules(), caller, Following(), 400).download;
    EXPECT_EQ(d.failed, DownloadRuleList{c.rule}) << int{c.rule};
    EXPECT_EQ(d.heldAgainst, c.rule) << int{c.rule};
    EXPECT_TRUE(d.enoughPoints) << int{c.rule};
    EXPECT_FALSE(d.met) << int{c.rule};
    EXPECT_EQ(d.access, false) << int{c.rule};
  }
}

TEST(DecideAccessTest, EveryRuleFailedIsListedTheFirstHeldAgainst) {
  BbsUser caller = Meeting();
  // The failures touch separate fields, so they add up on one caller.
  for (const RuleCase& c : kRuleCases) c.fail(caller);
  const DownloadDecision d = Decide(Rules(), caller, Following(), 400).download;
  EXPECT_EQ(d.failed.size(), size_t{kDownloadRuleCount});
  EXPECT_EQ(d.heldAgainst, drResume);

  DoorUser immune = Following();
  immune.followsRules = false;
  const DownloadDecision shielded = Decide(Rules(), caller, immune, 400).download;
  EXPECT_EQ(shielded.failed, d.failed);
  EXPECT_EQ(shielded.heldAgainst, std::nullopt);
  // Immunity lifts only the rules, not the points: the caller is met here because 400 also reaches
  // the 300 needed.
  EXPECT_TRUE(shielded.met);
  EXPECT_EQ(shielded.access, true);
}

struct DownloadFlagCase {
  const char* what;
  bool autoAccess;
  bool hadAccess;
  int32_t total;
  // nullopt means that the stored flag is left alone, which is not the same as false.
  std::optional<bool> access;
  bool askSysOp;
};

TEST(DecideAccessTest, TheDownloadFlagTheCheckGivesTakesOrLeaves) {
  const DownloadFlagCase cases[] = {
      {"too few points take it", true, true, 299, false, false},
      {"too few points, had none", false, false, 299, false, false},
      {"automatic access gives it", true, false, 300, true, false},
      {"without it a flag someone gave stays", false, true, 300, std::nullopt, false},
      {"without it the caller asks the SysOp", false, false, 300, std::nullopt, true},
  };
  for (const DownloadFlagCase& c : cases) {
    DoorConfig config = Rules();
    config.autoAccess = c.autoAccess;
    BbsUser caller = Meeting();
    caller.SetFlag(afDownload, c.hadAccess);
    const AccessOutcome outcome = Decide(config, caller, Following(), c.total);
    EXPECT_EQ(outcome.download.access, c.access) << c.what;
    EXPECT_EQ(outcome.download.askSysOp, c.askSysOp) << c.what;
    EXPECT_EQ(outcome.download.pointsNeeded, 300 - c.total) << c.what;
    // The decision must reach the write unchanged, nullopt included; otherwise a flag given by
    // hand would be overwritten.
    EXPECT_EQ(outcome.bbsUserWrite.download, c.access) << c.what;
  }
}

TEST(DecideAccessTest, ThresholdsNotUsed) {
  DoorConfig config = Rules();
  config.downloadAccessPoints = RuleNotUsed;
  config.openAccessPoints = RuleNotUsed;
  BbsUser caller = Meeting();
  caller.setResumeFlag(0);
  // The failed resume rule and the very low total would each refuse access if the threshold were
  // in use.
  const AccessOutcome outcome = Decide(config, caller, Following(), -1000);
  EXPECT_FALSE(outcome.download.used);
  // The rules do not count without the threshold: met, and given.
  EXPECT_TRUE(outcome.download.met);
  // Being met is not enough for this: the flag is given because Rules() turns autoAccess on.
  EXPECT_EQ(outcome.download.access, true);
  EXPECT_FALSE(outcome.open.used);
  EXPECT_EQ(outcome.open.access, true);
}

TEST(DecideAccessTest, OpenAccess) {
  for (const int32_t total : {199, 200, 201}) {
    BbsUser caller = Meeting();
    caller.SetFlag(afOpen, true);
    const OpenDecision open = Decide(Rules(), caller, Following(), total).open;
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments. At 199 points one is still needed and the flag is taken; at 200 none is needed
    // and it stays.
    EXPECT_EQ(open, (OpenDecision{.used = true,
                                  .enoughPoints = total >= 200,
                                  .pointsNeeded = 200 - total,
                                  .hadAccess = true,
                                  .access = total >= 200}))
        << total;
  }
}

struct TimeCase {
  int32_t total;
  int16_t bbsMinutes;
  int16_t fileMinutes;
};

TEST(DecideAccessTest, TimeLimitsFromTheTables) {
  // A step starts above its points, not at them: 100 still gives step 2 and 101 gives step 3.
  // Totals of 0 or less fall to step 1.
  const TimeCase cases[] = {
      {-5, 30, 10}, {0, 30, 10}, {1, 60, 20}, {100, 60, 20}, {101, 90, 30}, {501, 120, 40},
  };
  for (const TimeCase& c : cases) {
    const AccessOutcome outcome = Decide(Rules(), Meeting(), Following(), c.total);
    EXPECT_EQ(outcome.bbsTime, (TimeLimitDecision{.before = 60, .after = c.bbsMinutes})) << c.total;
    EXPECT_EQ(outcome.fileTime, (TimeLimitDecision{.before = 30, .after = c.fileMinutes}))
        << c.total;
    EXPECT_EQ(outcome.bbsUserWrite.bbsTimeLimit, c.bbsMinutes) << c.total;
    EXPECT_EQ(outcome.bbsUserWrite.fileTimeLimit, c.fileMinutes) << c.total;
  }

  DoorConfig config = Rules();
  // RuleNotUsed in the first step turns off the whole table, although steps 2 to 4 still hold
  // minutes. The BBS table is judged separately and still gives 90 minutes for 200 points.
  config.fileTimeMinutes[1] = RuleNotUsed;
  const AccessOutcome outcome = Decide(config, Meeting(), Following(), 200);
  EXPECT_EQ(outcome.fileTime, std::nullopt);
  EXPECT_EQ(outcome.bbsUserWrite.fileTimeLimit, std::nullopt);
  EXPECT_EQ(outcome.bbsUserWrite.bbsTimeLimit, 90);
}

}  // namespace
}  // namespace kw
