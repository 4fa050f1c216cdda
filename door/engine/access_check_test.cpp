#include "door/engine/access_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "door/engine/access_rules.h"
#include "testsupport/door/engine/activity_log_test_support.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::Bytes;
using doortest::ColouredLine;
using doortest::DoorTestFixture;
using doortest::LoggedChanges;
using doortest::SetTable;
using testsupport::MakeBbsUser;

// Colour sequences and lines as the remote ANSI caller receives them.
std::string C(uint8_t colour) { return AnsiColour(colour); }
std::string L(std::string_view utf8) { return doortest::Line(Utf8ToCp865(utf8)); }

std::string Total(int32_t total) {
  return ColouredLine(10, 14, 10, Cp865("■ You have a total of "), std::to_string(total),
                      " file system points");
}
std::string MoreInfo() {
  return ColouredLine(10, 14, 10, Cp865("■ Enter "), "KSTW", " on the command line for more info");
}

// The caller KARI is user 1 and KW.USR record 1, between SYSOP and OLA. One
// point per uploaded file and nothing else scores, so filesUploaded is the
// total. The rules: download access from 100 points, open access from 200,
// and time tables whose step 2 (above 100 points) is the caller's limits as
// MakeBbsUser sets them, 60 and 30 minutes.
class AccessCheckTest : public ::testing::Test {
 protected:
  AccessCheckTest() {
    f.WriteEmptyDoorFiles();
    f.SetDate(1996, 6, 15);
    DoorConfig& c = f.config;
    c.autoAccess = true;
    c.pointsPerUploadedFile = 1;
    c.downloadAccessPoints = 100;
    c.openAccessPoints = 200;
    SetTable(c.bbsTimeMinutes, 30, 60, 90, 120);
    SetTable(c.bbsTimePoints, 0, 100, 200, 300);
    SetTable(c.fileTimeMinutes, 15, 30, 45, 60);
    SetTable(c.fileTimePoints, 0, 100, 200, 300);
    caller = MakeBbsUser("KARI");
    caller.setFilesUploaded(150);
    door = NewDoorUser("KARI");
  }

  // Only the download rules and their points are used.
  void DownloadRulesOnly() {
    f.config.openAccessPoints = RuleNotUsed;
    f.config.bbsTimeMinutes[1] = RuleNotUsed;
    f.config.fileTimeMinutes[1] = RuleNotUsed;
  }

  // Lays out the files with `caller` as user `number` and `door` as KW.USR
  // record 1, loads the caller as start-up does, and goes remote.
  void Start(int32_t number = 1, bool remote = true) {
    std::vector<BbsUser> users = {MakeBbsUser("SYSOP"), MakeBbsUser("JOHN"), MakeBbsUser("OLA")};
    users[static_cast<size_t>(number)] = caller;
    f.WriteBbsUsers(users);
    f.WriteDoorUsers({NewDoorUser("OLA"), door});
    f.LoadCaller(number);
    ASSERT_EQ(f.context.caller.doorNumber, 1);
    callerNumber = number;
    if (remote) f.GoRemote();
    usersBefore = f.ReadFile("USERS.DAT");
    doorBefore = f.ReadFile("KW.USR");
  }
  void Check(RunMode mode) { CheckAccess(f.context, mode); }

  // USERS.DAT as laid out, with the caller's record replaced by `record`.
  std::string UsersWith(const BbsUser& record) const {
    std::string file = usersBefore;
    file.replace(static_cast<size_t>(callerNumber) * BbsUser::kRecordLength, BbsUser::kRecordLength,
                 Bytes(record.bytes()));
    return file;
  }
  std::string DoorUsersWith(const DoorUser& record) const {
    std::string file = doorBefore;
    file.replace(kDoorUserRecordLength, kDoorUserRecordLength, Bytes(EncodeDoorUser(record)));
    return file;
  }
  // The caller's record as laid out with the four access fields set.
  BbsUser Decided(bool download, bool open, int16_t bbsMinutes, int16_t fileMinutes) const {
    BbsUser record = caller;
    record.SetFlag(afDownload, download);
    record.SetFlag(afOpen, open);
    record.setBbsTimeLimit(bbsMinutes);
    record.setFileTimeLimit(fileMinutes);
    return record;
  }
  void ExpectFiles(const BbsUser& bbsUser, const DoorUser& doorUser) const {
    EXPECT_EQ(f.ReadFile("USERS.DAT"), UsersWith(bbsUser));
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(doorUser));
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(bbsUser.bytes())) << "kept in memory";
  }
  void ExpectFilesUnchanged() const {
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
    EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore);
  }

  DoorTestFixture f;
  BbsUser caller;
  DoorUser door;
  int32_t callerNumber = 1;
  std::string usersBefore;
  std::string doorBefore;
};

