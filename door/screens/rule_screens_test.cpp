/*
 * Checks the rule screens byte for byte. The fixture starts with every rule off, a test switches
 * on what it needs and scripts the keys, and the screen function then runs to its end; most tests
 * compare all that was sent with a string built from the same small pieces: title, colours, lines
 * and answered prompt. Comparing the whole output also catches lines that should have been left
 * out. Keys must be scripted before the call, since a screen that finds none ends the run by its
 * timeout.
 */
#include "door/screens/rule_screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "testsupport/door/engine/door_test_fixture.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::AnsweredPrompt;
using doortest::CaseName;
using doortest::ClearAndHeader;
using doortest::ColouredLine;
using doortest::DoorTestFixture;
using doortest::Line;
using doortest::SetTable;
using doortest::TimeoutLines;

// Repeats the wording in rule_screens.cpp on purpose: a change to a prompt there has to be made
// here as well.
constexpr std::string_view kRulesPrompt = "Hit any key to exit, [T] to see the time table";
constexpr std::string_view kExitPrompt = "Hit any key to exit";

// Every rule switched off, as a SysOp who uses none of them would write it.
void SwitchEverythingOff(DoorConfig& config) {
  // For autoAccess and firstDayDownloads, true is the value that switches the rule line off; for
  // the other two flags it is false.
  config.autoAccess = true;
  config.resumeRequired = false;
  config.firstDayDownloads = true;
  config.addressRequired = false;
  // The counts are off at 0, while the thresholds and time tables below need RuleNotUsed, because
  // 0 is a real value for them.
  config.minUploadKb = 0;
  config.minMessagesWritten = 0;
  config.minMessagesReadDumped = 0;
  config.downloadAccessPoints = RuleNotUsed;
  config.openAccessPoints = RuleNotUsed;
  // Fills all the steps, so a test that sets only step 1 leaves the later ones at RuleNotUsed.
  config.bbsTimeMinutes.Fill(RuleNotUsed);
  config.bbsTimePoints.Fill(RuleNotUsed);
  config.fileTimeMinutes.Fill(RuleNotUsed);
  config.fileTimePoints.Fill(RuleNotUsed);
}

// Common ground for all the tests here: a remote caller on a board with no rules in use. Values
// set in a test body come after the constructor and so replace these.
class RuleScreensTest : public ::testing::Test {
 protected:
  RuleScreensTest() {
    f.config.bbsName = "Nordlys BBS";
    SwitchEverythingOff(f.config);
    // The two limits differ, so a heading that took the wrong one would show: 45 belongs to the
    // BBS table and 30 to the file table.
    f.context.caller.bbs.setBbsTimeLimit(45);
    f.context.caller.bbs.setFileTimeLimit(30);
    // With a remote caller the output goes out on the line, where Sent() picks it up, and keys
    // come from machine.line.
    f.GoRemote();
  }

  // Ends with the switch to colour 10, which the rule lines are written in; it is sent even when
  // no rule line follows.
  std::string RulesTitle() const {
    return ClearAndHeader() + AnsiColour(11) +
           Line("Rules for getting access to files at Nordlys BBS:") + Line("") + AnsiColour(10);
  }
  // Colour 11 comes before the blank line here, as the screen sets the heading's colour first and
  // only then moves down.
  static std::string OtherRulesTitle() {
    return AnsiColour(11) + Line("") + Line("Other access rules:") + Line("") + AnsiColour(10);
  }

  DoorTestFixture f;
};

// ---- Access rules -----------------------------------------------------------

