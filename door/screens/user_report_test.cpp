/*
 * Checks the administrator's look at a user in two layers. The report alone is run on records held
 * in memory, with a table of cases that each adjust the user, the door record or the configuration
 * and give the exact bytes expected, colour codes included. The whole screen is then driven by
 * queued keys against files on disk, from the name question through the lists to the exit.
 * Before-images of those files show that viewing leaves them alone, apart from the door record
 * created for a user who has none.
 */
#include "door/screens/user_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "common/name_key.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::Bytes;
using doortest::ColouredLine;
using doortest::Count;
using doortest::DoorTestFixture;
using doortest::HotKeyPrompt;
using doortest::InputField;
using doortest::SetTable;
using testsupport::MakeBbsUser;

constexpr std::string_view kName = "Kari Nordmann";

std::string C(uint8_t colour) { return AnsiColour(colour); }
std::string L(std::string_view utf8) { return doortest::Line(Utf8ToCp865(utf8)); }
// A report line about the viewed user: "■ " and the name, the words after.
std::string About(std::string_view utf8Words, std::string_view name = kName) {
  return doortest::Line(Cp865("■ ") + std::string(name) + Utf8ToCp865(utf8Words));
}
// The report sets red before it looks for failed rules and green once none is found, so both codes
// precede the empty line even though no red text appears.
std::string Access() { return C(12) + C(10) + L("") + About(" has access to download files"); }

// One point per uploaded file and nothing else scores, so filesUploaded is
// the total (150 unless a case sets it). Download access from 100 points
// with automatic access; open access and the time tables are off unless a
// case switches them on. Today is 15 June 1996.
struct ReportCase {
  const char* name;
  std::function<void(BbsUser&, DoorUser&, DoorConfig&)> setUp;
  std::function<std::string()> expected;
};

// Gives each total a known outcome. At the default 150 points open access is 50 short, and the
// steps passed are 0 and 100, so BBS time is 60 minutes and file time 30. Later steps lie at 200
// and 300.
void OpenAndTimeRules(DoorConfig& c) {
  c.openAccessPoints = 200;
  SetTable(c.bbsTimeMinutes, 30, 60, 90, 120);
  SetTable(c.bbsTimePoints, 0, 100, 200, 300);
  SetTable(c.fileTimeMinutes, 15, 30, 45, 60);
  SetTable(c.fileTimePoints, 0, 100, 200, 300);
}