// The standard caller: download access kept, too few points for open access,
// both limits as the tables give them. rmRun has no total or more-info line.
TEST_F(AccessCheckTest, LogonAndRunConfirmWhatStays) {
  caller.SetFlag(afDownload, true);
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
  f.config.openAccessPoints = 150;
  Start();
  for (RunMode mode : {rmUpload, rmDownload}) {
    f.ClearSent();
    Check(mode);
    EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) + C(10) + C(10) + C(10) + MoreInfo()) << mode;
    ExpectFiles(Decided(true, true, 60, 30), door);
  }
}

TEST_F(AccessCheckTest, ALocalRunShowsTheLinesOnTheLocalScreenOnly) {
  caller.SetFlag(afDownload, true);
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
  EXPECT_EQ(screen.Cell(23, 1).colour, 14) << "the total";
  EXPECT_EQ(screen.Cell(1, 3).colour, 12);
  EXPECT_EQ(screen.Cell(9, 7).colour, 14) << "KSTW";
  ExpectFiles(Decided(true, false, 60, 30), door);
}

struct PointsCase {
  const char* name;
  int32_t total;
  bool downloadBefore;
  RunMode mode;
  std::string lines;  // what follows step 6's colour 12
  bool downloadAfter;
};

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
    EXPECT_EQ(f.Sent(), Total(c.total) + C(12) + c.lines + MoreInfo());
    // Open access is not used: every checked caller gets it.
    ExpectFiles(Decided(c.downloadAfter, true, 60, 30), door);
  }
}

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
  f.config.downloadAccessPoints = RuleNotUsed;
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
  EXPECT_EQ(f.Sent(),
            Total(-500) + C(12) + L("■ You do not have enough points to get download access") +
                L("  You need to aquire 600 more points to get download access.") + MoreInfo());
  ExpectFiles(Decided(false, true, 60, 30), door);
}

// autoAccess 0: the door never gives the download flag, only keeps it.
TEST_F(AccessCheckTest, RulesNotUsedWithoutAutoAccessAskForTheSysopOnEveryRun) {
  DownloadRulesOnly();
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
    EXPECT_EQ(f.Sent(), mode == rmRun ? ask : Total(150) + ask + MoreInfo()) << mode;
    ExpectFiles(Decided(false, true, 60, 30), door);
  }

  f.config.downloadAccessPoints = 100;
  caller.SetFlag(afDownload, true);
  Start();
  Check(rmUpload);
  EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) + MoreInfo()) << "a flag already given";
  ExpectFiles(Decided(true, true, 60, 30), door);
}

struct RuleLinesCase {
  const char* name;
  std::function<void(BbsUser&, DoorConfig&)> arrange;
  bool downloadBefore;
  std::string lines;
};