TEST_F(RuleScreensTest, AccessRulesWithEveryRuleInUse) {
  DoorConfig& c = f.config;
  c.autoAccess = false;
  c.resumeRequired = true;
  c.firstDayDownloads = false;
  c.addressRequired = true;
  c.minUploadKb = 100;
  c.minMessagesWritten = 5;
  c.minMessagesReadDumped = 20;
  c.downloadAccessPoints = 500;
  c.openAccessPoints = 1000;
  // The four values are steps 1 to 4. The rules screen looks only at the first, here 30, to decide
  // whether the table is in use.
  SetTable(c.bbsTimeMinutes, 30, 45, 60, 90);
  SetTable(c.fileTimeMinutes, 10, 20, 30, 40);
  // One key is enough: any but T or t ends the screen at its first prompt.
  f.machine.line.Script("x");

  ShowAccessRules(f.context);

  // 0xFE is the square and 0x8A the accented e in code page 865. A hex escape takes in every hex
  // digit that follows it, so the blank after each one is what ends it. The lower-case x that was
  // typed is expected back as a capital in the answered prompt.
  EXPECT_EQ(f.Sent(),
            RulesTitle() + Line("\xFE You need to score at least 500 points") +
                Line("\xFE You have to write a resum\x8A about yourself") +
                Line("\xFE You cannot download files the first day you visit the system") +
                Line("\xFE You have to enter a valid address when you register") +
                Line("\xFE You have to upload at least 100KB to get access to files") +
                Line("\xFE You have to write at least 5 messages to get access to files") +
                Line("\xFE You have to read/dump at least 20 messages to get access to files") +
                Line("\xFE Kestrowan does not give automatic access to files, ask SysOp for "
                     "access") +
                Line("  when Kestrowan tells you that you now meet all the requirements.") +
                OtherRulesTitle() +
                Line("\xFE You need to score at least 1000 points to get OPEN access") +
                Line("\xFE Points scored will determine your BBS time   (See the time table)") +
                Line("\xFE Points scored will determine your file time  (See the time table)") +
                AnsweredPrompt(kRulesPrompt, "X"));
}

// One rule change and the lines it must give. switchOn works on the fixture's configuration after
// everything in it has been switched off.
struct RuleLineCase {
  const char* name;
  std::function<void(DoorConfig&)> switchOn;
  std::string lines;  // between the title and the prompt
};

// Takes the fixture's all-off start and adds the case as a parameter, so each case begins from a
// fresh configuration.
class RuleLineTest : public RuleScreensTest, public ::testing::WithParamInterface<RuleLineCase> {};

// Each rule switched on alone shows its own line and nothing else; the
// "nothing" case is every rule off by 0 or RuleNotUsed.
TEST_P(RuleLineTest, ShowsOnlyTheRulesInUse) {
  GetParam().switchOn(f.config);
  f.machine.line.Script("x");
  ShowAccessRules(f.context);
  // The title and prompt are the same in all cases; only the middle varies, and for "Nothing" it
  // is empty, which also proves that the "Other access rules" heading stays away.
  EXPECT_EQ(f.Sent(), RulesTitle() + GetParam().lines + AnsweredPrompt(kRulesPrompt, "X"));
}

// Does the work of OtherRulesTitle for the case list below, which is built outside the fixture and
// cannot reach its protected members.
std::string Other(std::string_view lines) {
  return AnsiColour(11) + Line("") + Line("Other access rules:") + Line("") + AnsiColour(10) +
         std::string(lines);
}

// The edge values matter most here: thresholds of 0 and -50 still show a line, and so does a file
// time table whose step 1 is 0 minutes. Time cases that set step 1 alone show that the later steps
// play no part in the announcement.
INSTANTIATE_TEST_SUITE_P(
    OneRule, RuleLineTest,
    ::testing::Values(
        RuleLineCase{"Nothing", [](DoorConfig&) {}, ""},
        RuleLineCase{"DownloadPoints", [](DoorConfig& c) { c.downloadAccessPoints = 500; },
                     Line("\xFE You need to score at least 500 points")},
        // Only RuleNotUsed switches a threshold off; 0 is a threshold.
        RuleLineCase{"DownloadPointsZero", [](DoorConfig& c) { c.downloadAccessPoints = 0; },
                     Line("\xFE You need to score at least 0 points")},
        RuleLineCase{"NegativeDownloadPoints", [](DoorConfig& c) { c.downloadAccessPoints = -50; },
                     Line("\xFE You need to score at least -50 points")},
        RuleLineCase{"Resume", [](DoorConfig& c) { c.resumeRequired = true; },
                     Line("\xFE You have to write a resum\x8A about yourself")},
        RuleLineCase{"FirstDay", [](DoorConfig& c) { c.firstDayDownloads = false; },
                     Line("\xFE You cannot download files the first day you visit the system")},
        RuleLineCase{"Address", [](DoorConfig& c) { c.addressRequired = true; },
                     Line("\xFE You have to enter a valid address when you register")},
        RuleLineCase{"UploadKbWithoutSpace", [](DoorConfig& c) { c.minUploadKb = 100; },
                     Line("\xFE You have to upload at least 100KB to get access to files")},
        RuleLineCase{"MessagesWritten", [](DoorConfig& c) { c.minMessagesWritten = 5; },
                     Line("\xFE You have to write at least 5 messages to get access to files")},
        RuleLineCase{
            "MessagesReadDumped", [](DoorConfig& c) { c.minMessagesReadDumped = 20; },
            Line("\xFE You have to read/dump at least 20 messages to get access to files")},
        RuleLineCase{
            "NoAutoAccess", [](DoorConfig& c) { c.autoAccess = false; },
            Line("\xFE Kestrowan does not give automatic access to files, ask SysOp for access") +
                Line("  when Kestrowan tells you that you now meet all the requirements.")},
        RuleLineCase{"OpenPoints", [](DoorConfig& c) { c.openAccessPoints = 1000; },
                     Other(Line("\xFE You need to score at least 1000 points to get OPEN access"))},
        RuleLineCase{
            "BbsTimeOnly", [](DoorConfig& c) { c.bbsTimeMinutes[1] = 30; },
            Other(Line("\xFE Points scored will determine your BBS time   (See the time table)"))},
        RuleLineCase{
            "FileTimeOnly", [](DoorConfig& c) { c.fileTimeMinutes[1] = 0; },
            Other(Line("\xFE Points scored will determine your file time  (See the time table)"))},
        // Open access off and both tables in use: the heading, then only the
        // two time lines.
        RuleLineCase{
            "BothTimesWithoutOpen",
            [](DoorConfig& c) {
              // All four steps are set in both tables, yet the screen gives one line per table;
              // the steps themselves belong to the time tables screen.
              SetTable(c.bbsTimeMinutes, 30, 45, 60, 90);
              SetTable(c.fileTimeMinutes, 10, 20, 30, 40);
            },
            Other(Line("\xFE Points scored will determine your BBS time   (See the time table)") +
                  Line("\xFE Points scored will determine your file time  (See the time "
                       "table)"))}),
    CaseName());

