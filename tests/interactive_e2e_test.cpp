// The interactive door end to end: the built door in mode R with a caller on
// a socket line, driven through the options menu, the information screens,
// the user report and the user editor as a scripted dialogue; checked on
// what the caller receives and what KW.USR and KW.CMT hold afterwards.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "testsupport/dialogue.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::ColouredLine;
using doortest::Line;
using testsupport::Dialogue;
using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunToEnd;

// Prompt texts up to where colour sequences begin.
const std::string kFirstPrompt = "Hit [";
// The opening bracket ends this text because the keys after it come in their own colours; it
// serves for an ordinary caller and for the SysOp, whatever letters follow.
const std::string kSelect = "Select function [";
const std::string kAnyKey = "Hit any key to exit";
// Starts in mid-word because the key letter before it is coloured apart, so a colour sequence
// splits the word in the received bytes.
const std::string kScorePrompt = "omment list, any other key = exit";
const std::string kNamePrompt = "Enter name of user to edit (blank = exit): ";

// Clears the screen and homes the cursor before the header, so an expectation that opens with this
// also proves the screen was drawn afresh. The rule is 38 bytes of 0xC4, the horizontal line in
// code page 865.
std::string ClearAndHeader() {
  return "\x1B[2J\x1B[H" + AnsiColour(14) + Line("Kestrowan v1.11") + AnsiColour(13) +
         Line(std::string(38, '\xC4')) + Line("");
}

std::string Option(std::string_view letter, std::string_view rest) {
  return ColouredLine(14, 11, 14, "[", letter, rest);
}

// Stops right after the Quit line with no blank line, so that a test can append either the prompt
// or AdminOptions(), which brings its own leading blank line.
std::string OptionsScreen() {
  return ClearAndHeader() + AnsiColour(15) + Line("Options:") + AnsiColour(7) +
         Line(std::string(8, '\xC4')) +
         Option("R", "]ules            - View the BBS access rules") +
         Option("P", "]oint table      - View how to score points for access") +
         Option("T", "]ime table       - View how to get better time limits") +
         Option("S", "]core table      - View your score table") +
         Option("Q", "]uit             - Leave Kestrowan");
}

std::string AdminOptions() {
  return Line("") + AnsiColour(15) + Line("Admin options:") + AnsiColour(7) +
         Line(std::string(14, '\xC4')) + Option("U", "]ser info       - View user statistics") +
         Option("E", "]dit user       - Change any users settings");
}

// Values are written right-aligned in 7 columns.
std::string ScoreTable(std::string_view scored, std::string_view bonus, std::string_view total) {
  // Labels come padded to 16 characters, the width left of the crossing in the rules below, and
  // the value must come already padded, as "    150".
  const auto row = [](std::string_view label, std::string_view value) {
    return ColouredLine(10, 8, 14, label, Cp865("│ "), value);
  };
  return row("Points scored   ", scored) + row("Bonus points    ", bonus) +
         row("Upgrade points  ", "      0") + AnsiColour(8) +
         Line(Cp865("────────────────┼──────────")) + row("Total points    ", total) +
         AnsiColour(8) + Line(Cp865("════════════════╧══════════"));
}

// `part` within `text`, both shown readably when not.
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  // The texts are raw code page 865 bytes, so they are turned into UTF-8 for the failure message
  // only; the search itself compares bytes.
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << Cp865ToUtf8(part) << "\"\nis not in\n\"" << Cp865ToUtf8(text) << "\"";
}

size_t Count(std::string_view text, std::string_view part) {
  size_t count = 0;
  // The search resumes one byte after the start of the last match, so overlapping matches count
  // too: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// USERS.DAT: the SysOp (user 0) and Kari Nordmann (user 1) with 15 uploaded
// files worth 150 points. The door's files start empty.
class InteractiveE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    // With Kari's 15 files this gives 15 x 10 = 150, the score the tests expect.
    config.pointsPerUploadedFile = 10;
    bbs_.WriteConfig(config);
    BbsUser sysop = MakeBbsUser("Sysop");
    sysop.setAccessFlags(afSysop);
    BbsUser kari = MakeBbsUser("Kari Nordmann");
    kari.setFilesUploaded(15);
    // The order sets the user numbers that Visit() passes to the door: 0 for the SysOp, 1 for
    // Kari.
    bbs_.WriteUsers({sysop, kari});
    bbs_.CreateEmptyDoorFiles();
  }

  // A remote run in mode R on node 1 for `user`, driven by `dialogue`.
  ProgramResult Visit(int user, const std::string& name, Dialogue& dialogue) {
    ProgramRun run = bbs_.Run({"R", std::to_string(user), "1", "2400", name});
    run.callerLine = true;
    // The responder must be in place before the run starts, and the dialogue stays with the test,
    // which later cuts the received text into screens with it.
    run.onCallerReceives = dialogue.responder();
    const ProgramResult result = RunToEnd(run);
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value; the result still reaches the test for its own checks.
    EXPECT_TRUE(dialogue.finished()) << dialogue.Waiting(result.callerReceived);
    return result;
  }

  static std::string Record(const DoorUser& user) {
    const DoorUserBytes bytes = EncodeDoorUser(user);
    // The size is passed along because a record holds zero bytes, at which a plain C string would
    // end.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  DoorInstall bbs_;
};