// Colour codes are part of the comparison. A colour lasts until the next one, so several red lines
// share one code, and immunity without an end date must come with none of its own.
const ReportCase kReportCases[] = {
    {"MeetsEveryRule", [](BbsUser&, DoorUser&, DoorConfig&) {}, [] { return Access(); }},
    {"ImmuneWithoutResumeGetsBothLines",
     [](BbsUser& b, DoorUser& d, DoorConfig& c) {
       c.resumeRequired = true;
       b.setResumeFlag(0);
       d.followsRules = false;
     },
     [] { return About(" has rule immunity") + C(12) + About(" has not written a resumè"); }},
    {"ImmunityHoldsThroughItsLastDay",
     [](BbsUser&, DoorUser& d, DoorConfig&) {
       d.followsRules = false;
       // Equal to the fixture's date of 15 June 1996: the end date itself still counts as immune.
       // The next case, one day earlier, has expired.
       d.immunityUntil = "960615";
     },
     [] { return C(10) + About(" has rule immunity which expires 15.06.96.") + Access(); }},
    {"ImmunityExpiredTheDayBefore",
     [](BbsUser&, DoorUser& d, DoorConfig&) {
       d.followsRules = false;
       d.immunityUntil = "960614";
     },
     [] { return C(12) + About("s rule immunity expired 14.06.96.") + Access(); }},
    {"ThreeRulesAndTooFewPointsAreFourRedLines",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       c.addressRequired = true;
       c.minMessagesWritten = 5;
       // Two equal call dates make this the user's first day on the system. With a short address,
       // 4 messages of the 5 required and 40 points of 100, all four complaints appear, the last
       // one asking for the missing 60.
       b.setCallDate2(b.callDate1());
       b.setAddressLength(3);
       b.setMessagesWritten(4);
       b.setFilesUploaded(40);
     },
     [] {
       return C(12) + About(" can not download files the first day on the system") +
              About(" does not have a valid address") +
              About(" has not written at least 5 messages") +
              About(" needs 60 points to aquire DL-access");
     }},
    {"UploadAndReadRules",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       c.minUploadKb = 10;
       c.minMessagesReadDumped = 20;
       // 10 KB is 10240 bytes, so this is one byte short. Messages read and dumped are added
       // together, and 10 + 9 = 19 misses the required 20 by one.
       b.setBytesUploaded(10239);
       b.setMessagesRead(10);
       b.setMessagesDumped(9);
     },
     [] {
       return C(12) + About(" has not uploaded at least a 10KB file") +
              About(" has not read at least 20 messages");
     }},
    {"UploadAndReadRulesMetAtTheirEdge",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       c.minUploadKb = 10;
       c.minMessagesReadDumped = 20;
       b.setBytesUploaded(10240);
       b.setMessagesRead(10);
       b.setMessagesDumped(10);
     },
     [] { return Access(); }},
    {"OnePointShort", [](BbsUser& b, DoorUser&, DoorConfig&) { b.setFilesUploaded(99); },
     [] { return C(12) + About(" needs 1 points to aquire DL-access"); }},
    {"FrozenTillAPassedDateStillReported",
     [](BbsUser&, DoorUser& d, DoorConfig&) {
       d.isFrozen = true;
       d.frozenUntil = "960101";
     },
     [] {
       // An end date closes the line without a full stop, whereas a freeze with no end date has
       // one. The download rules are still reported after it.
       return C(12) + Cp865("■ ") + std::string(kName) +
              "s access and time limits are frozen till 01.01.96\r\n" + Access();
     }},
    {"FrozenForeverWithDownloadAccessIsGreen",
     [](BbsUser& b, DoorUser& d, DoorConfig&) {
       b.SetFlag(afDownload, true);
       d.isFrozen = true;
     },
     [] { return C(10) + About("s access and time limits are frozen.") + Access(); }},
    {"AdministratorReportGoesOn",
     [](BbsUser& b, DoorUser& d, DoorConfig&) {
       d.isAdministrator = true;
       b.setFilesUploaded(10);
     },
     [] {
       return C(10) + About(" is a Kestrowan administrator") + C(12) +
              About(" needs 90 points to aquire DL-access");
     }},
    {"CoSysopIsAnAdministrator",
     [](BbsUser& b, DoorUser&, DoorConfig&) { b.SetFlag(afSysop, true); },
     [] { return C(10) + About(" is a Kestrowan administrator") + Access(); }},
    {"RulesNotUsedNoLinesEvenWhenImmune",
     [](BbsUser& b, DoorUser& d, DoorConfig& c) {
       // Switching off the points rule silences the whole download part, so the missing resume is
       // not mentioned either.
       c.downloadAccessPoints = RuleNotUsed;
       c.resumeRequired = true;
       b.setResumeFlag(0);
       d.followsRules = false;
     },
     [] { return About(" has rule immunity"); }},
    {"ShouldHaveAccessWithoutAutoAccess",
     [](BbsUser&, DoorUser&, DoorConfig& c) { c.autoAccess = false; },
     [] {
       return C(12) + C(10) + L("") +
              L("■ User should have access to files, but I cannot give it automaticly");
     }},
    {"HasAccessWithoutAutoAccessWhenFlagged",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       c.autoAccess = false;
       b.SetFlag(afDownload, true);
     },
     [] { return Access(); }},
    {"OpenAccessOnlyThePointsDecide",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       OpenAndTimeRules(c);
       c.downloadAccessPoints = RuleNotUsed;
       c.bbsTimeMinutes[1] = RuleNotUsed;
       c.fileTimeMinutes[1] = RuleNotUsed;
       // The open flag the user already holds makes no difference: the 150 points are measured
       // against 200, which leaves 50.
       b.SetFlag(afOpen, true);
     },
     [] { return C(12) + About(" needs 50 more points to aquire open access"); }},
    {"OpenAccessReached",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       OpenAndTimeRules(c);
       c.downloadAccessPoints = RuleNotUsed;
       c.bbsTimeMinutes[1] = RuleNotUsed;
       c.fileTimeMinutes[1] = RuleNotUsed;
       b.setFilesUploaded(200);
     },
     [] { return C(10) + About(" has access to open doors"); }},
    {"TimeLinesFromTheTablesNotTheStoredLimits",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       OpenAndTimeRules(c);
       c.downloadAccessPoints = RuleNotUsed;
       c.openAccessPoints = RuleNotUsed;
       // 250 is above the 200 step but not the 300 one, so the third entry of each table applies:
       // 90 minutes and 45 minutes.
       b.setFilesUploaded(250);
     },
     [] {
       return C(10) + About(" has 90 minutes BBS time") + C(10) +
              About(" has 45 minutes file time");
     }},
    {"TimeThresholdMustBeExceeded",
     [](BbsUser& b, DoorUser&, DoorConfig& c) {
       OpenAndTimeRules(c);
       c.downloadAccessPoints = RuleNotUsed;
       c.openAccessPoints = RuleNotUsed;
       c.fileTimeMinutes[1] = RuleNotUsed;
       // Exactly 200 does not pass the 200 step, so the entry for 100 still applies and BBS time
       // stays at 60 minutes.
       b.setFilesUploaded(200);
     },
     [] { return C(10) + About(" has 60 minutes BBS time"); }},
    {"EveryPartInOrder",
     [](BbsUser&, DoorUser& d, DoorConfig& c) {
       OpenAndTimeRules(c);
       d.isAdministrator = true;
       d.isFrozen = true;
       d.followsRules = false;
     },
     [] {
       // Pins the order of the parts and the colour codes between them. The immunity line follows
       // the red frozen line with no code, and each time line sends its own green even where green
       // is already in force.
       return C(10) + About(" is a Kestrowan administrator") + C(12) +
              About("s access and time limits are frozen.") + About(" has rule immunity") +
              Access() + C(12) + About(" needs 50 more points to aquire open access") + C(10) +
              About(" has 60 minutes BBS time") + C(10) + About(" has 30 minutes file time");
     }},
};