// The five keys answer five prompts in turn: T opens the tables, x closes them, t opens them
// again, Y closes them, and q leaves the rules. Both cases of T are covered that way.
TEST_F(RuleScreensTest, TShowsTheTimeTablesAndThenTheRulesAgain) {
  f.machine.line.Script("TxtYq");
  ShowAccessRules(f.context);

  const std::string rules = RulesTitle();
  // The fixture leaves the step 1 points of both tables unused, so the time tables screen comes
  // down to this one sentence.
  const std::string times =
      ClearAndHeader() + AnsiColour(11) + Line("There are no rules for time limits at Nordlys BBS");
  EXPECT_EQ(f.Sent(),
            rules + AnsweredPrompt(kRulesPrompt, "T") + times + AnsweredPrompt(kExitPrompt, "X") +
                rules + AnsweredPrompt(kRulesPrompt, "T") + times +
                AnsweredPrompt(kExitPrompt, "Y") + rules + AnsweredPrompt(kRulesPrompt, "Q"));
  // A key left over would mean that one of the prompts had been skipped.
  EXPECT_FALSE(f.context.serial.ReceiveWaiting()) << "every key was read";
}

TEST_F(RuleScreensTest, EnterAtTheRulesPromptLeaves) {
  // The T is bait: if Enter did not leave the screen, the T would be read next and the time tables
  // would follow.
  f.machine.line.Script("\rT");
  ShowAccessRules(f.context);
  // Enter has no letter to show, and the answered prompt is expected with "#" in its place; the
  // blank key in the point table test gives the same.
  EXPECT_EQ(f.Sent(), RulesTitle() + AnsweredPrompt(kRulesPrompt, "#"));
  EXPECT_TRUE(f.context.serial.ReceiveWaiting()) << "the T after Enter is left unread";
}

// One screen and the prompt it closes with. The three screen functions share a signature, so a
// plain function pointer can hold each of them.
struct ScreenCase {
  const char* name;
  void (*show)(DoorContext&);
  std::string_view prompt;
};

// Runs one test over the three screens, with no rule in use.
class ClosingPromptTest : public RuleScreensTest,
                          public ::testing::WithParamInterface<ScreenCase> {};

// No key is scripted, so the prompt can only run out. The screen does not return in that case;
// ExitCodeOf catches the end of the run and gives its exit code, 11.
TEST_P(ClosingPromptTest, SixtySecondsOfSilenceEndTheRun) {
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { GetParam().show(f.context); }), 11);
  const std::string& sent = f.Sent();
  // At most the first 40 characters are looked for. The rules prompt is longer than that, so its
  // end, where an answer would stand, is left out of the comparison.
  EXPECT_NE(sent.find(AnsweredPrompt(GetParam().prompt, "").substr(0, 40)), std::string::npos);
  const std::string timeout = TimeoutLines();
  // Must hold before the subtraction below: sizes are unsigned, so a shorter output would wrap
  // round to a huge position and make substr throw.
  ASSERT_GE(sent.size(), timeout.size());
  EXPECT_EQ(sent.substr(sent.size() - timeout.size()), timeout);
}