TEST_F(InteractiveE2eTest, AnOrdinaryCallerVisitsTheScreensAndLeaves) {
  // Steps count from 0. Screen(got, n) is the text that leads up to and includes the prompt of
  // step n, so step 2's screen is the point table with its "Hit any key" line.
  Dialogue dialogue({
      {kFirstPrompt, "O"},
      {kSelect, "P"},
      {kAnyKey, " "},  // 2: the point table
      {kSelect, "S"},
      {kScorePrompt, "D"},
      {kAnyKey, "x"},  // 5: the detailed statistics
      {kScorePrompt, "X"},
      {kSelect, "q"},
  });
  const ProgramResult result = Visit(1, "Kari Nordmann", dialogue);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  const std::string& got = result.callerReceived;

  const std::string table = ScoreTable("    150", "      0", "    150");
  // Only the first 1000 bytes are searched, so the table must come with the greeting; the same
  // table shown later can't satisfy this.
  EXPECT_TRUE(Holds(got.substr(0, 1000), ClearAndHeader() + AnsiColour(11) +
                                             Line("Welcome to Kestrowan, Kari Nordmann!") +
                                             Line("") + table));
  // The prompt follows the Quit line after one blank line, which leaves no room for an admin part
  // between them.
  EXPECT_TRUE(Holds(got, OptionsScreen() + Line("") + AnsiColour(3) + kSelect));
  EXPECT_FALSE(Holds(got, "Admin options:"));
  EXPECT_FALSE(Holds(got, "]dit user"));
  // The expected text runs unbroken from the header to the prompt, so a row for any other source
  // of points would fail it.
  EXPECT_TRUE(
      Holds(dialogue.Screen(got, 2),
            ClearAndHeader() + AnsiColour(11) + Line("Point table for Test BBS") + Line("") +
                AnsiColour(10) +
                ColouredLine(10, 14, 10, "1 uploaded file          = ", "   10", " points") +
                Line("") + Line("") + AnsiColour(3) + kAnyKey));
  EXPECT_TRUE(Holds(
      dialogue.Screen(got, 5),
      ClearAndHeader() +
          ColouredLine(10, 14, 11, "Points for            ", "Points scored", "       Your stats") +
          AnsiColour(7) + Line(std::string(61, '\xC4')) +
          ColouredLine(10, 14, 11, "Files uploaded        ", "     150",
                       std::string(14, ' ') + "15 files")));
  // The greeting, the S entry and the return from the statistics; the
  // options after O, P and S.
  EXPECT_EQ(Count(got, table), 3u);
  EXPECT_EQ(Count(got, OptionsScreen()), 3u);

  // The file holds one record although Kari is user 1: records aren't placed by user number, and
  // the SysOp, who never called, has none.
  EXPECT_EQ(bbs_.Bytes("KW.USR"), Record(NewDoorUser("KARI NORDMANN")));
  EXPECT_EQ(bbs_.Bytes("KW.CMT"), "");
}

