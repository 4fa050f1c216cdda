/*
 * Checks the report to the caller byte by byte, colour changes included, together with the records
 * left on disk, for the ordinary run of the check. The tests take the parts in turn: download
 * points, open points, the download rules, the two time tables and the exempt callers. Most switch
 * off the parts they do not test, so that the expected text holds only the lines in question.
 * Settings go into the caller, the door record and the config before Start, and Check then runs on
 * what start-up read.
 */
#include "door/engine/access_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/engine/access_check_test_fixture.h"

namespace kw::access_check_test {
namespace {

// The standard caller: download access kept, too few points for open access,
// both limits as the tables give them. rmRun has no total or more-info line.
TEST_F(AccessCheckTest, LogonAndRunConfirmWhatStays) {
  caller.SetFlag(afDownload, true);
  // Download access sends colour 12 first and 10 once it is granted, so both changes appear. Open
  // access needs 200 points, and 200 - 150 gives the 50 in the text.
  const std::string lines = C(12) + C(10) + L("■ You have access to download files") + C(12) +
                            L("■ You do not have enough points to open doors!") +
                            L("  You need to aquire 50 more points to regain your open access.") +
                            C(10) + L("■ You have 60 minutes BBS time.") + C(10) +
                            L("■ You have 30 minutes file time.");
  for (RunMode mode : {rmLogon, rmRun}) {
    Start();
    Check(mode);
    EXPECT_EQ(f.Sent(), mode == rmRun ? lines : Total(150) + lines + MoreInfo()) << mode;
    ExpectFiles(Decided(true, false, 60, 30), door);
  }
}

TEST_F(AccessCheckTest, UploadAndDownloadReportOnlyChanges) {
  caller.SetFlag(afDownload, true);
  caller.SetFlag(afOpen, true);
  // Equal to the caller's total, which is enough to keep open access, so nothing changes in this
  // test.
  f.config.openAccessPoints = 150;
  Start();
  for (RunMode mode : {rmUpload, rmDownload}) {
    // Start ran only once, so the second mode works on the records the first one wrote back, and
    // its output must be told apart from the first.
    f.ClearSent();
    Check(mode);
    // Colour changes are sent even where no line follows: 12 and 10 for download access, then one
    // 10 each for open access, the BBS limit and the file limit.
    EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) + C(10) + C(10) + C(10) + MoreInfo()) << mode;
    ExpectFiles(Decided(true, true, 60, 30), door);
  }
}

TEST_F(AccessCheckTest, ALocalRunShowsTheLinesOnTheLocalScreenOnly) {
  caller.SetFlag(afDownload, true);
  // The `false` makes the run local, so nothing may go out to a caller.
  Start(1, false);
  Check(rmLogon);
  EXPECT_EQ(f.Sent(), "");
  const std::vector<std::string> expected = {
      Cp865("■ You have a total of 150 file system points"),
      Cp865("■ You have access to download files"),
      Cp865("■ You do not have enough points to open doors!"),
      "  You need to aquire 50 more points to regain your open access.",
      Cp865("■ You have 60 minutes BBS time."),
      Cp865("■ You have 30 minutes file time."),
      Cp865("■ Enter KSTW on the command line for more info"),
  };
  EXPECT_EQ(f.ScreenRows(), expected);
  const platform::ScreenModel& screen = f.machine.console.screen();
  EXPECT_EQ(screen.Cell(1, 1).colour, 10);
  // Cells are given as column and row, both from 1. In "■ You have a total of 150" the figure
  // starts at column 23, and on row 7 "KSTW" starts at column 9 after "■ Enter ".
  EXPECT_EQ(screen.Cell(23, 1).colour, 14) << "the total";
  EXPECT_EQ(screen.Cell(1, 3).colour, 12);
  EXPECT_EQ(screen.Cell(9, 7).colour, 14) << "KSTW";
  ExpectFiles(Decided(true, false, 60, 30), door);
}

