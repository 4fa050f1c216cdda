/*
 * Plays scripted keys into MainMenu and checks the exact bytes sent to the caller and the exit
 * code. The helpers at the top build the expected screens from literal text and colour numbers,
 * not from the menu's own constants, so a change on either side shows. MainMenuTest prepares an
 * ordinary remote caller whose visit has just begun; the parameterised classes derive from it and
 * change the clock, visitStart or the administrator marks before Run. Tests that loop over cases
 * on one fixture must call ClearSent first, because the sent bytes add up.
 */
#include "door/main_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testsupport/door/engine/door_test_fixture.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::AnsweredPrompt;
using doortest::CaseName;
using doortest::ClearAndHeader;
using doortest::ColouredLine;
using doortest::Count;
using doortest::DoorTestFixture;
using doortest::Line;
using doortest::TimeoutLines;

constexpr std::string_view kFirstPrompt = "Hit [O] for Options, or [Q] to leave Kestrowa now";
constexpr std::string_view kOrdinaryPrompt = "Select function [R][P][T][S][Q]";
constexpr std::string_view kAdminPrompt = "Select function [R][P][T][S][Q][E][U]";
constexpr std::string_view kScorePrompt = "[D]etailed list, [C]omment list, any other key = exit";

// 43200 seconds. The limit tests set visitStart back from it, which needs the fixture's clock to
// stand at noon.
constexpr int32_t kNoon = 12 * 3600;

std::string Option(std::string_view letter, std::string_view rest) {
  return ColouredLine(14, 11, 14, "[", letter, rest);
}

// The rules under the headings have one \xC4 per character, 8 under "Options:" and 14 under "Admin
// options:".
std::string OptionsScreen(bool administrator) {
  std::string screen = ClearAndHeader() + AnsiColour(15) + Line("Options:") + AnsiColour(7) +
                       Line(std::string(8, '\xC4')) +
                       Option("R", "]ules            - View the BBS access rules") +
                       Option("P", "]oint table      - View how to score points for access") +
                       Option("T", "]ime table       - View how to get better time limits") +
                       Option("S", "]core table      - View your score table") +
                       Option("Q", "]uit             - Leave Kestrowan");
  if (administrator) {
    screen += Line("") + AnsiColour(15) + Line("Admin options:") + AnsiColour(7) +
              Line(std::string(14, '\xC4')) +
              Option("U", "]ser info       - View user statistics") +
              Option("E", "]dit user       - Change any users settings");
  }
  return screen;
}

// The byte \xFE is the block that the menu writes as ■ through Cp865.
std::string SorryLines() {
  return Line("") + Line("") + AnsiColour(12) +
         Line("\xFE Sorry, you are only allowed to use Kestrowan for 3 minutes at a time!") +
         Line("  I have to pass control over to MBBS now, see you later...") + Line("");
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The length is compared first: with a shorter text the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() {
    f.WriteEmptyDoorFiles();
    f.config.bbsName = "Nordlys BBS";
    f.context.caller.door = NewDoorUser("KARI NORDMANN");
    f.GoRemote();
    // Taking visitStart from the fixture's clock gives each test a visit of zero seconds; tests of
    // the limit overwrite it.
    f.run.visitStart = f.context.terminal.SecondsSinceMidnight();
  }

  void MakeSysop() { f.context.caller.bbs.SetFlag(afSysop, true); }
  void MakeDoorAdministrator() { f.context.caller.door.isAdministrator = true; }

  // A normal return of MainMenu counts as 0; TimeoutExit and ErrorExit come back here as their
  // exit codes.
  int Run() {
    return DoorTestFixture::ExitCodeOf([this] { MainMenu(f.context); });
  }

  void SetClock(int hour, int minute, int second) {
    f.machine.clock.Set(platform::DateTime{2026, 12, 22, hour, minute, second, 0});
  }

  DoorTestFixture f;
};

// ---- The first prompt and the options ---------------------------------------

TEST_F(MainMenuTest, QOrEscAtTheFirstPromptLeavesAtOnce) {
  // The echo is not the raw key: a small letter is echoed as its capital and Esc as "#".
  const struct {
    const char* key;
    const char* echo;
  } cases[] = {{"Q", "Q"}, {"q", "Q"}, {"\x1B", "#"}};
  for (const auto& c : cases) {
    f.ClearSent();
    f.machine.line.Script(c.key);
    EXPECT_EQ(Run(), 0) << c.echo;
    EXPECT_EQ(f.Sent(), AnsweredPrompt(kFirstPrompt, c.echo)) << c.echo;
  }
}