class ShowUserReportTest : public ::testing::TestWithParam<ReportCase> {
 protected:
  ShowUserReportTest() {
    f.WriteEmptyDoorFiles();
    f.SetDate(1996, 6, 15);
    DoorConfig& c = f.config;
    c.autoAccess = true;
    c.pointsPerUploadedFile = 1;
    c.downloadAccessPoints = 100;
    c.openAccessPoints = RuleNotUsed;
    // RuleNotUsed in the first entry switches the whole table off, whatever the later entries
    // hold. Cases do the same through index 1.
    SetTable(c.bbsTimeMinutes, RuleNotUsed, 0, 0, 0);
    SetTable(c.fileTimeMinutes, RuleNotUsed, 0, 0, 0);
    bbsUser = MakeBbsUser(kName);
    bbsUser.setFilesUploaded(150);
    doorUser = NewDoorUser(kName);
    f.GoRemote();
  }

  DoorTestFixture f;
  BbsUser bbsUser;
  DoorUser doorUser;
};

TEST_P(ShowUserReportTest, WritesTheLinesThatApply) {
  GetParam().setUp(bbsUser, doorUser, f.config);
  // Copied after setUp, so the comparison at the end catches changes made by the report and not
  // those of the case.
  const BbsUser before = bbsUser;
  ShowUserReport(f.context, bbsUser, doorUser);
  EXPECT_EQ(f.Sent(), GetParam().expected());
  EXPECT_EQ(Bytes(bbsUser.bytes()), Bytes(before.bytes()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowUserReportTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The bonus points of the comment chain count toward the total.
TEST_F(ShowUserReportTest, CommentPointsCount) {
  f.WriteComments({{"Thanks", 60, -1}});
  doorUser.firstComment = 0;
  // 40 from uploads and 60 from the comment make exactly the 100 required, so reaching the limit
  // is enough for access.
  bbsUser.setFilesUploaded(40);
  ShowUserReport(f.context, bbsUser, doorUser);
  EXPECT_EQ(f.Sent(), Access());
}

// The name and the end date are the record's, not the door's: their
// control bytes reach neither screen, each shown as the stand-in.
TEST_F(ShowUserReportTest, ControlBytesOfTheRecordAreShownAsStandIns) {
  const std::string name = "Kari\x1B]0;x\x07";
  bbsUser = MakeBbsUser(name);
  bbsUser.setFilesUploaded(150);
  doorUser.isFrozen = true;
  // The literal is split because the digits after \x07 would otherwise be read as part of the same
  // hexadecimal escape. The six bytes are a date whose month is two control bytes.
  doorUser.frozenUntil =
      "96\x1B\x07"
      "01";
  ShowUserReport(f.context, bbsUser, doorUser);
  const std::string shown = "Kari\xA8]0;x\xA8";
  // The date is turned round for display, day first, so the two replaced month bytes land in the
  // middle: 01, the replacements, 96.
  const std::string expected =
      C(12) + Cp865("■ ") + shown + "s access and time limits are frozen till 01.\xA8\xA8.96\r\n" +
      C(12) + C(10) + L("") + About(" has access to download files", shown);
  EXPECT_EQ(f.Sent(), expected);
  EXPECT_EQ(f.machine.console.screen().bellCount(), 0);
  EXPECT_EQ(doorUser.frozenUntil,
            "96\x1B\x07"
            "01")
      << "the record as it was";
}

TEST_F(ShowUserReportTest, UnreadableCommentFileEndsTheDoor) {
  // The total needs the comment file even though this test gives the user no comments, so its
  // absence ends the run with 15.
  f.Remove("KW.CMT");
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { ShowUserReport(f.context, bbsUser, doorUser); }), 15);
}

// ---- The lookup ------------------------------------------------------------

const std::string kNamePrompt = "Enter name of user to edit (blank = exit): ";

// The name field as it is shown, starting with `initial`.
std::string NameField(std::string_view initial) { return InputField(kNamePrompt, initial, 30); }

std::string Viewing(std::string_view name) {
  return ColouredLine(11, 14, 11, "Viewing: ", name, "") + "\r\n";
}

// USERS.DAT: SYSOP, Kari Nordmann (a door user, KW.USR record 1) and Ola
// (never ran the door); the caller is the SysOp, KW.USR record 0.
class ViewUserInfoTest : public ::testing::Test {
 protected:
  ViewUserInfoTest() {
    f.WriteEmptyDoorFiles();
    f.SetDate(1996, 6, 15);
    DoorConfig& c = f.config;
    c.autoAccess = true;
    c.pointsPerUploadedFile = 1;
    c.downloadAccessPoints = 100;
    c.openAccessPoints = RuleNotUsed;
    c.bbsTimeMinutes[1] = RuleNotUsed;
    c.fileTimeMinutes[1] = RuleNotUsed;
    BbsUser sysop = MakeBbsUser("SYSOP");
    sysop.SetFlag(afSysop, true);
    kari = MakeBbsUser(kName);
    kari.setFilesUploaded(150);
    ola = MakeBbsUser("Ola");
    f.WriteBbsUsers({sysop, kari, ola});
    f.WriteDoorUsers({NewDoorUser("SYSOP"), NewDoorUser(kName)});
    f.LoadCaller(0);
    f.GoRemote();
    // Read once the files are written and the caller is loaded. A test that rewrites one of them
    // must take its image again.
    usersBefore = f.ReadFile("USERS.DAT");
    doorBefore = f.ReadFile("KW.USR");
    indexBefore = f.ReadFile("KW.IDX");
  }

  int View(std::string_view keys) {
    f.machine.console.PushKeys(keys);
    return DoorTestFixture::ExitCodeOf([&] { ViewUserInfo(f.context); });
  }
  void ExpectFilesUnchanged() const {
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
    EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore);
    EXPECT_EQ(f.ReadFile("KW.IDX"), indexBefore);
  }

  DoorTestFixture f;
  BbsUser kari;
  BbsUser ola;
  std::string usersBefore;
  std::string doorBefore;
  std::string indexBefore;
};