// One total against the 100 points needed, with the flag as it was before and as it must be
// afterwards.
struct PointsCase {
  const char* name;
  int32_t total;
  bool downloadBefore;
  RunMode mode;
  std::string lines;  // what follows step 6's colour 12
  bool downloadAfter;
};

// The total may equal the threshold: 100 passes and 99 is 1 short. A negative total adds to the
// gap, so -2000 needs 2100 more. The wording depends on the flag before the run: a caller who had
// access has "just lost" it, one who never had it does not have enough.
TEST_F(AccessCheckTest, DownloadPointsEqualAreEnoughOneShortIsNot) {
  const PointsCase cases[] = {
      {"equal, new", 100, false, rmUpload,
       C(10) + L("■ Otherwise you have enough points to download files"), true},
      {"equal, kept", 100, true, rmLogon, C(10) + L("■ You have access to download files"), true},
      {"equal, kept, upload", 100, true, rmUpload, C(10), true},
      {"one short, never had it", 99, false, rmDownload,
       L("■ You do not have enough points to get download access") +
           L("  You need to aquire 1 more points to get download access."),
       false},
      {"one short, had it", 99, true, rmUpload,
       L("■ You have just lost your download access due to lack of points!") +
           L("  You need to aquire 1 more points to get download access."),
       false},
      {"far below", -2000, true, rmLogon,
       L("■ You have just lost your download access due to lack of points!") +
           L("  You need to aquire 2100 more points to get download access."),
       false},
  };
  DownloadRulesOnly();
  for (const PointsCase& c : cases) {
    SCOPED_TRACE(c.name);
    caller.setFilesUploaded(c.total);
    caller.SetFlag(afDownload, c.downloadBefore);
    Start();
    Check(c.mode);
    // A refusal keeps the colour 12 already sent, so only the granted cases bring a colour of
    // their own.
    EXPECT_EQ(f.Sent(), Total(c.total) + C(12) + c.lines + MoreInfo());
    // Open access is not used: every checked caller gets it.
    ExpectFiles(Decided(c.downloadAfter, true, 60, 30), door);
  }
}

// The same limits as for download access, against 200 points. Here the colour is chosen by the
// result, so one change is sent, 10 or 12, and not 12 followed by 10.
TEST_F(AccessCheckTest, OpenPointsEqualAreEnoughOneShortIsNot) {
  const struct {
    const char* name;
    int32_t total;
    bool openBefore;
    RunMode mode;
    std::string lines;
    bool openAfter;
  } cases[] = {
      {"equal, new", 200, false, rmUpload,
       C(10) + L("■ You just got enough points to open doors! Good going!"), true},
      {"equal, kept", 200, true, rmRun, C(10) + L("■ You have access to open doors."), true},
      {"equal, kept, download", 200, true, rmDownload, C(10), true},
      {"one short, never had it", 199, false, rmUpload,
       C(12) + L("■ You do not have enough points to open doors!") +
           L("  You need to aquire 1 more points to regain your open access."),
       false},
      {"one short, had it", 199, true, rmUpload,
       C(12) + L("■ You have just lost your open access due to lack of points!") +
           L("  You need to aquire 1 more points to regain your open access."),
       false},
  };
  // With the download rule off its whole part of the report goes, its colour 12 included, and the
  // open access line follows the total directly.
  f.config.downloadAccessPoints = RuleNotUsed;
  // The second entry of the minutes switches a whole time table off; the points need no change.
  f.config.bbsTimeMinutes[1] = RuleNotUsed;
  f.config.fileTimeMinutes[1] = RuleNotUsed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    caller.setFilesUploaded(c.total);
    caller.SetFlag(afOpen, c.openBefore);
    Start();
    Check(c.mode);
    EXPECT_EQ(f.Sent(), (c.mode == rmRun ? "" : Total(c.total)) + c.lines +
                            (c.mode == rmRun ? "" : MoreInfo()));
    // Download rules not used, autoAccess on: the flag is given silently.
    ExpectFiles(Decided(true, c.openAfter, 60, 30), door);
  }
}

