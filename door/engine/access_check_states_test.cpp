/*
 * Tests the check where something other than points decides: a freeze, a rule immunity, another
 * node writing the same records, and files that fail. The date cases share one table type and set
 * the clock before start-up, because whether a hold has ended depends on the day. The tests with a
 * second writer alter the disk between Start and Check, so that the start-up copy is out of date
 * when the check writes. Expected files are then built from the altered records with just the
 * decided fields put on top.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/engine/access_check.h"
#include "door/engine/access_check_test_fixture.h"

namespace kw::access_check_test {
namespace {

// One run under a freeze or an immunity. The end date is six digits, year, month and day, as in
// 961231; `ended` tells whether this run is expected to end the hold.
struct EndDateCase {
  const char* name;
  const char* endDate;
  platform::DateTime today;
  bool downloadBefore;
  RunMode mode;
  std::string lines;  // after the total line, before the more-info line
  bool ended;
};

// The tests pass on only the year, month and day, so the time of day plays no part.
constexpr platform::DateTime Day(int year, int month, int day) {
  return {year, month, day, 12, 0, 0, 0};
}

// The end date is the last day of the freeze: 961231 still holds on 31.12.96 and is over on
// 1.1.97, so the comparison must work across a new year. "000000" has no end, while the too short
// "0" counts as past. The line is in colour 10 for a caller with download access and 12 for one
// without.
TEST_F(AccessCheckTest, FrozenCallersKeepEverythingUntilTheDayAfter) {
  const std::string frozenTill = Cp865("■ Your access and time limits are frozen");
  const std::string untilAfter =
      doortest::Line("  and can not be changed by Kestrowan until after this date.");
  const std::string over = C(12) + L("■ Your access and time limits are no longer frozen!");
  const EndDateCase cases[] = {
      {"no end date", "000000", Day(1996, 6, 15), true, rmLogon,
       C(10) + L("■ Your access and time limits are frozen, only SysOp can change this."), false},
      {"no end date, no download", "000000", Day(1996, 6, 15), false, rmUpload,
       C(12) + L("■ Your access and time limits are frozen, only SysOp can change this."), false},
      {"till today", "961231", Day(1996, 12, 31), true, rmLogon,
       C(10) + frozenTill + doortest::Line(" till 31.12.96,") + untilAfter, false},
      {"till tomorrow", "960616", Day(1996, 6, 15), false, rmRun,
       C(12) + frozenTill + doortest::Line(" till 16.06.96,") + untilAfter, false},
      {"the day after", "961231", Day(1997, 1, 1), true, rmLogon, over, true},
      {"the day after, download", "960614", Day(1996, 6, 15), true, rmDownload, over, true},
      {"a short date", "0", Day(1996, 6, 15), true, rmLogon, over, true},
  };
  for (const EndDateCase& c : cases) {
    SCOPED_TRACE(c.name);
    f.SetDate(c.today.year, c.today.month, c.today.day);
    caller.SetFlag(afDownload, c.downloadBefore);
    // Points this low would cost the caller everything, so an unchanged USERS.DAT proves that the
    // rules were not applied, not even in the run that ends the freeze.
    caller.setFilesUploaded(-40);
    door.isFrozen = true;
    door.frozenUntil = c.endDate;
    Start();
    Check(c.mode);
    EXPECT_EQ(f.Sent(), (c.mode == rmRun ? "" : Total(-40)) + c.lines +
                            (c.mode == rmLogon ? MoreInfo() : ""));
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore) << "flags and limits wait for the next run";
    DoorUser expected = door;
    // Only the flag is cleared; the old end date stays in the record.
    expected.isFrozen = !c.ended;
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(expected));
    EXPECT_EQ(f.context.caller.door, expected);
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(caller.bytes()));
  }
}

// The end date is the last day here too, but an ended immunity differs from an ended freeze: the
// rules apply at once, in the same run.
TEST_F(AccessCheckTest, RuleImmunitySkipsTheRulesUntilTheDayAfter) {
  // The caller fails the resumè rule, which only an immunity lets pass.
  f.config.resumeRequired = true;
  caller.setResumeFlag(0);
  const std::string immune = L("■ You do not have to follow ordinary rules to get access to files");
  const std::string passes =
      C(12) + C(10) + L("■ Otherwise you have enough points to download files");
  // After the failed rule the caller still learns that the points suffice, so two lines follow the
  // expiry line.
  const std::string ruleApplies =
      C(12) + L("■ You have to write a resumè about yourself to get access to files") +
      L("  Use the MBBS command \"G ENDRE\" to write a resumè") + C(10) +
      L("■ You have enough points to download files");
  const std::string expired = C(12) + L("■ Your rule immunity just expired!");
  const EndDateCase cases[] = {
      {"no end date, no colour of its own", "000000", Day(1996, 6, 15), false, rmUpload,
       immune + passes, false},
      {"till today", "960615", Day(1996, 6, 15), false, rmLogon,
       C(10) + immune + L("  Your rule immunity expires 15.06.96.") + passes, false},
      {"the day after", "960615", Day(1996, 6, 16), false, rmLogon, expired + ruleApplies, true},
      {"a new year", "961231", Day(1997, 1, 1), false, rmDownload, expired + ruleApplies, true},
      {"a short date", "0", Day(1996, 6, 15), false, rmUpload, expired + ruleApplies, true},
  };
  // Keeps open access and the time tables out of the report, so that the lines below are all the
  // caller gets.
  DownloadRulesOnly();
  for (const EndDateCase& c : cases) {
    SCOPED_TRACE(c.name);
    f.SetDate(c.today.year, c.today.month, c.today.day);
    door.followsRules = false;
    door.immunityUntil = c.endDate;
    Start();
    Check(c.mode);
    EXPECT_EQ(f.Sent(), Total(150) + c.lines + MoreInfo());
    DoorUser expected = door;
    expected.followsRules = c.ended;
    // Download access is given while the immunity holds and refused in the run that ends it; the
    // date in KW.USR stays as it was.
    ExpectFiles(Decided(!c.ended, true, 60, 30), expected);
  }
}

// Immunity covers the rules but not the points: 50 of the 100 needed leaves 50 to go. The missing
// resumè is not mentioned, as the rules are skipped.
TEST_F(AccessCheckTest, AnImmuneCallerShortOfPointsLosesDownloadAccess) {
  DownloadRulesOnly();
  f.config.resumeRequired = true;
  caller.setResumeFlag(0);
  caller.SetFlag(afDownload, true);
  caller.setFilesUploaded(50);
  door.followsRules = false;
  Start();
  Check(rmUpload);
  EXPECT_EQ(f.Sent(),
            Total(50) + L("■ You do not have to follow ordinary rules to get access to files") +
                C(12) + L("■ You have just lost your download access due to lack of points!") +
                L("  You need to aquire 50 more points to get download access.") + MoreInfo());
  ExpectFiles(Decided(false, true, 60, 30), door);
}

TEST_F(AccessCheckTest, WhatAnotherProcessWroteToTheRecordMeanwhileSurvives) {
  // 350 points reach the last step of both time tables, so the check has both flags and both
  // limits to write over the other node's record.
  caller.setFilesUploaded(350);
  Start();
  // MBBS on another node, after start-up read the record: a message read,
  // a flag bit of its own, a byte no field names.
  std::vector<BbsUser> users = f.ReadBbsUsers();
  BbsUser changed = users[1];
  changed.setMessagesRead(777);
  // The extra bit shows that the flags byte is changed bit by bit and not replaced as a whole.
  changed.setAccessFlags(static_cast<uint8_t>(changed.accessFlags() | 0x01 | afOpen));
  changed.bytes()[0x300] = 0xAB;
  users[1] = changed;
  f.WriteBbsUsers(users);
  usersBefore = f.ReadFile("USERS.DAT");

  Check(rmUpload);
  // Starts from the other node's record, not from `caller`; expecting the start-up copy would hide
  // a lost update.
  BbsUser expected = changed;
  expected.SetFlag(afDownload, true);
  expected.setBbsTimeLimit(120);
  expected.setFileTimeLimit(60);
  EXPECT_EQ(f.ReadFile("USERS.DAT"), UsersWith(expected));
  // The copy in memory must be the record as written, so the rest of the run sees the 777 messages
  // too.
  EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(expected.bytes()));
  EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(door));
}

// Another node writes the caller's records while the check runs (the user
// editor, the SysOp in MBBS): what the check did not decide stays as that
// node left it, and what it decided goes on top.
struct MeanwhileCase {
  const char* what;
  std::function<void(DoorConfig&, BbsUser&, DoorUser&)> arrange;  // before start-up
  std::function<void(BbsUser&, DoorUser&)> meanwhile;             // on disk, during the run
  // Applied to the records as the other node left them, to give the expected files.
  std::function<void(BbsUser&, DoorUser&)> decided;               // what the check puts in
  // False where the run only ends a freeze, which leaves USERS.DAT alone.
  bool writesBbsUser;
};

// A freeze or an immunity that arrives during the run does not stop it: the check decides from the
// start-up copy, and the new flag survives in KW.USR for later runs.
TEST_F(AccessCheckTest, WhatTheCheckDidNotDecideStaysAsAnotherNodeLeftIt) {
  const auto none = [](DoorConfig&, BbsUser&, DoorUser&) {};
  // What the check decides for this fixture's caller: no open access, 60 and
  // 30 minutes, and (standard) download access.
  const auto openAndLimits = [](BbsUser& bbs, DoorUser&) {
    bbs.SetFlag(afOpen, false);
    bbs.setBbsTimeLimit(60);
    bbs.setFileTimeLimit(30);
  };
  const auto standard = [&](BbsUser& bbs, DoorUser& doorUser) {
    openAndLimits(bbs, doorUser);
    bbs.SetFlag(afDownload, true);
  };
  const MeanwhileCase cases[] = {
      {"a freeze", none, [](BbsUser&, DoorUser& doorUser) { doorUser.isFrozen = true; }, standard,
       true},
      {"an immunity", none, [](BbsUser&, DoorUser& doorUser) { doorUser.followsRules = false; },
       standard, true},
      {"a freeze beside an immunity that ends in this run",
       [](DoorConfig&, BbsUser&, DoorUser& doorUser) {
         doorUser.followsRules = false;
         doorUser.immunityUntil = "960101";
       },
       [](BbsUser&, DoorUser& doorUser) { doorUser.isFrozen = true; },
       [&](BbsUser& bbs, DoorUser& doorUser) {
         // The immunity is over, but this caller breaks no rule and has 150 points, so the access
         // comes out as in the standard case.
         standard(bbs, doorUser);
         doorUser.followsRules = true;
       },
       true},
      {"an immunity beside a freeze that ends in this run",
       [](DoorConfig&, BbsUser&, DoorUser& doorUser) {
         doorUser.isFrozen = true;
         doorUser.frozenUntil = "960101";
       },
       [](BbsUser&, DoorUser& doorUser) { doorUser.followsRules = false; },
       [](BbsUser&, DoorUser& doorUser) { doorUser.isFrozen = false; }, false},
      {"limits, with the time tables not used",
       [](DoorConfig& config, BbsUser&, DoorUser&) {
         // Turning off a table takes its limit out of the decision, so the other node's 77 and 88
         // must survive.
         config.bbsTimeMinutes[1] = RuleNotUsed;
         config.fileTimeMinutes[1] = RuleNotUsed;
       },
       [](BbsUser& bbs, DoorUser&) {
         bbs.setBbsTimeLimit(77);
         bbs.setFileTimeLimit(88);
       },
       [](BbsUser& bbs, DoorUser&) {
         bbs.SetFlag(afDownload, true);
         bbs.SetFlag(afOpen, false);
       },
       true},
      {"the download flag given, without autoAccess",
       [](DoorConfig& config, BbsUser&, DoorUser&) { config.autoAccess = false; },
       [](BbsUser& bbs, DoorUser&) { bbs.SetFlag(afDownload, true); }, openAndLimits, true},
      {"the download flag taken, without autoAccess",
       [](DoorConfig& config, BbsUser& bbs, DoorUser&) {
         config.autoAccess = false;
         // The start-up copy has the flag and the disk no longer does; writing it from that copy
         // would hand back what the other node took.
         bbs.SetFlag(afDownload, true);
       },
       [](BbsUser& bbs, DoorUser&) { bbs.SetFlag(afDownload, false); }, openAndLimits, true},
  };
  for (const MeanwhileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the fixture's caller and rules.
    caller = MakeBbsUser("KARI");
    caller.setFilesUploaded(150);
    door = NewDoorUser("KARI");
    // `f.config` lives through the whole loop, so the settings that a case may change are put back
    // here.
    f.config.autoAccess = true;
    f.config.bbsTimeMinutes[1] = 30;
    f.config.fileTimeMinutes[1] = 15;
    c.arrange(f.config, caller, door);
    Start();
    std::vector<BbsUser> bbsUsers = f.ReadBbsUsers();
    std::vector<DoorUser> doorUsers = f.ReadDoorUsers();
    // Must come after Start: written earlier, the changes would be read at start-up and nothing
    // would be out of date.
    c.meanwhile(bbsUsers[1], doorUsers[1]);
    f.WriteBbsUsers(bbsUsers);
    f.WriteDoorUsers(doorUsers);
    // Taken after the other node's write, so that an unchanged file below means unchanged by the
    // check.
    usersBefore = f.ReadFile("USERS.DAT");
    doorBefore = f.ReadFile("KW.USR");

    Check(rmLogon);
    BbsUser expectedBbs = bbsUsers[1];
    DoorUser expectedDoor = doorUsers[1];
    c.decided(expectedBbs, expectedDoor);
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(expectedDoor));
    EXPECT_EQ(f.context.caller.door, expectedDoor);
    if (c.writesBbsUser) {
      EXPECT_EQ(f.ReadFile("USERS.DAT"), UsersWith(expectedBbs));
      EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(expectedBbs.bytes()));
    } else {
      EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
    }
  }
}

TEST_F(AccessCheckTest, FailuresEndTheRunWithTheirCodes) {
  // KW.CMT missing: nothing shown, nothing written.
  Start();
  // Removed after start-up, so that it is the scoring that misses it.
  f.Remove("KW.CMT");
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmLogon); }), 15);
  EXPECT_EQ(f.Sent(), "");
  ExpectFilesUnchanged();

  // USERS.DAT cannot be written: the ended immunity is saved all the same,
  // the caller's record stays as it was.
  f.WriteEmptyDoorFiles();
  door.followsRules = false;
  door.immunityUntil = "960101";
  Start();
  f.machine.dos.FailWriteNumber("USERS.DAT", 1);
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmLogon); }), 9);
  DoorUser expected = door;
  // KW.USR is written before USERS.DAT, so the ended immunity is already on disk when the second
  // write fails.
  expected.followsRules = true;
  EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(expected));
  EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);

  // KW.USR cannot be written: USERS.DAT is not touched either.
  Start();
  // The immunity set above is still in `door`, so this run again has an ended immunity to save and
  // does reach the KW.USR write.
  f.machine.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmUpload); }), 7);
  ExpectFilesUnchanged();
}

}  // namespace
}  // namespace kw::access_check_test