TEST_F(AccessCheckTest, OnlyTheFirstFailedRuleIsReported) {
  const RuleLinesCase cases[] = {
      {"resumè, Norwegian commands",
       [](BbsUser& u, DoorConfig& c) {
         c.resumeRequired = true;
         u.setResumeFlag(0);
         u.setMessagesWritten(0);
         c.minMessagesWritten = 3;
       },
       true,
       L("■ You have to write a resumè about yourself to get access to files") +
           L("  Use the MBBS command \"G ENDRE\" to write a resumè")},
      {"resumè, other commands",
       [](BbsUser& u, DoorConfig& c) {
         c.resumeRequired = true;
         u.setResumeFlag(0);
         u.setLanguageCode('E');
       },
       true,
       L("■ You have to write a resumè about yourself to get access to files") +
           L("  Use the MBBS command \"Q EDIT\" to write a resumè")},
      {"first day before messages",
       [](BbsUser& u, DoorConfig& c) {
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
    DoorConfig saved = f.config;
    c.arrange(caller, f.config);
    Start();
    Check(rmLogon);
    const std::string after = c.downloadBefore ? L("■ You have lost your access to download files")
                                               : L("■ You have enough points to download files");
    EXPECT_EQ(f.Sent(), Total(150) + C(12) + c.lines + C(10) + after + MoreInfo());
    ExpectFiles(Decided(false, true, 60, 30), door);
    f.config = saved;
  }
}

struct TimeCase {
  const char* name;
  TimeTable points;
  int32_t total;
  int16_t limitBefore;
  RunMode mode;
  std::string line;  // what follows the table's colour 10
  int16_t limitAfter;
};

TimeTable Points(int16_t second, int16_t third, int16_t fourth) {
  TimeTable table;
  SetTable(table, 0, second, third, fourth);
  return table;
}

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
  f.config.downloadAccessPoints = RuleNotUsed;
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
    ExpectFiles(
        fileTable ? Decided(true, true, 60, c.limitAfter) : Decided(true, true, c.limitAfter, 30),
        door);
  }
}

INSTANTIATE_TEST_SUITE_P(BothTables, TimeTableCheckTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& table) {
                           return table.param ? "File" : "Bbs";
                         });

TEST_F(AccessCheckTest, TimeTablesNotUsedKeepBothLimits) {
  DownloadRulesOnly();
  f.config.bbsTimePoints[2] = -32768;  // only minutes[1] switches a table off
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

  caller = Decided(true, true, 120, 60);
  caller.setFilesUploaded(50);
  Start();
  Check(rmDownload);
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
    const int writesBefore =
        f.machine.dos.WriteCount("USERS.DAT") + f.machine.dos.WriteCount("KW.USR");
    Start(c.number);
    Check(c.mode);
    std::string expected = c.mode == rmRun ? "" : Total(-40);
    expected += C(10) + L(c.line);
    if (c.mode == rmLogon) expected += MoreInfo();
    EXPECT_EQ(f.Sent(), expected);
    ExpectFilesUnchanged();
    EXPECT_EQ(f.machine.dos.WriteCount("USERS.DAT") + f.machine.dos.WriteCount("KW.USR"),
              writesBefore);
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(caller.bytes()));
  }
}

TEST_F(AccessCheckTest, UserZeroWithoutTheFlagFollowsTheRules) {
  DownloadRulesOnly();
  Start(0);
  Check(rmUpload);
  EXPECT_EQ(f.Sent(), Total(150) + C(12) + C(10) +
                          L("■ Otherwise you have enough points to download files") + MoreInfo());
  ExpectFiles(Decided(true, true, 60, 30), door);
}

struct EndDateCase {
  const char* name;
  const char* endDate;
  platform::DateTime today;
  bool downloadBefore;
  RunMode mode;
  std::string lines;  // after the total line, before the more-info line
  bool ended;
};

constexpr platform::DateTime Day(int year, int month, int day) {
  return {year, month, day, 12, 0, 0, 0};
}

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
    caller.setFilesUploaded(-40);
    door.isFrozen = true;
    door.frozenUntil = c.endDate;
    Start();
    Check(c.mode);
    EXPECT_EQ(f.Sent(), (c.mode == rmRun ? "" : Total(-40)) + c.lines +
                            (c.mode == rmLogon ? MoreInfo() : ""));
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore) << "flags and limits wait for the next run";
    DoorUser expected = door;
    expected.isFrozen = !c.ended;
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(expected));
    EXPECT_EQ(f.context.caller.door, expected);
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(caller.bytes()));
  }
}