// Only the access rules carry the longer prompt that offers T; the other two share the plain one.
INSTANTIATE_TEST_SUITE_P(Screens, ClosingPromptTest,
                         ::testing::Values(ScreenCase{"AccessRules", ShowAccessRules, kRulesPrompt},
                                           ScreenCase{"PointTable", ShowPointTable, kExitPrompt},
                                           ScreenCase{"TimeTables", ShowTimeTables, kExitPrompt}),
                         CaseName());

// ---- Point table ------------------------------------------------------------

std::string PointLine(std::string_view label, std::string_view value) {
  // Colours 10, 14 and 10 stand for label, number and unit. The value is passed already padded to
  // five characters, so the tests spell out the column width themselves.
  return ColouredLine(10, 14, 10, label, value, " points");
}

// Each weight has a value of its own, so two rows that read each other's field would be noticed.
TEST_F(RuleScreensTest, PointTableListsEveryWeightAndBothThresholds) {
  DoorConfig& c = f.config;
  c.pointsPerUploadedFile = 10;
  c.pointsPer10UploadedKb = 2;
  c.pointsPerDownloadedFile = -1;
  c.pointsPer10DownloadedKb = -12345;  // wider than the column: cut to its first five
  c.pointsPerMessageWritten = 3;
  // Five digits fill the column exactly: 12345 is printed whole, while the negative number above
  // loses its last digit to the sign.
  c.pointsPer100MessagesRead = 12345;
  c.pointsPer100MessagesDumped = 1;
  c.pointsPer10Logons = 4;
  c.pointsPer60MinutesOnline = 5;
  c.pointsMoreDownloadsThanMessages = -20;
  c.downloadAccessPoints = 500;
  // Thresholds stand in running text and are not padded, so 12000 and 500 both appear at their
  // natural width.
  c.openAccessPoints = 12000;
  f.machine.line.Script(" ");

  ShowPointTable(f.context);

  EXPECT_EQ(
      f.Sent(),
      ClearAndHeader() + AnsiColour(11) + Line("Point table for Nordlys BBS") + Line("") +
          AnsiColour(10) + PointLine("1 uploaded file          = ", "   10") +
          PointLine("10 uploaded KBs          = ", "    2") +
          PointLine("1 downloaded file        = ", "   -1") +
          PointLine("10 downloaded KBs        = ", "-1234") +
          PointLine("1 message written        = ", "    3") +
          PointLine("100 messages read        = ", "12345") +
          PointLine("100 messages dumped      = ", "    1") +
          PointLine("10 logons                = ", "    4") +
          PointLine("60 minutes online        = ", "    5") +
          PointLine("More DLs than msgs left  = ", "  -20") + Line("") +
          ColouredLine(11, 14, 11, "You need at least ", "500", " points to get access to files") +
          ColouredLine(11, 14, 11, "You need at least ", "12000",
                       " points to get access to open doors") +
          AnsweredPrompt(kExitPrompt, "#"));
}

// One negative weight among zeros leaves a single row, which shows that a row is dropped for being
// 0 and not for being below 1. The download threshold is still at RuleNotUsed, so only the open
// one is written.
TEST_F(RuleScreensTest, PointTableLeavesOutZeroWeightsAndUnusedThresholds) {
  f.config.pointsPer10Logons = -5;
  f.config.openAccessPoints = 0;  // a threshold of 0 is in use
  f.machine.line.Script("a");

  ShowPointTable(f.context);

  EXPECT_EQ(f.Sent(), ClearAndHeader() + AnsiColour(11) + Line("Point table for Nordlys BBS") +
                          Line("") + AnsiColour(10) +
                          PointLine("10 logons                = ", "   -5") + Line("") +
                          ColouredLine(11, 14, 11, "You need at least ", "0",
                                       " points to get access to open doors") +
                          AnsweredPrompt(kExitPrompt, "A"));
}

// ---- Time tables ------------------------------------------------------------

std::string TimesTitle() {
  // Sets no colour after the title, because each table brings its own; when no table follows, the
  // prompt comes straight after this line.
  return ClearAndHeader() + AnsiColour(11) + Line("Time limit tables at Nordlys BBS");
}

