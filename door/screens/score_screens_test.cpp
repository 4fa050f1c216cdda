/*
 * Checks the score screens byte for byte against what the terminal sent. Small builders put
 * together the expected text from literal colour numbers and CP865 bytes, so a changed constant in
 * the screens shows up as a failure. Each test fills the user's counters, the point weights and
 * KW.CMT through a shared fixture, scripts the closing key where a screen waits for one, and then
 * compares the output or the exit code. Parameterised cases cover number widths, the limit for the
 * extra downloads line and comment chains that fail.
 */
#include "door/screens/score_screens.h"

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
using doortest::TimeoutLines;

constexpr std::string_view kExitPrompt = "Hit any key to exit";

// Takes the value already padded, so the expected alignment and cutting are spelled out in each
// test and not computed by the code under test.
std::string ScoreLine(std::string_view label, std::string_view value) {
  return ColouredLine(10, 8, 14, label, "\xB3 ", value);
}

// The rules are written out as 16 + 1 + 10 characters: a single line with a cross before the
// total, a double one with a closing joint after it.
std::string ScoreTable(std::string_view scored, std::string_view bonus, std::string_view upgrade,
                       std::string_view total) {
  return ScoreLine("Points scored   ", scored) + ScoreLine("Bonus points    ", bonus) +
         ScoreLine("Upgrade points  ", upgrade) + AnsiColour(8) +
         Line(std::string(16, '\xC4') + '\xC5' + std::string(10, '\xC4')) +
         ScoreLine("Total points    ", total) + AnsiColour(8) +
         Line(std::string(16, '\xCD') + '\xCF' + std::string(10, '\xCD'));
}

// GoogleTest builds this fixture anew for each test, so weights, counters and comments set in one
// do not carry over to the next.
class ScoreScreensTest : public ::testing::Test {
 protected:
  ScoreScreensTest() {
    // The files must exist even for a user without comments, since a missing KW.CMT ends the run
    // with code 15.
    f.WriteEmptyDoorFiles();
    f.GoRemote();
  }

  DoorTestFixture f;
  BbsUser user;
  DoorUser door = NewDoorUser("KARI NORDMANN");
};

// ---- Score table ------------------------------------------------------------

TEST_F(ScoreScreensTest, ScoreTableAddsScoredBonusAndUpgradePoints) {
  // Ten points for each of 3 files make the 30 scored points.
  f.config.pointsPerUploadedFile = 10;
  user.setFilesUploaded(3);
  // The chain runs 2 -> 0; record 1 is someone else's.
  f.WriteComments(
      {{"Thanks for the uploads", 100, -1}, {"Not this user", 999, -1}, {"Welcome", -30, 0}});
  // The walk takes -30 from record 2, follows its link to record 0 for 100 and stops at -1, so the
  // bonus is 70 and the total 30 + 70 + 5 = 105. Counting record 1 would add 999.
  door.firstComment = 2;
  door.upgradePoints = 5;

  ShowScoreTable(f.context, user, door);

  EXPECT_EQ(f.Sent(), ScoreTable("     30", "     70", "      5", "    105"))
      << "six lines only: no clearing, no prompt";
}

// `shown` is the whole seven-column text expected for `upgradePoints`.
struct WidthCase {
  const char* name;
  int32_t upgradePoints;
  const char* shown;
};

class ScoreWidthTest : public ScoreScreensTest, public ::testing::WithParamInterface<WidthCase> {};

// Without weights or comments the total is the upgrade points, so both of
// their columns show the same text.
TEST_P(ScoreWidthTest, NumbersStandRightAlignedInSevenColumns) {
  door.upgradePoints = GetParam().upgradePoints;
  ShowScoreTable(f.context, user, door);
  EXPECT_EQ(f.Sent(), ScoreTable("      0", "      0", GetParam().shown, GetParam().shown));
}