TEST_F(AccessCheckTest, RuleImmunitySkipsTheRulesUntilTheDayAfter) {
  // The caller fails the resumè rule, which only an immunity lets pass.
  f.config.resumeRequired = true;
  caller.setResumeFlag(0);
  const std::string immune = L("■ You do not have to follow ordinary rules to get access to files");
  const std::string passes =
      C(12) + C(10) + L("■ Otherwise you have enough points to download files");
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
    ExpectFiles(Decided(!c.ended, true, 60, 30), expected);
  }
}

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
  caller.setFilesUploaded(350);
  Start();
  // MBBS on another node, after start-up read the record: a message read,
  // a flag bit of its own, a byte no field names.
  std::vector<BbsUser> users = f.ReadBbsUsers();
  BbsUser changed = users[1];
  changed.setMessagesRead(777);
  changed.setAccessFlags(static_cast<uint8_t>(changed.accessFlags() | 0x01 | afOpen));
  changed.bytes()[0x300] = 0xAB;
  users[1] = changed;
  f.WriteBbsUsers(users);
  usersBefore = f.ReadFile("USERS.DAT");

  Check(rmUpload);
  BbsUser expected = changed;
  expected.SetFlag(afDownload, true);
  expected.setBbsTimeLimit(120);
  expected.setFileTimeLimit(60);
  EXPECT_EQ(f.ReadFile("USERS.DAT"), UsersWith(expected));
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
  std::function<void(BbsUser&, DoorUser&)> decided;               // what the check puts in
  bool writesBbsUser;
};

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
    f.config.autoAccess = true;
    f.config.bbsTimeMinutes[1] = 30;
    f.config.fileTimeMinutes[1] = 15;
    c.arrange(f.config, caller, door);
    Start();
    std::vector<BbsUser> bbsUsers = f.ReadBbsUsers();
    std::vector<DoorUser> doorUsers = f.ReadDoorUsers();
    c.meanwhile(bbsUsers[1], doorUsers[1]);
    f.WriteBbsUsers(bbsUsers);
    f.WriteDoorUsers(doorUsers);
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
  expected.followsRules = true;
  EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(expected));
  EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);

  // KW.USR cannot be written: USERS.DAT is not touched either.
  Start();
  f.machine.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmUpload); }), 7);
  ExpectFilesUnchanged();
}

// ---- The activity log ------------------------------------------------------

// What the check logs, with the caller KARI (user 1) on node 2.
class AccessCheckLogTest : public AccessCheckTest {
 protected:
  void StartOnNode2() {
    Start();
    f.run.nodeNumber = 2;
    f.context.activityLog.SetReasonSink(
        [this](const std::string& reason) { reasons.push_back(reason); });
  }
  static std::vector<std::string> Kari(const std::vector<std::string>& changes) {
    std::vector<std::string> lines;
    for (const std::string& change : changes) lines.push_back("node 2 user 1 \"KARI\": " + change);
    return lines;
  }

  std::vector<std::string> reasons;
};

struct LogCase {
  const char* name;
  int32_t total;
  std::function<void(BbsUser& caller, DoorUser& door, DoorConfig& config)> setUp;
  std::vector<std::string> changes;  // after "node 2 user 1 "KARI": "
};

class AccessCheckLogCaseTest : public AccessCheckLogTest,
                               public ::testing::WithParamInterface<LogCase> {};