TEST_F(AccessCheckTest, OpenRuleNotUsedGivesOpenAccessWithoutALine) {
  f.config.openAccessPoints = RuleNotUsed;
  f.config.bbsTimeMinutes[1] = RuleNotUsed;
  f.config.fileTimeMinutes[1] = RuleNotUsed;
  caller.setFilesUploaded(-500);  // far below every threshold
  Start();
  Check(rmLogon);
  // The gap counts from below zero: 100 - (-500) = 600. Nothing stands for open access, not even a
  // colour, though the flag is given.
  EXPECT_EQ(f.Sent(),
            Total(-500) + C(12) + L("■ You do not have enough points to get download access") +
                L("  You need to aquire 600 more points to get download access.") + MoreInfo());
  ExpectFiles(Decided(false, true, 60, 30), door);
}

// autoAccess 0: the door never gives the download flag, only keeps it.
TEST_F(AccessCheckTest, RulesNotUsedWithoutAutoAccessAskForTheSysopOnEveryRun) {
  DownloadRulesOnly();
  // Every caller qualifies when the rule is not used, but this one lacks the flag and the door may
  // not set it.
  f.config.downloadAccessPoints = RuleNotUsed;
  f.config.autoAccess = false;
  const std::string ask =
      C(12) + L("■ You should have access to files according to the access rules defined") +
      L("  but I cannot give access automaticly, so please ask SysOp for access.");
  Start();
  for (RunMode mode : {rmLogon, rmUpload, rmRun}) {
    f.LoadCaller(1);  // the next run
    f.ClearSent();
    Check(mode);
    // The request is shown on upload too, although nothing changed, because the caller still has
    // to act on it.
    EXPECT_EQ(f.Sent(), mode == rmRun ? ask : Total(150) + ask + MoreInfo()) << mode;
    // Only the download flag waits for the SysOp; open access is given without autoAccess.
    ExpectFiles(Decided(false, true, 60, 30), door);
  }

  f.config.downloadAccessPoints = 100;
  // autoAccess is still off, but a caller who has the flag and the points keeps it without being
  // asked to do anything.
  caller.SetFlag(afDownload, true);
  Start();
  Check(rmUpload);
  EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) + MoreInfo()) << "a flag already given";
  ExpectFiles(Decided(true, true, 60, 30), door);
}

struct RuleLinesCase {
  const char* name;
  // Runs on a fresh caller and may change the config, which the loop puts back afterwards.
  std::function<void(BbsUser&, DoorConfig&)> arrange;
  bool downloadBefore;
  std::string lines;
};