TEST_F(MainMenuTest, OAndLowerCaseODrawTheOptionsAgain) {
  // The first o opens the options, O and o draw them twice more, and Q leaves: three screens in
  // all.
  f.machine.line.Script("oOoQ");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(f.Sent(), AnsweredPrompt(kFirstPrompt, "O") + OptionsScreen(false) +
                          AnsweredPrompt(kOrdinaryPrompt, "O") + OptionsScreen(false) +
                          AnsweredPrompt(kOrdinaryPrompt, "O") + OptionsScreen(false) +
                          AnsweredPrompt(kOrdinaryPrompt, "Q"));
}

TEST_F(MainMenuTest, EscAtTheOptionsEndsTheMenu) {
  f.machine.line.Script(
      "O\x1B"
      "Q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(f.Sent(), AnsweredPrompt(kFirstPrompt, "O") + OptionsScreen(false) +
                          AnsweredPrompt(kOrdinaryPrompt, "#"));
  EXPECT_TRUE(f.context.serial.ReceiveWaiting()) << "the Q after Esc is left unread";
}

TEST_F(MainMenuTest, AdministratorsGetTheAdminOptionsAndTheirPrompt) {
  // Either mark makes an administrator: afSysop in USERS.DAT, or the door's own.
  for (const bool sysop : {true, false}) {
    f.ClearSent();
    // Each pass sets one mark and clears the other, so that each is proved enough by itself.
    f.context.caller.bbs.SetFlag(afSysop, sysop);
    f.context.caller.door.isAdministrator = !sysop;
    f.machine.line.Script("oq");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(f.Sent(), AnsweredPrompt(kFirstPrompt, "O") + OptionsScreen(true) +
                            AnsweredPrompt(kAdminPrompt, "Q"))
        << (sysop ? "afSysop" : "isAdministrator");
  }
}

TEST_F(MainMenuTest, KeysOutsideTheSetAreNeitherEchoedNorObeyed) {
  // U and E are administrators' keys.
  f.machine.line.Script("OXUe7Q");
  EXPECT_EQ(Run(), 0);
  // The prompt with an empty echo is the prompt as it stands before an accepted key, so everything
  // from there on must hold no trace of X, U, e or 7.
  const std::string head = AnsweredPrompt(kFirstPrompt, "O") + OptionsScreen(false) +
                           AnsweredPrompt(kOrdinaryPrompt, "");
  ASSERT_EQ(f.Sent().substr(0, head.size()), head);
  const std::string rest = f.Sent().substr(head.size());
  EXPECT_EQ(rest.find_first_of("XUEe7"), std::string::npos) << rest;
  EXPECT_TRUE(EndsWith(rest, "Q")) << rest;
  EXPECT_EQ(Count(f.Sent(), "Options:"), 1u);
}

// ---- Dispatch ---------------------------------------------------------------

TEST_F(MainMenuTest, UAndEOpenTheAdministratorsScreens) {
  MakeDoorAdministrator();
  // Each screen asks for a user first; Enter alone leaves it.
  f.machine.line.Script("Ou\rE\rQ");
  EXPECT_EQ(Run(), 0);
  const std::string& sent = f.Sent();
  const std::string question = "Enter name of user to edit (blank = exit): ";
  EXPECT_EQ(Count(sent, question), 2u);
  const size_t user = sent.find(AnsweredPrompt(kAdminPrompt, "U"));
  const size_t edit = sent.find(AnsweredPrompt(kAdminPrompt, "E"));
  ASSERT_NE(user, std::string::npos);
  ASSERT_NE(edit, std::string::npos);
  // With two questions in all, the first must follow U and the last E.
  EXPECT_LT(user, sent.find(question));
  EXPECT_LT(edit, sent.rfind(question));
  // Drawn at the start and again after each of the two screens.
  EXPECT_EQ(Count(sent, "Admin options:"), 3u);
}

struct DispatchCase {
  const char* name;
  const char* keys;  // after "O", up to the key that closes the screen
  const char* shown;
};