TEST_F(ViewUserInfoTest, EmptyNameReturnsAtOnce) {
  EXPECT_EQ(View("\r"), 0);
  EXPECT_EQ(Count(f.Sent(), "Viewing: "), 0u);
  EXPECT_EQ(f.run.lastUserName, "");
  ExpectFilesUnchanged();
}

TEST_F(ViewUserInfoTest, UnknownNameAskedAgainWithTheNameFilledIn) {
  // The first Enter sends the name, \x19 clears the field that offers it again, and the last Enter
  // leaves with a blank answer.
  EXPECT_EQ(View("nobody\r\x19\r"), 0);
  const std::string notFound = ColouredLine(12, 14, 12, Cp865("■ User "), "NOBODY", " not found!");
  const size_t at = f.Sent().find(notFound);
  ASSERT_NE(at, std::string::npos) << f.Sent();
  EXPECT_NE(f.Sent().find("\r\n" + NameField("NOBODY"), at), std::string::npos);
  EXPECT_EQ(Count(f.Sent(), "Viewing: "), 0u);
  // The empty answer that left is not kept.
  EXPECT_EQ(f.run.lastUserName, "NOBODY");
  ExpectFilesUnchanged();
}

TEST_F(ViewUserInfoTest, ShowsTheScoreTableThenTheReport) {
  EXPECT_EQ(View("kari nordmann\rq"), 0);
  const std::string& sent = f.Sent();
  EXPECT_EQ(f.run.lastUserName, "KARI NORDMANN");
  EXPECT_NE(sent.find("\r\n" + NameField("")), std::string::npos);
  const size_t viewing = sent.find(Viewing(kName));
  const size_t table = sent.find("Total points");
  // Searching for the report joined to the prompt proves that nothing comes between them but one
  // empty line.
  const size_t report =
      sent.find("\r\n" + Access() + "\r\n" +
                HotKeyPrompt("[D]etailed list, [C]omment list, any other key = exit", 11));
  ASSERT_NE(viewing, std::string::npos) << sent;
  ASSERT_NE(table, std::string::npos) << sent;
  ASSERT_NE(report, std::string::npos) << sent;
  EXPECT_LT(viewing, table);
  EXPECT_LT(table, report);
  ExpectFilesUnchanged();
  EXPECT_EQ(f.context.caller.doorNumber, 0) << "the caller's own record, as start-up found it";
}