TEST_P(AccessCheckLogCaseTest, EachChangeWrittenIsOneLine) {
  const LogCase& c = GetParam();
  caller.setFilesUploaded(c.total);
  c.setUp(caller, door, f.config);
  StartOnNode2();
  Check(rmLogon);
  EXPECT_EQ(LoggedChanges(f), Kari(c.changes));
  EXPECT_EQ(f.Exists("KW.LOG"), !c.changes.empty()) << "no log without a change";
  EXPECT_TRUE(reasons.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessCheckLogCaseTest,
    ::testing::Values(
        LogCase{"EverythingGranted",
                250,
                [](BbsUser&, DoorUser&, DoorConfig&) {},
                {"download access granted (250 points, 100 needed)",
                 "open access granted (250 points, 200 needed)",
                 "BBS time limit 60 -> 90 minutes (250 points)",
                 "file time limit 30 -> 45 minutes (250 points)"}},
        LogCase{"EverythingWithdrawn",
                50,
                [](BbsUser& b, DoorUser&, DoorConfig&) {
                  b.SetFlag(afDownload, true);
                  b.SetFlag(afOpen, true);
                },
                {"download access withdrawn (50 points, 100 needed)",
                 "open access withdrawn (50 points, 200 needed)",
                 "BBS time limit 60 -> 30 minutes (50 points)",
                 "file time limit 30 -> 15 minutes (50 points)"}},
        LogCase{"WithdrawnForARule",
                150,
                [](BbsUser& b, DoorUser&, DoorConfig& config) {
                  b.SetFlag(afDownload, true);
                  config.minMessagesWritten = 5;
                },
                {"download access withdrawn (150 points, 100 needed; fewer than 5 messages "
                 "written)"}},
        LogCase{"NothingChanged",
                150,
                [](BbsUser& b, DoorUser&, DoorConfig&) { b.SetFlag(afDownload, true); },
                {}},
        LogCase{"ImmunityEndedAndTheRulesApply",
                150,
                [](BbsUser& b, DoorUser& d, DoorConfig& config) {
                  b.SetFlag(afDownload, true);
                  d.followsRules = false;
                  d.immunityUntil = "960614";
                  config.minMessagesWritten = 5;
                },
                {"rule immunity ended (immune until 14.06.96)",
                 "download access withdrawn (150 points, 100 needed; fewer than 5 messages "
                 "written)"}},
        LogCase{"FreezeEnded",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) {
                  d.isFrozen = true;
                  d.frozenUntil = "960614";
                },
                {"freeze ended (frozen until 14.06.96)"}},
        LogCase{"StillFrozen",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) {
                  d.isFrozen = true;
                  d.frozenUntil = "960615";
                },
                {}},
        LogCase{"Administrator",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) { d.isAdministrator = true; },
                {}}),
    doortest::CaseName());

// The log tells what the write changed on disk, not what the start-up copy
// would suggest: the SysOp gave download and open access on another node
// meanwhile, and without autoAccess the check leaves download access alone.
TEST_F(AccessCheckLogTest, ChangeIsMeasuredAgainstTheRecordOnDisk) {
  f.config.autoAccess = false;
  StartOnNode2();
  BbsUser meanwhile = caller;
  meanwhile.SetFlag(afDownload, true);
  meanwhile.SetFlag(afOpen, true);
  f.WriteFile("USERS.DAT", UsersWith(meanwhile));
  Check(rmLogon);
  EXPECT_EQ(LoggedChanges(f), Kari({"open access withdrawn (150 points, 200 needed)"}));
}

TEST_F(AccessCheckLogTest, ChangeThatFailsToBeWrittenIsNotLogged) {
  door.followsRules = false;
  door.immunityUntil = "960614";
  caller.setFilesUploaded(250);
  StartOnNode2();
  f.machine.dos.FailWriteNumber("USERS.DAT", 1);
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmLogon); }), 9);
  EXPECT_EQ(LoggedChanges(f), Kari({"rule immunity ended (immune until 14.06.96)"}))
      << "KW.USR was saved, USERS.DAT was not";
}

// The caller's run is the same whether the log is written, cannot be written
// or is off.
TEST_F(AccessCheckLogTest, LogThatCannotBeWrittenOrIsOffCostsTheRunNothing) {
  caller.setFilesUploaded(250);
  std::string sent;
  for (const std::string how : {"written", "write fault", "off"}) {
    f.Remove("KW.LOG");
    StartOnNode2();
    if (how == "write fault") f.machine.dos.FailWriteNumber("KW.LOG", 1);
    f.context.activityLog.SetEnabled(how != "off");
    Check(rmLogon);
    if (sent.empty()) sent = f.Sent();
    EXPECT_EQ(f.Sent(), sent) << how;
    ExpectFiles(Decided(true, true, 90, 45), door);
    EXPECT_EQ(f.Exists("KW.LOG"), how != "off") << how;
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"Activity log KW.LOG: cannot write it (DOS error "
                                               "29, write fault); 4 lines not logged"}));
}

}  // namespace
}  // namespace kw