// The sign takes a column of its own: 1234567 just fits, but -1234567 has eight characters and
// loses its last digit. A cut keeps the front of the number, so 12345678 looks the same as
// 1234567.
INSTANTIATE_TEST_SUITE_P(Widths, ScoreWidthTest,
                         ::testing::Values(WidthCase{"Zero", 0, "      0"},
                                           WidthCase{"MinusFive", -5, "     -5"},
                                           WidthCase{"SevenDigits", 1234567, "1234567"},
                                           WidthCase{"EightDigitsCut", 12345678, "1234567"},
                                           WidthCase{"NegativeCut", -1234567, "-123456"}),
                         CaseName());

// This user has no comments at all, yet the missing file still ends the run. The empty output
// shows that the score is computed before the first line is written.
TEST_F(ScoreScreensTest, ScoreTableWithoutCommentFileEndsTheRun) {
  f.Remove("KW.CMT");
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { ShowScoreTable(f.context, user, door); }), 15);
  EXPECT_EQ(f.Sent(), "");
}

// ---- Detailed statistics ----------------------------------------------------

std::string StatsLine(std::string_view label, std::string_view points, std::string_view counter,
                      std::string_view unit) {
  return ColouredLine(10, 14, 11, label, points,
                      "       " + std::string(counter) + std::string(unit));
}

// What precedes the first counter: the cleared screen and header, the column titles, then a rule
// of 61 characters in colour 7.
std::string StatsHead() {
  return ClearAndHeader() +
         ColouredLine(10, 14, 11, "Points for            ", "Points scored", "       Your stats") +
         AnsiColour(7) + Line(std::string(61, '\xC4'));
}

// The weights and counters differ from row to row, so a row that paired a label with the wrong
// term or counter would show. Grouped terms count whole units only, and the remainders here must
// earn nothing.
TEST_F(ScoreScreensTest, DetailedStatsShowEveryCounterWithItsPoints) {
  DoorConfig& c = f.config;
  c.pointsPerUploadedFile = 10;
  c.pointsPer10UploadedKb = 3;
  c.pointsPerDownloadedFile = 0;  // still listed, with 0 points
  c.pointsPer10DownloadedKb = 1;
  c.pointsPerMessageWritten = 2;
  c.pointsPer100MessagesRead = 5;
  c.pointsPer100MessagesDumped = 7;
  c.pointsPer10Logons = -1;
  c.pointsPer60MinutesOnline = 4;
  // Applies because 7 downloads exceed 4 written messages.
  c.pointsMoreDownloadsThanMessages = 15;
  user.setFilesUploaded(3);
  // One byte short of a second unit, so the row shows 3 points and not 6.
  user.setBytesUploaded(20479);  // 1 unit of 10240
  user.setFilesDownloaded(7);
  // Holds 120563 whole units of 10240 at 1 point each. The counter itself has ten digits and is
  // cut to nine.
  user.setBytesDownloaded(1234567890);
  user.setMessagesWritten(4);
  // Two whole hundreds at 5 points give 10; the other 50 messages earn nothing.
  user.setMessagesRead(250);
  // One short of a hundred, so the weight of 7 yields 0.
  user.setMessagesDumped(99);
  // Two whole tens at -1 give -2: a negative weight takes points away.
  user.setLogins(25);
  // Two whole hours at 4 points give 8; the last 5 minutes are dropped.
  user.setMinutesUsed(125);
  // Scripted before the call, because the screen waits for a key before it returns. Escape counts
  // as any key and is echoed as "#".
  f.machine.line.Script("\x1B");

  ShowDetailedStats(f.context, user);

  EXPECT_EQ(
      f.Sent(),
      StatsHead() + StatsLine("Files uploaded        ", "      30", "        3", " files") +
          StatsLine("Bytes uploaded        ", "       3", "    20479", " bytes") +
          StatsLine("Files downloaded      ", "       0", "        7", " files") +
          StatsLine("Bytes downloaded      ", "  120563", "123456789", " Bytes") +
          StatsLine("Messages written      ", "       8", "        4", " messages") +
          StatsLine("Messages read         ", "      10", "      250", " messages") +
          StatsLine("Messages dumped       ", "       0", "       99", " messages") +
          StatsLine("Logins                ", "      -2", "       25", " visits") +
          StatsLine("Minutes used on BBS   ", "       8", "      125", " minutes") + Line("") +
          ColouredLine(10, 14, 10, "For having DLed more files than you have written msgs you get ",
                       "15", " points") +
          AnsweredPrompt(kExitPrompt, "#"));
}