// Viewing a user never seen by the door creates the record, once, however
// often the report is shown again.
TEST_F(ViewUserInfoTest, CoSysopWithoutDoorRecordGetsOne) {
  ola.SetFlag(afSysop, true);
  f.WriteBbsUsers({MakeBbsUser("SYSOP"), kari, ola});
  usersBefore = f.ReadFile("USERS.DAT");
  // D and C each open a list that x closes, and each time the page is drawn anew; Q then exits.
  // That makes three viewings, while KW.USR must gain just one record.
  EXPECT_EQ(View("OLA\rDxCxQ"), 0);
  const std::string& sent = f.Sent();
  EXPECT_EQ(Count(sent, Viewing("Ola")), 3u);
  EXPECT_EQ(Count(sent, "Your stats"), 1u) << "D opens the detailed statistics";
  EXPECT_EQ(Count(sent, " extra points."), 1u) << "C opens the comment list";
  EXPECT_EQ(Count(sent, About(" is a Kestrowan administrator", "Ola")), 3u);
  EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore + Bytes(EncodeDoorUser(NewDoorUser("Ola"))));
  const NameKey key = ComputeNameKey("OLA");
  const std::string keyBytes = {static_cast<char>(key & 0xFF), static_cast<char>(key >> 8)};
  EXPECT_EQ(f.ReadFile("KW.IDX"), indexBefore + keyBytes);
  EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
  EXPECT_EQ(f.context.caller.doorNumber, 0) << "the caller's own record, as start-up found it";
}

TEST_F(ViewUserInfoTest, EnterAcceptsTheLastName) {
  ASSERT_EQ(View("KARI NORDMANN\rQ"), 0);
  f.ClearSent();
  // The first Enter accepts the name from the visit before. The second is neither D nor C, so it
  // closes the report.
  EXPECT_EQ(View("\r\r"), 0);
  EXPECT_NE(f.Sent().find(NameField("KARI NORDMANN")), std::string::npos) << f.Sent();
  EXPECT_EQ(Count(f.Sent(), Viewing(kName)), 1u);
}

TEST_F(ViewUserInfoTest, NoKeyAtTheReportPromptTimesOut) {
  EXPECT_EQ(View("KARI NORDMANN\r"), 11);
  EXPECT_NE(f.Sent().find("Timeout..."), std::string::npos);
  ExpectFilesUnchanged();
}

}  // namespace
}  // namespace kw