TEST_F(InteractiveE2eTest, AnAdministratorGivesPointsFreezesAUserAndSeesItInTheReport) {
  // Menu and yes/no answers are single keys, while typed fields end in "\r". After the comment is
  // saved the editor asks about extra points again, hence the "n" at step 7. The bare "\r" at the
  // date accepts the 000000 already offered.
  Dialogue dialogue({
      {kFirstPrompt, "O"},
      {kSelect, "E"},  // 1: the options with the admin part
      {kNamePrompt, "kari nordmann\r"},
      {"Give extra points to this user [", "Y"},
      {"or enter a blank line to exit:", "Great uploads\r"},
      {"Enter the number of points to give: ", "150\r"},
      {"Saved! Hit any key to exit", " "},
      {"Give extra points to this user [", "n"},
      {"Is this user a Kestrowan administrator [", "N"},
      {"Enter user status [", "F"},
      {"Does the user have access rule immunity [", "N"},
      {"Enter a YYMMDD-date to expire the frozen status (000000 = never): ", "\r"},
      {"That's all I need to know", " "},
      {kSelect, "U"},
      {kNamePrompt, "\r"},  // the field holds the name typed at the editor
      {kScorePrompt, "C"},  // 15: the name field, then the report
      {kAnyKey, " "},       // 16: the comment list
      {kScorePrompt, "X"},
      {kSelect, "Q"},
  });
  const ProgramResult result = Visit(0, "Sysop", dialogue);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  const std::string& got = result.callerReceived;

  EXPECT_TRUE(Holds(dialogue.Screen(got, 1), OptionsScreen() + AdminOptions()));
  // The name was typed in lower case; the editor shows it as USERS.DAT spells it.
  EXPECT_TRUE(Holds(got, ColouredLine(11, 14, 11, "Updating: ", "Kari Nordmann", "")));
  const std::string report = dialogue.Screen(got, 15);
  // The field is 30 wide: 13 letters and 17 dots, then 17 backspaces to put the cursor back behind
  // the name.
  EXPECT_TRUE(Holds(report.substr(0, 80), AnsiColour(14) + "KARI NORDMANN" + std::string(17, '.') +
                                              std::string(17, '\b') + AnsiColour(3) + Line("")));
  // 150 scored for files plus the 150 given at step 5 make 300.
  EXPECT_TRUE(Holds(report, ColouredLine(11, 14, 11, "Viewing: ", "Kari Nordmann", "") + Line("") +
                                ScoreTable("    150", "    150", "    300") + Line("") +
                                AnsiColour(12) +
                                Line(Cp865("■ Kari Nordmanns access and time limits are frozen.")) +
                                Line("") + AnsiColour(3) + "["));
  EXPECT_TRUE(Holds(dialogue.Screen(got, 16), AnsiColour(11) + Line("Great uploads") +
                                                  AnsiColour(14) + Line("Points given = 150") +
                                                  Line("") + AnsiColour(15) +
                                                  Line("You have a total of 150 extra points.")));

  // KW.CMT: one record, laid out by hand: the text, 150, no next comment.
  std::string comment(85, '\0');
  // A length byte comes before the text: "Great uploads" has 13 characters.
  comment[0] = 13;
  comment.replace(1, 13, "Great uploads");
  // 150 is 0x96, stored low byte first. The explicit length 4 is needed because the literal
  // contains zero bytes.
  comment.replace(0x4D, 4, "\x96\x00\x00\x00", 4);
  comment.replace(0x51, 4, "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(bbs_.Bytes("KW.CMT"), comment);

  // KW.USR: the caller's record, then Kari's, frozen for good, first comment 0.
  const std::string users = bbs_.Bytes("KW.USR");
  // Two records of 96 bytes. This must be fatal, as substr(96) throws on a file shorter than that.
  ASSERT_EQ(users.size(), 192u);
  EXPECT_EQ(users.substr(0, 96), Record(NewDoorUser("SYSOP")));
  const std::string kari = users.substr(96);
  // Fixed offsets are checked apart from Record(), which uses the door's own encoder: a field
  // misplaced there would agree with itself in the comparison below.
  EXPECT_EQ(kari[0x28], '\x01');
  // A length byte of 6 and six digits fill 0x29 to 0x2F, so the comment number starts at 0x30.
  EXPECT_EQ(kari.substr(0x29, 7), std::string("\x06") + "000000");
  EXPECT_EQ(kari.substr(0x30, 4), std::string(4, '\0'));
  DoorUser expected = NewDoorUser("KARI NORDMANN");
  expected.isFrozen = true;
  expected.firstComment = 0;
  // Comparing the whole record also shows that the edit changed nothing beyond the freeze and the
  // comment link.
  EXPECT_EQ(kari, Record(expected));
}

TEST_F(InteractiveE2eTest, ACallerWhoHangsUpAtTheOptionsEndsTheRunSilently) {
  Dialogue dialogue({
      {kFirstPrompt, "O"},
      {kSelect, "", true},
  });
  const ProgramResult result = Visit(1, "Kari Nordmann", dialogue);
  ASSERT_TRUE(result.exited) << result.Describe();
  // A lost caller gives exit code 1, where leaving by the menu gives 0.
  EXPECT_EQ(result.exitCode, 1) << result.Describe();
  EXPECT_EQ(result.output.find("Error #"), std::string::npos) << result.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.USR"), Record(NewDoorUser("KARI NORDMANN")));
}

}  // namespace
}  // namespace kw