// Several cases also set up a rule that comes later in the order, to show that the report stops at
// the first failure: resumè, first day, address, upload, messages written, messages read. The
// points are enough throughout, so each refusal comes from a rule.
TEST_F(AccessCheckTest, OnlyTheFirstFailedRuleIsReported) {
  const RuleLinesCase cases[] = {
      {"resumè, Norwegian commands",
       [](BbsUser& u, DoorConfig& c) {
         c.resumeRequired = true;
         u.setResumeFlag(0);
         u.setMessagesWritten(0);
         // The message rule fails as well, 0 of 3, and must not be mentioned.
         c.minMessagesWritten = 3;
       },
       true,
       L("■ You have to write a resumè about yourself to get access to files") +
           L("  Use the MBBS command \"G ENDRE\" to write a resumè")},
      {"resumè, other commands",
       [](BbsUser& u, DoorConfig& c) {
         c.resumeRequired = true;
         u.setResumeFlag(0);
         // The MBBS command in the text follows the caller's language: "Q EDIT" here, "G ENDRE" in
         // the case above.
         u.setLanguageCode('E');
       },
       true,
       L("■ You have to write a resumè about yourself to get access to files") +
           L("  Use the MBBS command \"Q EDIT\" to write a resumè")},
      {"first day before messages",
       [](BbsUser& u, DoorConfig& c) {
         // Two equal call dates make this the caller's first day.
         u.setCallDate2(u.callDate1());
         c.minMessagesWritten = 3;
       },
       true, L("■ You may not download files the first day you visit the system")},
      {"address",
       [](BbsUser& u, DoorConfig& c) {
         c.addressRequired = true;
         u.setAddressLength(3);
         c.minUploadKb = 1;
       },
       false, L("■ You may not download files until you have entered a valid address")},
      {"upload",
       [](BbsUser& u, DoorConfig& c) {
         c.minUploadKb = 10;
         // One byte short: 10 KB are 10 * 1024 = 10240 bytes.
         u.setBytesUploaded(10239);
       },
       true, L("■ You have to upload at least a 10KB file before you can download files")},
      {"messages written",
       [](BbsUser& u, DoorConfig& c) {
         c.minMessagesWritten = 5;
         u.setMessagesWritten(4);
         c.minMessagesReadDumped = 1;
       },
       true, L("■ You have to write at least 5 messages before you can download files")},
      {"messages read",
       [](BbsUser& u, DoorConfig& c) {
         c.minMessagesReadDumped = 20;
         u.setMessagesRead(10);
         // Messages read and dumped count together: 10 + 9 = 19, one short of 20.
         u.setMessagesDumped(9);
       },
       true, L("■ You have to read at least 20 messages before you can download files")},
  };
  DownloadRulesOnly();
  for (const RuleLinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    caller = MakeBbsUser("KARI");
    caller.setFilesUploaded(150);
    caller.SetFlag(afDownload, c.downloadBefore);
    // Saved before `arrange`, or one case's rules would still be on in the next and could fail
    // there first.
    DoorConfig saved = f.config;
    c.arrange(caller, f.config);
    Start();
    Check(rmLogon);
    // The points suffice, so the second line depends on the flag alone: access lost, or enough
    // points but still no access.
    const std::string after = c.downloadBefore ? L("■ You have lost your access to download files")
                                               : L("■ You have enough points to download files");
    EXPECT_EQ(f.Sent(), Total(150) + C(12) + c.lines + C(10) + after + MoreInfo());
    ExpectFiles(Decided(false, true, 60, 30), door);
    f.config = saved;
  }
}

// One total against a table of thresholds, with the limit in minutes before and after the run.
struct TimeCase {
  const char* name;
  TimeTable points;
  int32_t total;
  int16_t limitBefore;
  RunMode mode;
  std::string line;  // what follows the table's colour 10
  int16_t limitAfter;
};

// Gives the thresholds of steps 2 to 4; step 1 gets 0.
TimeTable Points(int16_t second, int16_t third, int16_t fourth) {
  TimeTable table;
  SetTable(table, 0, second, third, fourth);
  return table;
}

// The parameter picks the table: false for BBS time, true for file time.
class TimeTableCheckTest : public AccessCheckTest, public ::testing::WithParamInterface<bool> {};