class DispatchTest : public MainMenuTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, ASelectionShowsItsScreenAndComesBackToTheOptions) {
  // For "Rx" the script is "ORxQ": open the options, show the rules, close them with x, leave.
  f.machine.line.Script(std::string("O") + GetParam().keys + "Q");
  EXPECT_EQ(Run(), 0);
  const std::string& sent = f.Sent();
  const size_t shown = sent.find(GetParam().shown);
  ASSERT_NE(shown, std::string::npos);
  // The output has to end with a second drawing of the options and the answer Q; the marker of the
  // chosen screen must lie before that part.
  const std::string back = OptionsScreen(false) + AnsweredPrompt(kOrdinaryPrompt, "Q");
  EXPECT_TRUE(EndsWith(sent, back));
  EXPECT_LT(shown, sent.size() - back.size());
  EXPECT_EQ(Count(sent, "Options:"), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DispatchTest,
    ::testing::Values(DispatchCase{"Rules", "Rx",
                                   "Rules for getting access to files at Nordlys BBS:"},
                      DispatchCase{"RulesLowerCase", "rx", "Rules for getting access to files at "},
                      DispatchCase{"PointTable", "Px", "Point table for Nordlys BBS"},
                      DispatchCase{"TimeTables", "tx", "Time limit tables at Nordlys BBS"},
                      DispatchCase{"ScoreTable", "Sx", "Total points    "}),
    CaseName());

// ---- The score loop ---------------------------------------------------------

TEST_F(MainMenuTest, TheScoreLoopShowsTheListsAndTheTableAgainAfterEach) {
  f.WriteComments({{"Good uploads", 250, -1}});
  // Leads to the one comment just written, whose 250 points are the total expected below.
  f.context.caller.door.firstComment = 0;
  // O and S reach the table; D, c and d each open a list that x closes; Enter leaves the loop and
  // Q the menu.
  f.machine.line.Script("OSDxcxdx\rQ");
  EXPECT_EQ(Run(), 0);

  const std::string& sent = f.Sent();
  const std::string table = "Bonus points    ";
  // Each marker in order: table, stats, table, comments, table, stats,
  // table, and back to the options.
  const std::vector<std::string> order = {
      table, "       Your stats", table, "You have a total of 250 extra points.",
      table, "       Your stats", table, AnsweredPrompt(kScorePrompt, "#") + OptionsScreen(false)};
  size_t at = 0;
  for (const std::string& marker : order) {
    at = sent.find(marker, at);
    ASSERT_NE(at, std::string::npos) << marker;
    // Searching on from behind the last match keeps one table from counting for two markers.
    at += marker.size();
  }
  EXPECT_EQ(Count(sent, table), 4u);
}

TEST_F(MainMenuTest, AnyOtherKeyLeavesTheScoreLoopEchoed) {
  // Q here leaves only the score table, so the script needs a second Q for the menu. The byte \x86
  // is echoed unchanged, while x becomes a capital.
  const struct {
    const char* key;
    const char* echo;
  } cases[] = {{"\r", "#"}, {"\x1B", "#"}, {"x", "X"}, {"Q", "Q"}, {"\x86", "\x86"}};
  for (const auto& c : cases) {
    f.ClearSent();
    f.machine.line.Script(std::string("OS") + c.key + "Q");
    EXPECT_EQ(Run(), 0) << c.echo;
    EXPECT_TRUE(EndsWith(f.Sent(), AnsweredPrompt(kScorePrompt, c.echo) + OptionsScreen(false) +
                                       AnsweredPrompt(kOrdinaryPrompt, "Q")))
        << c.echo;
  }
}

// ---- Time limits ------------------------------------------------------------

struct VisitLimitCase {
  const char* name;
  int32_t secondsUsed;  // at the selection
  const char* keys;
  const char* echo;  // of the selection
  bool stopped;
};

class VisitLimitTest : public MainMenuTest, public ::testing::WithParamInterface<VisitLimitCase> {};

TEST_P(VisitLimitTest, AnOrdinaryCallerIsStoppedAt180SecondsWhateverTheSelection) {
  // For 180 this is 43020, and 43200 - 43020 reaches the limit exactly; for 179 it is 43021 and
  // the menu goes on.
  f.run.visitStart = kNoon - GetParam().secondsUsed;
  f.machine.line.Script(GetParam().keys);
  const int code = Run();
  const std::string& sent = f.Sent();
  if (GetParam().stopped) {
    EXPECT_EQ(code, ExitCode(DoorError::exVisitLimit));
    // Comparing the whole output proves that nothing follows the farewell, neither a screen nor
    // another prompt.
    EXPECT_EQ(sent, AnsweredPrompt(kFirstPrompt, "O") + OptionsScreen(false) +
                        AnsweredPrompt(kOrdinaryPrompt, GetParam().echo) + SorryLines())
        << "the selection is not carried out";
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sent.find("Sorry"), std::string::npos);
  }
}

// The cases at 179 hold only while the scripted keys take less than a second.
INSTANTIATE_TEST_SUITE_P(Selections, VisitLimitTest,
                         ::testing::Values(VisitLimitCase{"QuitAt179", 179, "OQ", "Q", false},
                                           VisitLimitCase{"QuitAt180", 180, "OQ", "Q", true},
                                           VisitLimitCase{"EscAt180", 180, "O\x1B", "#", true},
                                           VisitLimitCase{"RulesAt180", 180, "ORxQ", "R", true},
                                           VisitLimitCase{"ScoreAt400", 400, "OsxQ", "S", true},
                                           VisitLimitCase{"OptionsAt179", 179, "OOQ", "O", false}),
                         CaseName());

