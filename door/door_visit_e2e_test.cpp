// The door's main job end to end: MBBS starts the built door for a caller at
// log-on, after an upload and after a download, with the caller on a socket
// line; the caller receives exactly the prescribed bytes, and USERS.DAT and
// KW.USR hold exactly the expected records afterwards.
#include <gtest/gtest.h>

#include <string>

#include "common/cp865.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunToEnd;

// The sequence expected on the line for a door colour, 0 to 15: Colour(10) is ESC[1;32m, Colour(7)
// is ESC[0;37m, and Colour(0) has no parameters, ESC[m.
std::string Colour(int colour) {
  static const char* const kAnsi[] = {"",     "0;34", "0;32", "0;36", "0;31", "0;35",
                                      "0;33", "0;37", "1;30", "1;34", "1;32", "1;36",
                                      "1;31", "1;35", "1;33", "1;37"};
  return std::string("\x1b[") + kAnsi[colour] + "m";
}
// The line carries CP865 while the literals here are UTF-8, so the text is converted before it is
// compared byte by byte.
std::string Line(const std::string& utf8) { return Utf8ToCp865(utf8) + "\r\n"; }

const std::string kMoreInfo = Colour(10) + Cp865("■ Enter ") + Colour(14) + "KSTW" + Colour(10) +
                              " on the command line for more info\r\n";
const std::string kEnd = Colour(7) + "\r\n";