// `shown` tells whether the line about more downloads than messages is expected.
struct MoreDownloadsCase {
  const char* name;
  int32_t filesDownloaded;
  int32_t messagesWritten;
  bool shown;
};

class MoreDownloadsTest : public ScoreScreensTest,
                          public ::testing::WithParamInterface<MoreDownloadsCase> {};

TEST_P(MoreDownloadsTest, TheLineComesOnlyWithStrictlyMoreDownloads) {
  // A negative value shows that the line depends on the counters alone and also appears when it
  // costs points.
  f.config.pointsMoreDownloadsThanMessages = -20;
  user.setFilesDownloaded(GetParam().filesDownloaded);
  user.setMessagesWritten(GetParam().messagesWritten);
  f.machine.line.Script("x");

  ShowDetailedStats(f.context, user);

  const std::string extra =
      GetParam().shown
          ? Line("") + ColouredLine(10, 14, 10,
                                    "For having DLed more files than you have written msgs you "
                                    "get ",
                                    "-20", " points")
          : "";
  // Starts at the last counter row, so a line that should be absent would stand between that row
  // and the prompt and break the match.
  const std::string tail =
      StatsLine("Minutes used on BBS   ", "       0", "        0", " minutes") + extra +
      AnsweredPrompt(kExitPrompt, "X");
  const std::string& sent = f.Sent();
  // Without this check a shorter output would make the unsigned subtraction below wrap around, and
  // substr would throw instead of the test failing plainly.
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

// The last case compares 0 with -1: the counters are signed, so no download at all still counts as
// more.
INSTANTIATE_TEST_SUITE_P(Counts, MoreDownloadsTest,
                         ::testing::Values(MoreDownloadsCase{"More", 5, 4, true},
                                           MoreDownloadsCase{"Equal", 4, 4, false},
                                           MoreDownloadsCase{"Fewer", 3, 4, false},
                                           MoreDownloadsCase{"NegativeWritten", 0, -1, true}),
                         CaseName());

// ---- Comment list -----------------------------------------------------------

std::string CommentLines(std::string_view text, std::string_view points) {
  // One list entry: the text in colour 11, its points in colour 14, then an empty line.
  return AnsiColour(11) + Line(text) + AnsiColour(14) +
         Line("Points given = " + std::string(points)) + Line("");
}

TEST_F(ScoreScreensTest, CommentListShowsTheChainInOrderAndItsSum) {
  // Record 2 leads to record 0, so the list runs opposite to the order in the file and skips
  // record 1. The sum is 250 - 30 = 220. The three high bytes in the last text are not control
  // bytes and must come through unchanged.
  f.WriteComments({{"Second comment", -30, -1},
                   {"Someone else's", 999, -1},
                   {"First comment, \x91\x9B\x86", 250, 0}});
  door.firstComment = 2;
  f.machine.line.Script("\r");

  EXPECT_EQ(ShowCommentList(f.context, door), 220);

  EXPECT_EQ(f.Sent(), ClearAndHeader() + CommentLines("First comment, \x91\x9B\x86", "250") +
                          CommentLines("Second comment", "-30") + AnsiColour(15) +
                          Line("You have a total of 220 extra points.") +
                          AnsweredPrompt(kExitPrompt, "#"));
}

// A comment written by another program may hold anything: its control
// bytes are shown as stand-ins, one for one, and KW.CMT keeps them.
TEST_F(ScoreScreensTest, CommentListShowsControlBytesAsStandIns) {
  // Holds three control bytes, 1B, 07 and 0D, and each becomes one A8, so the text keeps its
  // length.
  f.WriteComments({{"Paid\x1B]0;pwned\x07 in full\r", 5, -1}});
  const std::string stored = f.ReadFile("KW.CMT");
  door.firstComment = 0;
  f.machine.line.Script("\r");
  EXPECT_EQ(ShowCommentList(f.context, door), 5);
  EXPECT_EQ(f.Sent(), ClearAndHeader() + CommentLines("Paid\xA8]0;pwned\xA8 in full\xA8", "5") +
                          AnsiColour(15) + Line("You have a total of 5 extra points.") +
                          AnsweredPrompt(kExitPrompt, "#"));
  // The replacement belongs to the output; the file must still hold the original bytes.
  EXPECT_EQ(f.ReadFile("KW.CMT"), stored);
}

// A new door user has no chain, so the heading line follows the header directly and the sum is 0.
TEST_F(ScoreScreensTest, CommentListWithoutCommentsShowsATotalOfZero) {
  f.machine.line.Script("z");
  EXPECT_EQ(ShowCommentList(f.context, door), 0);
  EXPECT_EQ(f.Sent(), ClearAndHeader() + AnsiColour(15) +
                          Line("You have a total of 0 extra points.") +
                          AnsweredPrompt(kExitPrompt, "Z"));
}

// `link` is where record 0, the only record, points next.
struct BrokenChainCase {
  const char* name;
  bool removeFile;
  int32_t firstComment;
  int32_t link;  // of record 0
};

class BrokenChainTest : public ScoreScreensTest,
                        public ::testing::WithParamInterface<BrokenChainCase> {};

// A comment file that fails shows none of the list: the chain is read whole
// first.
TEST_P(BrokenChainTest, EndsTheRunWithoutListingAComment) {
  f.WriteComments({{"Looping comment", 10, GetParam().link}});
  if (GetParam().removeFile) f.Remove("KW.CMT");
  door.firstComment = GetParam().firstComment;
  EXPECT_EQ(DoorTestFixture::ExitCodeOf([&] { ShowCommentList(f.context, door); }), 15);
  // The header goes out before the chain is read, so it is all the caller sees, even when the
  // first comment itself could be read.
  EXPECT_EQ(f.Sent(), ClearAndHeader());
}

// Without the file even a user with no comments fails. Link 5 points beyond the single record, and
// link 0 leads record 0 back to itself, which has to be noticed or the walk would not end.
INSTANTIATE_TEST_SUITE_P(Chains, BrokenChainTest,
                         ::testing::Values(BrokenChainCase{"NoFile", true, -1, -1},
                                           BrokenChainCase{"LinkPastTheEnd", false, 0, 5},
                                           BrokenChainCase{"Loop", false, 0, 0}),
                         CaseName());

// ---- Closing prompts --------------------------------------------------------

TEST_F(ScoreScreensTest, SixtySecondsOfSilenceAtEitherScreenEndTheRun) {
  const std::string timeout = TimeoutLines();
  // Both calls are wrapped as functions without arguments, so one loop can run them although their
  // parameters differ.
  const struct {
    const char* name;
    std::function<void()> show;
  } screens[] = {{"stats", [&] { ShowDetailedStats(f.context, user); }},
                 {"comments", [&] { ShowCommentList(f.context, door); }}};
  for (const auto& screen : screens) {
    // Both screens share one fixture; clearing keeps the first one's countdown from satisfying the
    // checks on the second.
    f.ClearSent();
    // No key is scripted, so the closing prompt runs out and ends the run with code 11.
    EXPECT_EQ(DoorTestFixture::ExitCodeOf(screen.show), 11) << screen.name;
    const std::string& sent = f.Sent();
    ASSERT_GE(sent.size(), timeout.size());
    EXPECT_EQ(sent.substr(sent.size() - timeout.size()), timeout) << screen.name;
    // The backspace before the 0 shows that the counter was rewritten in place down to its end.
    EXPECT_NE(sent.find("\b0): "), std::string::npos) << screen.name << " counted down to 0";
  }
}

}  // namespace
}  // namespace kw