// Step 1, 30 minutes at 0 points, must not turn up in the output. The 45 in the heading is the
// caller's limit from the fixture and only happens to equal step 2.
TEST_F(RuleScreensTest, TimeTablesListStepsTwoToFourUnderTheCallersLimit) {
  SetTable(f.config.bbsTimeMinutes, 30, 45, 60, 90);
  SetTable(f.config.bbsTimePoints, 0, 100, 200, 500);
  f.machine.line.Script("x");

  ShowTimeTables(f.context);

  EXPECT_EQ(f.Sent(), TimesTitle() + Line("") + AnsiColour(14) +
                          Line("BBS time limits (you now have 45 minutes)") + AnsiColour(10) +
                          Line("You get   45 minutes BBS time at   100 points") +
                          Line("You get   60 minutes BBS time at   200 points") +
                          Line("You get   90 minutes BBS time at   500 points") +
                          AnsweredPrompt(kExitPrompt, "X"));
}

TEST_F(RuleScreensTest, TimeTablesShowTheFileTableAfterTheBbsTable) {
  SetTable(f.config.bbsTimeMinutes, 30, 45, 60, 90);
  SetTable(f.config.bbsTimePoints, 0, 100, 200, 500);
  // Picked to strain the columns: -1 is padded to "  -1", and 12345 minutes are cut to "1234"
  // because that column holds four characters.
  SetTable(f.config.fileTimeMinutes, 10, 20, -1, 12345);
  // The points column holds five characters, so -12345 keeps its sign and four digits: "-1234".
  SetTable(f.config.fileTimePoints, 0, 50, -5, -12345);
  // Replaces the fixture's 30 to show that a negative limit is printed as it stands.
  f.context.caller.bbs.setFileTimeLimit(-3);
  f.machine.line.Script("x");

  ShowTimeTables(f.context);

  EXPECT_EQ(f.Sent(), TimesTitle() + Line("") + AnsiColour(14) +
                          Line("BBS time limits (you now have 45 minutes)") + AnsiColour(10) +
                          Line("You get   45 minutes BBS time at   100 points") +
                          Line("You get   60 minutes BBS time at   200 points") +
                          Line("You get   90 minutes BBS time at   500 points") + Line("") +
                          AnsiColour(14) + Line("File time limits (you now have -3 minutes)") +
                          AnsiColour(10) + Line("You get   20 minutes file time at    50 points") +
                          Line("You get   -1 minutes file time at    -5 points") +
                          Line("You get 1234 minutes file time at -1234 points") +
                          AnsweredPrompt(kExitPrompt, "X"));
}

TEST_F(RuleScreensTest, NoTimeRulesWhenBothFirstPointsAreUnusedWhateverTheMinutes) {
  // The rules screen announces this BBS table, yet the time tables go by
  // the step 1 points.
  f.config.bbsTimeMinutes[1] = 30;
  // Even the screen without tables waits for a key, so one has to be scripted.
  f.machine.line.Script("x");
  ShowTimeTables(f.context);
  EXPECT_EQ(f.Sent(), ClearAndHeader() + AnsiColour(11) +
                          Line("There are no rules for time limits at Nordlys BBS") +
                          AnsweredPrompt(kExitPrompt, "X"));
}

TEST_F(RuleScreensTest, ATitleButNoTableWhenBothFirstMinutesAreUnused) {
  // A step 1 value of 0 points is in use, which is enough to get past the "no rules" sentence; the
  // minutes still at RuleNotUsed then keep both tables out.
  f.config.bbsTimePoints[1] = 0;
  f.machine.line.Script("x");
  ShowTimeTables(f.context);
  EXPECT_EQ(f.Sent(), TimesTitle() + AnsweredPrompt(kExitPrompt, "X"));
}

TEST_F(RuleScreensTest, TheLocalScreenShowsTheSameLines) {
  SetTable(f.config.bbsTimeMinutes, 30, 45, 60, 90);
  SetTable(f.config.bbsTimePoints, 0, 100, 200, 500);
  // From here on keys are taken from the console and not from the line, which is why the key is
  // pushed there.
  f.GoLocal();
  f.machine.console.PushKeys("x");
  ShowTimeTables(f.context);
  EXPECT_EQ(f.ScreenRow(1), "Kestrowan v1.11");
  // Rows count from 1. The title is on row 4, a blank line takes row 5, the table heading row 6,
  // and steps 2 to 4 rows 7 to 9, so the 90 minutes of step 4 are looked for on row 9.
  EXPECT_EQ(f.ScreenRow(4), "Time limit tables at Nordlys BBS");
  EXPECT_EQ(f.ScreenRow(6), "BBS time limits (you now have 45 minutes)");
  EXPECT_EQ(f.ScreenRow(9), "You get   90 minutes BBS time at   500 points");
  EXPECT_TRUE(f.Sent().empty()) << "a local run sends nothing";
}

}  // namespace
}  // namespace kw