// The same cases through the BBS table and, with its own words, the file table.
TEST_P(TimeTableCheckTest, ChoosesTheStepAndAnnouncesTheChange) {
  const bool fileTable = GetParam();
  const std::string unit = fileTable ? "file" : "BBS";
  const auto increased = [&](int minutes) {
    return C(10) + L("■ Your " + unit + " time limit was just increased, you now have " +
                     std::to_string(minutes) + " minutes!");
  };
  const auto decreased = [&](int minutes) {
    return C(12) + L("■ Your " + unit + " time limit was just decreased, you now have " +
                     std::to_string(minutes) + " minutes!");
  };
  // An unchanged limit has no colour of its own; the line uses the 10 that the table sends first.
  const auto same = [&](int minutes) {
    return L("■ You have " + std::to_string(minutes) + " minutes " + unit + " time.");
  };
  // Minutes 30, 60, 90, 120 for steps 1 to 4.
  const TimeCase cases[] = {
      {"equal to step 3's threshold", Points(100, 200, 300), 200, 30, rmUpload, increased(60), 60},
      {"one above it", Points(100, 200, 300), 201, 30, rmUpload, increased(90), 90},
      {"out of order", Points(10, 500, 50), 60, 120, rmLogon, same(120), 120},
      {"all thresholds equal", Points(100, 100, 100), 101, 200, rmDownload, decreased(120), 120},
      {"on the equal thresholds", Points(100, 100, 100), 100, 31, rmUpload, decreased(30), 30},
      {"unchanged, upload", Points(100, 200, 300), 150, 60, rmUpload, "", 60},
      {"unchanged, run", Points(100, 200, 300), 150, 60, rmRun, same(60), 60},
      {"from a negative limit", Points(100, 200, 300), 0, -5, rmDownload, increased(30), 30},
  };
  DownloadRulesOnly();
  // Leaves the one table as the only part with anything to say, so the colour 10 below is the
  // table's.
  f.config.downloadAccessPoints = RuleNotUsed;
  // References into the config, so setting `points` in the loop changes the rules for the next
  // Start. The other table stays off.
  TimeTable& minutes = fileTable ? f.config.fileTimeMinutes : f.config.bbsTimeMinutes;
  TimeTable& points = fileTable ? f.config.fileTimePoints : f.config.bbsTimePoints;
  SetTable(minutes, 30, 60, 90, 120);
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    points = c.points;
    caller.setFilesUploaded(c.total);
    fileTable ? caller.setFileTimeLimit(c.limitBefore) : caller.setBbsTimeLimit(c.limitBefore);
    Start();
    Check(c.mode);
    const bool framed = c.mode != rmRun;
    EXPECT_EQ(f.Sent(),
              (framed ? Total(c.total) : "") + C(10) + c.line + (framed ? MoreInfo() : ""));
    // The limit of the table not under test must keep the 60 or 30 minutes it had.
    ExpectFiles(
        fileTable ? Decided(true, true, 60, c.limitAfter) : Decided(true, true, c.limitAfter, 30),
        door);
  }
}

INSTANTIATE_TEST_SUITE_P(BothTables, TimeTableCheckTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& table) {
                           // Names the two runs after their table in the test output.
                           return table.param ? "File" : "Bbs";
                         });

TEST_F(AccessCheckTest, TimeTablesNotUsedKeepBothLimits) {
  DownloadRulesOnly();
  f.config.bbsTimePoints[2] = -32768;  // only minutes[1] switches a table off
  // Limits that no table would give, one of them negative, show that the values are kept as they
  // are and not corrected.
  caller.setBbsTimeLimit(7);
  caller.setFileTimeLimit(-3);
  Start();
  Check(rmLogon);
  EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) +
                          L("■ Otherwise you have enough points to download files") + MoreInfo());
  ExpectFiles(Decided(true, true, 7, -3), door);
}