struct MidnightCase {
  const char* name;
  std::vector<std::pair<int32_t, const char*>> choices;  // hundredths since midnight, key
  int expectedCode;
};

class MidnightTest : public MainMenuTest, public ::testing::WithParamInterface<MidnightCase> {};

// ScriptAt takes hundredths: At(1, 10) is 70 seconds, or 7000.
constexpr int32_t At(int minute, int second) { return (minute * 60 + second) * 100; }

TEST_P(MidnightTest, TheVisitIsCountedAcrossMidnight) {
  // Thirty seconds before midnight, so visitStart is 86370 and each scripted time has 30 seconds
  // added to it: a key at 2:00 comes after 150 seconds and passes, one at 2:31 after 181 and is
  // stopped.
  SetClock(23, 59, 30);
  f.run.visitStart = f.context.terminal.SecondsSinceMidnight();
  f.machine.line.Script("O");
  for (const auto& [time, key] : GetParam().choices) f.machine.line.ScriptAt(time, key);

  EXPECT_EQ(Run(), GetParam().expectedCode);
  // That is -30. Several selections follow midnight, and a second lowering would give -86430.
  EXPECT_EQ(f.run.visitStart, 86370 - 86400) << "lowered by one day and kept";
  EXPECT_EQ(f.Sent().find("Sorry") != std::string::npos, GetParam().expectedCode != 0);
}

// Selections less than 60 seconds apart, so no prompt times out on the way.
INSTANTIATE_TEST_SUITE_P(
    Choices, MidnightTest,
    ::testing::Values(MidnightCase{"NinetySecondsGoesOn", {{At(0, 20), "O"}, {At(1, 0), "Q"}}, 0},
                      MidnightCase{"OptionsAtNinetySecondsGoesOn",
                                   {{At(0, 20), "O"}, {At(1, 0), "O"}, {At(1, 50), "Q"}},
                                   0},
                      MidnightCase{
                          "StoppedAt181Seconds",
                          {{At(0, 20), "O"}, {At(1, 10), "O"}, {At(2, 0), "O"}, {At(2, 31), "Q"}},
                          ExitCode(DoorError::exVisitLimit)}),
    CaseName());

TEST_F(MainMenuTest, AnAdministratorIsNeverStopped) {
  for (const bool sysop : {true, false}) {
    f.ClearSent();
    f.context.caller.bbs.SetFlag(afSysop, sysop);
    f.context.caller.door.isAdministrator = !sysop;
    f.run.visitStart = 0;  // twelve hours ago
    // Three selections after the opening O pass with 43200 seconds used: O, S and q; the x only
    // closes the score table.
    f.machine.line.Script("OOSxq");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(f.Sent().find("Sorry"), std::string::npos);
    EXPECT_EQ(f.run.visitStart, 0);
  }
}

struct SilenceCase {
  const char* name;
  // Keys that lead to the prompt where the caller falls silent; empty for the first one.
  const char* keys;
  bool administrator;
  std::string_view prompt;
};

class SilenceTest : public MainMenuTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceTest, SixtySecondsWithoutAKeyEndTheRun) {
  if (GetParam().administrator) MakeDoorAdministrator();
  f.machine.line.Script(GetParam().keys);
  EXPECT_EQ(Run(), 11);
  const std::string& sent = f.Sent();
  EXPECT_TRUE(EndsWith(sent, TimeoutLines()));
  const std::string prompt = AnsweredPrompt(GetParam().prompt, "");
  // The last drawing of the prompt is the one left unanswered; what follows it is the countdown
  // and the timeout lines.
  const size_t at = sent.rfind(prompt);
  ASSERT_NE(at, std::string::npos);
  const std::string passes = sent.substr(at + prompt.size());
  EXPECT_NE(passes.find("\b0): "), std::string::npos) << "counted down";
  EXPECT_EQ(sent.find("Sorry"), std::string::npos) << "59 seconds of prompt are within 180";
}

// The first three go through the menu's own Ask, the last through AwaitClosingKey, which has to
// end the run in the same way.
INSTANTIATE_TEST_SUITE_P(Prompts, SilenceTest,
                         ::testing::Values(SilenceCase{"First", "", false, kFirstPrompt},
                                           SilenceCase{"Options", "O", false, kOrdinaryPrompt},
                                           SilenceCase{"AdminOptions", "O", true, kAdminPrompt},
                                           SilenceCase{"ScoreLoop", "OS", false, kScorePrompt}),
                         CaseName());

}  // namespace
}  // namespace kw