// SetUp installs a fresh door with one rule set and three users; Visit runs the program once, and
// the Expect methods read the files back. A test that needs an earlier visit makes it itself, as
// nothing carries over between tests.
class DoorVisitE2eTest : public ::testing::Test {
 protected:
  // Record index in USERS.DAT, counted from 0, and also the user number on the command line: Sysop
  // is 0, Ola 1, Kari 2.
  static constexpr int kCaller = 2;

  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    config.pointsPerUploadedFile = 10;
    // The caller's 150 points fall between the two thresholds: enough for the 100 of downloads,
    // and 300 - 150 = 150 short of open access.
    config.downloadAccessPoints = 100;
    config.openAccessPoints = 300;
    const int16_t minutes[] = {30, 45, 60, 90};
    const int16_t points[] = {0, 100, 200, 500};
    // Steps count from 1, the arrays from 0. With 150 points the caller has reached step 2 (100
    // points, 45 minutes) but not step 3 (200), so the limit of 60 set below drops to 45.
    for (int step = 1; step <= 4; ++step) {
      config.bbsTimeMinutes[step] = minutes[step - 1];
      config.bbsTimePoints[step] = points[step - 1];
    }
    bbs_.WriteConfig(config);
    BbsUser kari = MakeBbsUser("Kari Nordmann");
    kari.setFilesUploaded(15);  // 150 points
    kari.setBbsTimeLimit(60);
    kari.setFileTimeLimit(30);
    bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Ola"), kari});
    bbs_.CreateEmptyDoorFiles();
    // Read back from disk rather than copied from kari, so the later comparison starts from the
    // bytes the run really found.
    before_ = bbs_.Users()[kCaller];
  }

  // Arguments go in the order mode, user number, node, speed, name and then the file, which is
  // left out when empty. A run that does not exit with 0 fails here, so tests of early ends build
  // their own ProgramRun.
  ProgramResult Visit(const std::string& mode, const std::string& speed, bool onLine,
                      const std::string& file = "", const std::string& name = "Kari Nordmann") {
    std::vector<std::string> arguments = {mode, std::to_string(kCaller), "1", speed, name};
    if (!file.empty()) arguments.push_back(file);
    ProgramRun run = bbs_.Run(arguments);
    run.callerLine = onLine;
    const ProgramResult result = RunToEnd(run);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
    return result;
  }

  // The caller's USERS.DAT record is the one read before the run with only
  // the door's four fields changed.
  void ExpectCallerRecord(uint8_t flags, int16_t bbsTime, int16_t fileTime) {
    BbsUser expected = before_;
    expected.setAccessFlags(flags);
    expected.setBbsTimeLimit(bbsTime);
    expected.setFileTimeLimit(fileTime);
    const std::vector<BbsUser> users = bbs_.Users();
    // Must stop the check here, because the next statement indexes the records.
    ASSERT_EQ(users.size(), 3u);
    EXPECT_TRUE(std::equal(users[kCaller].bytes().begin(), users[kCaller].bytes().end(),
                           expected.bytes().begin()));
  }

  // Compares the whole of KW.USR with one default record holding only the upper-case name. After
  // two visits this also proves that the second reused the record instead of appending another.
  void ExpectNewDoorRecord() {
    DoorUser created;
    created.userName = "KARI NORDMANN";
    const DoorUserBytes bytes = EncodeDoorUser(created);
    EXPECT_EQ(bbs_.Bytes("KW.USR"),
              std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  DoorInstall bbs_;
  BbsUser before_;
};

const std::string kTotal = Colour(10) + Cp865("■ You have a total of ") + Colour(14) + "150" +
                           Colour(10) + " file system points\r\n";
// The 150 is the shortage, 300 - 150, and only by coincidence equals the total in kTotal.
const std::string kNoOpen =
    Colour(12) + Line("■ You do not have enough points to open doors!") +
    Line("  You need to aquire 150 more points to regain your open access.");

// Colour pairs with no text between them are expected: ReportDownload sets colour 12 before
// looking for broken rules and then 10, and ReportTimeLimit sets 10 before choosing 12 for a
// decrease. Reordering SetColour calls there changes these bytes.
TEST_F(DoorVisitE2eTest, LogonGrantsDownloadsAndSetsTheTimeLimit) {
  const ProgramResult result = Visit("L", "2400", true);
  const std::string expected =
      "\r\n" + kTotal + Colour(12) + Colour(10) +
      Line("■ Otherwise you have enough points to download files") + kNoOpen + Colour(10) +
      Colour(12) + Line("■ Your BBS time limit was just decreased, you now have 45 minutes!") +
      kMoreInfo + kEnd;
  EXPECT_EQ(result.callerReceived, expected);
  ExpectCallerRecord(afDownload, 45, 30);
  ExpectNewDoorRecord();
}

// The first visit grants downloads and sets 45 minutes, so the second finds both unchanged and
// leaves their lines out. The colour changes still arrive, and the open-access shortage is told
// again because it is reported in every mode.
TEST_F(DoorVisitE2eTest, UploadThanksTheCallerAndReportsOnlyChanges) {
  Visit("L", "2400", true);
  const ProgramResult result = Visit("U", "2400", true, "game.zip");
  const std::string expected = "\r\n" + Colour(11) + "Thank you for uploading " + Colour(14) +
                               "GAME.ZIP, " + Colour(11) + "Kari Nordmann!\r\n" + "\r\n" + kTotal +
                               Colour(12) + Colour(10) + kNoOpen + Colour(10) + kMoreInfo + kEnd;
  EXPECT_EQ(result.callerReceived, expected);
  ExpectCallerRecord(afDownload, 45, 30);
  ExpectNewDoorRecord();
}

// A caller whose name, in USERS.DAT and on the command line, and whose
// file name hold ESC and BEL: the caller's terminal gets a stand-in for
// each, in its place, and nothing else changes; the records keep the
// bytes as they are.
TEST_F(DoorVisitE2eTest, ControlBytesInTheCallersNameAndFileReachTheLineAsStandIns) {
  // A hex escape runs on through every hex digit, so the characters after these must not be 0-9 or
  // A-F; here they are ] and N. The name is 18 characters, within the 20 of callerName.
  const std::string name = "Kari\x1B]0;x\x07Nordmann";
  BbsUser kari = bbs_.Users()[kCaller];
  kari.setUserName(name);
  bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Ola"), kari});
  Visit("L", "2400", true, "", name);
  const ProgramResult result = Visit("U", "2400", true, "g\x1B[2J\x07.zip", name);
  const std::string expected = "\r\n" + Colour(11) + "Thank you for uploading " + Colour(14) +
                               "G\xA8[2J\xA8.ZIP, " + Colour(11) + "Kari\xA8]0;x\xA8Nordmann!\r\n" +
                               "\r\n" + kTotal + Colour(12) + Colour(10) + kNoOpen + Colour(10) +
                               kMoreInfo + kEnd;
  EXPECT_EQ(result.callerReceived, expected);
  EXPECT_EQ(result.callerReceived.find('\x07'), std::string::npos);
  // The program's own output is checked as well as the line. The next check looks for ESC with ]
  // because a bare ESC also starts the colour sequences.
  EXPECT_EQ(result.output.find('\x07'), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("\x1B]"), std::string::npos) << result.output;
  EXPECT_EQ(bbs_.Users()[kCaller].userName(), name);
  EXPECT_NE(bbs_.Bytes("KW.USR").find("KARI\x1B]0;X\x07NORDMANN"), std::string::npos);
}

// Same bytes as the upload's second visit, less the thank-you line and the blank line after it.
TEST_F(DoorVisitE2eTest, DownloadRunsTheCheckWithoutAGreeting) {
  Visit("L", "2400", true);
  const ProgramResult result = Visit("D", "2400", true, "game.zip");
  const std::string expected =
      "\r\n" + kTotal + Colour(12) + Colour(10) + kNoOpen + Colour(10) + kMoreInfo + kEnd;
  EXPECT_EQ(result.callerReceived, expected);
  ExpectCallerRecord(afDownload, 45, 30);
}

// Speed 0 makes the run local even though a caller line is attached, so an empty callerReceived
// shows that the line was left alone; the report is looked for in the program's output instead.
TEST_F(DoorVisitE2eTest, ALocalRunTouchesNoLineButStillSetsAccess) {
  const ProgramResult result = Visit("L", "0", true);
  EXPECT_EQ(result.callerReceived, "");
  EXPECT_NE(result.output.find("You have a total of"), std::string::npos) << result.Describe();
  ExpectCallerRecord(afDownload, 45, 30);
}

// The run ends through exCarrierLost with exit code 1 before USERS.DAT is written, so the limit is
// still 60, not 45.
TEST_F(DoorVisitE2eTest, ACallerWhoHangsUpChangesNothing) {
  ProgramRun run = bbs_.Run({"L", std::to_string(kCaller), "1", "2400", "Kari Nordmann"});
  run.callerLine = true;
  run.callerHangsUpAfterSending = true;
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 1) << result.Describe();
  EXPECT_EQ(result.output.find("Error #"), std::string::npos) << "carrier loss is silent";
  ExpectCallerRecord(before_.accessFlags(), 60, 30);
}

// The variable names a device path that does not exist in the install directory, so opening the
// line fails before any report.
TEST_F(DoorVisitE2eTest, ALineThatCannotBeOpenedEndsTheRunAsALostCarrier) {
  ProgramRun run = bbs_.Run({"L", std::to_string(kCaller), "1", "2400", "Kari Nordmann"});
  run.environment.emplace_back("KESTROWA_LINE", bbs_.dir() / "no-such-tty");
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 1) << result.Describe();
  EXPECT_NE(result.output.find("no-such-tty"), std::string::npos) << "the reason, on stderr";
  EXPECT_EQ(result.output.find("Error #"), std::string::npos) << result.Describe();
  ExpectCallerRecord(before_.accessFlags(), 60, 30);
}

}  // namespace
}  // namespace kw