TEST_F(AccessCheckTest, EveryAccessFieldIsWrittenBothWays) {
  caller.setFilesUploaded(350);
  Start();
  Check(rmLogon);
  EXPECT_EQ(
      f.Sent(),
      Total(350) + C(12) + C(10) + L("■ Otherwise you have enough points to download files") +
          C(10) + L("■ You just got enough points to open doors! Good going!") + C(10) + C(10) +
          L("■ Your BBS time limit was just increased, you now have 120 minutes!") + C(10) + C(10) +
          L("■ Your file time limit was just increased, you now have 60 minutes!") + MoreInfo());
  ExpectFiles(Decided(true, true, 120, 60), door);

  // The second run starts from what the first one left, so all four fields now have something to
  // lose.
  caller = Decided(true, true, 120, 60);
  caller.setFilesUploaded(50);
  Start();
  Check(rmDownload);
  // 50 points are 50 short of download access and 150 short of open access. A lowered limit sends
  // the table's 10 first and then 12 for the announcement.
  EXPECT_EQ(
      f.Sent(),
      Total(50) + C(12) + L("■ You have just lost your download access due to lack of points!") +
          L("  You need to aquire 50 more points to get download access.") + C(12) +
          L("■ You have just lost your open access due to lack of points!") +
          L("  You need to aquire 150 more points to regain your open access.") + C(10) + C(12) +
          L("■ Your BBS time limit was just decreased, you now have 30 minutes!") + C(10) + C(12) +
          L("■ Your file time limit was just decreased, you now have 15 minutes!") + MoreInfo());
  ExpectFiles(Decided(false, false, 30, 15), door);
}

struct ExemptCase {
  const char* name;
  int32_t number;
  uint8_t flags;
  bool administrator;
  RunMode mode;
  const char* line;
};

// The order of the answers matters where several apply: user 0 with the flag or as administrator
// is the real SysOp, an administrator comes before a CoSysOp, and the flag alone makes a CoSysOp.
// The line is shown in every mode tried here, though nothing changes.
TEST_F(AccessCheckTest, ExemptCallersAreToldSoAndNothingChanges) {
  const ExemptCase cases[] = {
      {"CoSysOp, upload", 1, afSysop, false, rmUpload,
       "■ You are a CoSysOp, Kestrowan will never change your access"},
      {"CoSysOp, logon", 1, afSysop, false, rmLogon,
       "■ You are a CoSysOp, Kestrowan will never change your access"},
      {"administrator", 2, 0, true, rmLogon,
       "■ You are an administrator, Kestrowan will never change your access"},
      {"administrator with the flag", 2, afSysop, true, rmDownload,
       "■ You are an administrator, Kestrowan will never change your access"},
      {"real SysOp", 0, afSysop, false, rmLogon,
       "■ You are the real SysOp, Kestrowan is at your service!"},
      {"user 0 as administrator", 0, 0, true, rmRun,
       "■ You are the real SysOp, Kestrowan is at your service!"},
  };
  for (const ExemptCase& c : cases) {
    SCOPED_TRACE(c.name);
    caller.setAccessFlags(c.flags);
    caller.setFilesUploaded(-40);  // the rules would take everything away
    door.isAdministrator = c.administrator;
    // Counted as well as compared, because writing the same bytes back would leave the files
    // equal. Taken before Start, so start-up may not write them either.
    const int writesBefore =
        f.machine.dos.WriteCount("USERS.DAT") + f.machine.dos.WriteCount("KW.USR");
    Start(c.number);
    Check(c.mode);
    std::string expected = c.mode == rmRun ? "" : Total(-40);
    expected += C(10) + L(c.line);
    // An exempt caller gets the more-info line at logon only, whereas a checked caller gets it
    // after an upload or download too.
    if (c.mode == rmLogon) expected += MoreInfo();
    EXPECT_EQ(f.Sent(), expected);
    ExpectFilesUnchanged();
    EXPECT_EQ(f.machine.dos.WriteCount("USERS.DAT") + f.machine.dos.WriteCount("KW.USR"),
              writesBefore);
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(caller.bytes()));
  }
}

// The number 0 alone exempts nobody: without the flag or the administrator mark, this caller is
// scored like the others and the result is written.
TEST_F(AccessCheckTest, UserZeroWithoutTheFlagFollowsTheRules) {
  DownloadRulesOnly();
  Start(0);
  Check(rmUpload);
  EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) +
                          L("■ Otherwise you have enough points to download files") + MoreInfo());
  ExpectFiles(Decided(true, true, 60, 30), door);
}

}  // namespace
}  // namespace kw::access_check_test
