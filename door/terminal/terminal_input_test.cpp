/*
 * Checks key reading, the timed waits and the hot-key prompt on a simulated machine that starts at
 * noon and moves its clock 10 hundredths with each time-slice release. Bytes from the caller are
 * scripted for a moment after noon, so a test can place a key inside a chosen pass of a wait.
 * Elapsed time, release counts and the bytes sent then show when the wait ended and what the
 * caller saw. Where the run itself ends, ExitCodeOf hands back the exit code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "door/terminal/key_set.h"
#include "door/terminal/terminal.h"
#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

// In hundredths since midnight, the unit of the clock readings and of the scripted arrival times.
constexpr int32_t kNoon = 12 * 360000;
// TimeoutExit first sets the normal colour, 7, which a remote ANSI run sends as "0;37"; the text
// follows in that colour.
const std::string kTimeoutBytes = Sgr("0;37") + "\r\n\r\nTimeout...\r\n\r\n";

class TerminalInputTest : public TerminalTest {
 protected:
  void SetUp() override {
    SetTime(12, 0, 0);
    // A fixed step lets elapsed time be worked out from releases: twelve of them make 120
    // hundredths.
    machine.clock.SetStep(10);
  }
  // Holds only while the clock stays on the same day; a test that crosses midnight has to use
  // other measures.
  int32_t ElapsedHundredths() { return Hundredths() - kNoon; }
};

// --- Keys ---

TEST_F(TerminalInputTest, LocalKeysComeBeforeTheCallers) {
  GoRemote();
  machine.line.Script("rc");
  pc.ReleaseTimeSlice();
  // Pushed after the caller's bytes have come in, yet read before them: the order of arrival
  // between the two sources does not count.
  machine.console.PushKeys("L");
  EXPECT_TRUE(terminal.KeyWaiting());
  EXPECT_EQ(terminal.GetKey(), 'L');
  EXPECT_EQ(terminal.GetKey(), 'r');
  EXPECT_EQ(terminal.GetKey(), 'c');
  EXPECT_FALSE(terminal.KeyWaiting());
}

TEST_F(TerminalInputTest, ALocalExtendedKeyIsZeroThenItsScanCode) {
  machine.console.PushExtendedKey(scLeft);
  EXPECT_EQ(terminal.GetKey(), 0);
  EXPECT_EQ(terminal.GetKey(), scLeft);
}

TEST_F(TerminalInputTest, IdleReleasesUpToItsRoundsAndStopsAtOnceForAKey) {
  terminal.Idle(7);
  EXPECT_EQ(pc.releases, 7);
  machine.console.PushKeys("k");
  terminal.Idle(7);
  EXPECT_EQ(pc.releases, 7);
  EXPECT_EQ(machine.console.keysLeft(), 1u) << "the key is left unread";
}

TEST_F(TerminalInputTest, IdleStopsWhenACallersByteArrives) {
  GoRemote();
  machine.line.ScriptAt(kNoon + 30, "x");
  const int before = pc.releases;
  terminal.Idle(10);
  // The byte is due at 30 hundredths, which the third release reaches. Idle looks for a key before
  // each release, so the fourth is not made.
  EXPECT_EQ(pc.releases - before, 3);
  EXPECT_TRUE(serial.ReceiveWaiting());
}

// --- WaitForKey ---

TEST_F(TerminalInputTest, WaitForKeyReturnsTheFirstKey) {
  GoRemote();
  machine.line.ScriptAt(kNoon + 1000, "q");
  EXPECT_EQ(terminal.WaitForKey(), 'q');
  EXPECT_GE(ElapsedHundredths(), 1000);
  EXPECT_LT(ElapsedHundredths(), 1200);
}

TEST_F(TerminalInputTest, WaitForKeyTakesAZeroAsNoKey) {
  GoRemote();
  machine.line.Script(std::string(1, '\0'));
  machine.line.ScriptAt(kNoon + 500, "y");
  EXPECT_EQ(terminal.WaitForKey(), 'y');
  // The leading 0 is dropped and the scan code is returned by a later pass, so whoever calls
  // WaitForKey cannot tell scHome from an ordinary key with the same code.
  machine.console.PushExtendedKey(scHome);
  EXPECT_EQ(terminal.WaitForKey(), scHome);
}

TEST_F(TerminalInputTest, WaitForKeyEndsWithTimeoutAfter300Seconds) {
  GoRemote();
  EXPECT_EQ(ExitCodeOf([&] { terminal.WaitForKey(); }), 11);
  EXPECT_EQ(Sent(), kTimeoutBytes);
  EXPECT_GE(ElapsedHundredths(), 30000);
  // The pass that reads 300 seconds still idles its ten rounds, another 100 hundredths, before the
  // loop ends; the upper bound has to allow for them.
  EXPECT_LT(ElapsedHundredths(), 30200);
}

TEST_F(TerminalInputTest, WaitForKeyTakesAKeyOfTheLastPass) {
  GoRemote();
  // The pass that reads 300 seconds still idles and reads its key.
  machine.line.ScriptAt(kNoon + 30050, "z");
  // The byte falls inside the idle rounds of the pass that began at 30000. The elapsed time ends
  // the loop, but the key is tested before TimeoutExit is called and so still counts.
  EXPECT_EQ(terminal.WaitForKey(), 'z');
}

TEST_F(TerminalInputTest, WaitForKeyInALocalRunTimesOutOnTheLocalScreenOnly) {
  EXPECT_EQ(ExitCodeOf([&] { terminal.WaitForKey(); }), 11);
  EXPECT_EQ(Sent(), "");
  // The colour change leaves no bytes here, since the local screen takes its colour through a
  // call; it shows only in the text colour.
  EXPECT_EQ(machine.console.written(), "\r\n\r\nTimeout...\r\n\r\n");
  EXPECT_EQ(machine.console.screen().textColour(), 7);
}

TEST_F(TerminalInputTest, WaitForKeyEndsSilentlyWhenTheCarrierGoes) {
  GoRemote();
  // A pass tests the carrier once and then idles ten rounds. Release 55 lies in the sixth pass, so
  // the test that opens the seventh finds the loss after at most 60 releases.
  pc.AtRelease(55, [this] { machine.line.SetCarrier(false); });
  EXPECT_EQ(ExitCodeOf([&] { terminal.WaitForKey(); }), 12);
  EXPECT_EQ(Sent(), "");
  EXPECT_LE(pc.releases, 60) << "tested once per pass";
}

TEST_F(TerminalInputTest, TimeoutExitTellsTheCallerThenEndsWith11) {
  GoRemote();
  // The carrier must be up for this: the first WriteLine inside tests it, and a loss would end the
  // run with 12 instead of 11.
  EXPECT_EQ(ExitCodeOf([&] { terminal.TimeoutExit(); }), 11);
  EXPECT_EQ(Sent(), kTimeoutBytes);
}

// --- Pause ---

TEST_F(TerminalInputTest, PauseWaitsItsHundredths) {
  terminal.Pause(2, 94);
  // Readings at 0, 20, ..., 100: the one at 100 ends it after its idle rounds.
  EXPECT_EQ(ElapsedHundredths(), 120);
  // Six passes of two rounds. The loop judges the reading taken before the rounds, so the pass
  // that read 80 is followed by one more.
  EXPECT_EQ(pc.releases, 12);
}

// Every release of a wait is told how long until the wait next has
// something to do, so a hosted slice sleeps that long and no more. The sim
// clock moves 10 hundredths a release whatever the release was told.
TEST_F(TerminalInputTest, PauseReleasesAreToldTheTimeLeft) {
  terminal.Pause(2, 94);
  // Readings at 0, 20, ..., 100: ten releases count down to the end, and the
  // last pass's two find it passed.
  EXPECT_EQ(pc.wakeWithin, (std::vector<int32_t>{94, 84, 74, 64, 54, 44, 34, 24, 14, 4, 0, 0}));
}

TEST_F(TerminalInputTest, WaitForKeyReleasesAreToldTheTimeLeftToTheTimeOut) {
  GoRemote();
  SetTime(12, 0, 0, 70);  // the time-out counts from the whole second
  EXPECT_EQ(ExitCodeOf([&] { terminal.WaitForKey(); }), 11);
  // Keeps the loop below from passing on an empty or short list. The start is cut to the whole
  // second, so the first release is told 30000 - 70 = 29930, and later ones 10 less each time down
  // to 0.
  ASSERT_GE(pc.wakeWithin.size(), 2990u);
  for (size_t i = 0; i < pc.wakeWithin.size(); ++i) {
    ASSERT_EQ(pc.wakeWithin[i], std::max<int32_t>(0, 30000 - 70 - 10 * static_cast<int32_t>(i)))
        << "release " << i;
  }
}

TEST_F(TerminalInputTest, TheTimeLeftCountsAcrossMidnight) {
  SetTime(23, 59, 59, 50);
  terminal.Pause(2, 94);
  EXPECT_EQ(pc.wakeWithin.front(), 94);
  // Five steps of 10 bring the clock to 00:00:00.00. The start of 8639950 then counts as -50, and
  // 94 - 50 leaves 44.
  EXPECT_EQ(pc.wakeWithin[5], 44) << "past midnight at the fifth release";
  EXPECT_EQ(pc.wakeWithin.back(), 0);
}

TEST_F(TerminalInputTest, AWaitForAByteHasNothingDue) {
  GoRemote();
  machine.line.ScriptAt(kNoon + 30, "b");
  // Called with no byte waiting, so the wait happens inside the serial driver, which has no moment
  // of its own to wake for.
  EXPECT_EQ(serial.ReceiveByte(), 'b');
  ASSERT_FALSE(pc.wakeWithin.empty());
  for (int32_t due : pc.wakeWithin) EXPECT_EQ(due, platform::Pc::kNothingDue);
}

TEST_F(TerminalInputTest, PauseEndsEarlyForAKeyAndLeavesItUnread) {
  GoRemote();
  machine.line.ScriptAt(kNoon + 200, "k");
  terminal.Pause(2, 1000);
  EXPECT_LT(ElapsedHundredths(), 300);
  EXPECT_TRUE(serial.ReceiveWaiting());
  EXPECT_EQ(terminal.GetKey(), 'k');
}

TEST_F(TerminalInputTest, PauseWithAKeyAlreadyWaitingReturnsAtOnce) {
  machine.console.PushKeys("a");
  terminal.Pause(2, 1000);
  // The loop body runs once even so, but Idle finds the key before its first release.
  EXPECT_EQ(pc.releases, 0);
  EXPECT_EQ(machine.console.keysLeft(), 1u);
}

// --- PromptHotKey ---

// The prompt of a remote ANSI run in colours 3 and 11, up to the first
// countdown pass.
std::string MenuPrefix(int seconds) {
  // The text colour returns before each ']' and the key colour starts after each '[', so both
  // brackets appear in the text colour. The last sequence comes from the colour set again before
  // the first pass.
  const std::string text = Sgr("0;36");
  const std::string key = Sgr("1;36");
  return "\r\n" + text + "[" + key + "R" + text + "]ead, [" + key + "Q" + text + "]uit (" +
         std::to_string(seconds) + "): " + text;
}

// Splits the passes' bytes: each is BS times the length of the previous
// countdown, then the new countdown.
std::vector<std::string> Countdowns(std::string_view passes, size_t firstLength) {
  std::vector<std::string> countdowns;
  // The prompt has already written the first countdown, so the first pass erases that one: "3): "
  // needs 4 backspaces, "60): " needs 5.
  size_t previous = firstLength;
  while (!passes.empty()) {
    EXPECT_EQ(passes.substr(0, previous), std::string(previous, '\b'));
    // Removing more than is left would be undefined, so output that is too short fails the check
    // above and ends the loop here.
    passes.remove_prefix(std::min(previous, passes.size()));
    // The last countdown has no backspace after it; find then gives npos, and the minimum turns
    // that into the end of the bytes.
    const size_t end = std::min(passes.find('\b'), passes.size());
    countdowns.emplace_back(passes.substr(0, end));
    previous = end;
    passes.remove_prefix(end);
  }
  return countdowns;
}

class PromptHotKeyTest : public TerminalInputTest {
 protected:
  static constexpr const char* kMenu = "[R]ead, [Q]uit";
  uint8_t Prompt(int16_t seconds) {
    // Both cases are listed because the prompt looks up the key as it was read and folds it only
    // for the echo.
    return terminal.PromptHotKey(kMenu, KeySet::Of("RrQq"), 3, 11, seconds);
  }
  // The passes' bytes after the prefix, less `echo` at the end.
  std::string Passes(int seconds, std::string_view echo = "") {
    const std::string prefix = MenuPrefix(seconds);
    EXPECT_EQ(Sent().substr(0, prefix.size()), prefix);
    // substr throws when its start lies past the end. The minimum makes output that is too short
    // fail the comparisons instead.
    std::string passes = Sent().substr(std::min(prefix.size(), Sent().size()));
    EXPECT_EQ(passes.substr(passes.size() - std::min(passes.size(), echo.size())), echo);
    passes.resize(passes.size() - std::min(passes.size(), echo.size()));
    return passes;
  }
};

TEST_F(PromptHotKeyTest, CountsDownInPlaceAndTimesOutWithZero) {
  GoRemote();
  EXPECT_EQ(Prompt(3), 0);
  // Passes of 1.2 seconds read 0, 1, 2 and 3 seconds elapsed.
  EXPECT_EQ(Countdowns(Passes(3), 4), (std::vector<std::string>{"3): ", "2): ", "1): ", "0): "}));
  // The passes read the clock at 0, 120, 240 and 360 hundredths. The last one shows 0 and still
  // pauses for 120, so the prompt ends near 480.
  EXPECT_GE(ElapsedHundredths(), 300);
  EXPECT_LT(ElapsedHundredths(), 500);
}

TEST_F(PromptHotKeyTest, SixtySecondsShowsSixtyThenCountsDownToZero) {
  GoRemote();
  EXPECT_EQ(Prompt(60), 0);
  const std::vector<std::string> shown = Countdowns(Passes(60), 5);
  ASSERT_GE(shown.size(), 50u);
  EXPECT_EQ(shown.front(), "60): ");
  EXPECT_EQ(shown[1], "59): ");
  EXPECT_EQ(shown.back(), "0): ");
  for (size_t i = 1; i < shown.size(); ++i) {
    const int before = std::stoi(shown[i - 1]);
    const int now = std::stoi(shown[i]);
    // A pass takes 1.2 seconds and the elapsed time is in whole seconds, so the count now and then
    // skips one: the readings at 4.8 and 6.0 seconds show 56 and then 54.
    EXPECT_TRUE(now == before - 1 || now == before - 2) << shown[i - 1] << " " << shown[i];
  }
}

TEST_F(PromptHotKeyTest, TheCountdownIsCutToSixCharacters) {
  run.ansiMode = false;
  machine.console.PushKeys("q");
  EXPECT_EQ(terminal.PromptHotKey("?", KeySet::Of("q"), 3, 11, 1000), 'q');
  EXPECT_EQ(machine.console.written(), "\r\n? (1000): \b\b\b\b\b\b1000):Q");
}

struct EchoCase {
  const char* name;
  uint8_t key;
  const char* echo;
};

class PromptEchoTest : public PromptHotKeyTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(PromptEchoTest, EchoesTheKeyAndReturnsItUnfolded) {
  GoRemote();
  const uint8_t key = GetParam().key;
  machine.line.ScriptAt(kNoon + 150, std::string(1, static_cast<char>(key)));
  EXPECT_EQ(terminal.PromptHotKey(kMenu, KeySet().Add(key), 3, 11, 60), key);
  // The returned list is not needed: the call itself checks that each pass erased exactly what the
  // pass before had written.
  Countdowns(Passes(60, GetParam().echo), 5);
}

// Codes up to 32 and 127 have no visible form and echo as "#". Digits, '~' and 0x86 pass through
// the folding unchanged.
INSTANTIATE_TEST_SUITE_P(Keys, PromptEchoTest,
                         ::testing::Values(EchoCase{"LowerR", 'r', "R"},
                                           EchoCase{"UpperQ", 'Q', "Q"}, EchoCase{"Enter", 13, "#"},
                                           EchoCase{"Space", 32, "#"}, EchoCase{"Escape", 27, "#"},
                                           EchoCase{"Delete", 127, "#"},
                                           EchoCase{"Digit", '5', "5"}, EchoCase{"Tilde", '~', "~"},
                                           EchoCase{"RingA", 0x86, "\x86"}),
                         CaseName());

TEST_F(PromptHotKeyTest, AKeyOutsideTheSetIsDroppedWithoutEchoOrRestart) {
  GoRemote();
  // The byte cuts the first pause short and is read there. The start time is not touched, so the
  // three seconds go on counting.
  machine.line.ScriptAt(kNoon + 100, "X");
  EXPECT_EQ(Prompt(3), 0);
  EXPECT_EQ(Countdowns(Passes(3), 4).back(), "0): ");
  EXPECT_EQ(Sent().find('X'), std::string::npos);
  EXPECT_FALSE(serial.ReceiveWaiting()) << "the key was read";
  EXPECT_LT(ElapsedHundredths(), 500);
}

TEST_F(PromptHotKeyTest, AKeyInTheLastPassIsStillAccepted) {
  GoRemote();
  // The pass that reads 2 seconds elapsed starts at 2.4 s; the key comes
  // during its pause.
  machine.line.ScriptAt(kNoon + 250, "q");
  // Two seconds elapsed end the loop whatever was read; the key is then tested once more after the
  // loop, and that test returns it.
  EXPECT_EQ(Prompt(2), 'q');
  EXPECT_EQ(Countdowns(Passes(2, "Q"), 4).back(), "0): ");
}

TEST_F(PromptHotKeyTest, KeyZeroIsNeverAccepted) {
  GoRemote();
  machine.line.Script(std::string(1, '\0'));
  EXPECT_EQ(terminal.PromptHotKey("?", KeySet::Range(0, 255), 3, 11, 2), 0);
}

TEST_F(PromptHotKeyTest, ALocalKeyAnswersTooAndNothingExtraGoesToTheCaller) {
  GoRemote();
  machine.console.PushKeys("R");
  EXPECT_EQ(Prompt(60), 'R');
  // The key waits from the start, but a pass shows its countdown before it reads, so one "60): "
  // goes out ahead of the echo.
  EXPECT_EQ(Countdowns(Passes(60, "R"), 5), (std::vector<std::string>{"60): "}));
}

TEST_F(PromptHotKeyTest, TheTextIsCutTo80) {
  run.ansiMode = false;
  machine.console.PushKeys("a");
  terminal.PromptHotKey(std::string(90, '-'), KeySet::Of("a"), 3, 11, 5);
  // The length is the line end, 2, the 80 characters kept and the 5 of " (5):".
  EXPECT_EQ(machine.console.written().substr(0, 2 + 80 + 5),
            "\r\n" + std::string(80, '-') + " (5):");
}

TEST_F(PromptHotKeyTest, CarrierLossEndsThePromptSilently) {
  GoRemote();
  // Release 30 falls in the third pass of twelve. The backspaces that open the next pass are the
  // first write after the loss, and their carrier test ends the run.
  pc.AtRelease(30, [this] { machine.line.SetCarrier(false); });
  EXPECT_EQ(ExitCodeOf([&] { Prompt(60); }), 12);
}

}  // namespace
}  // namespace kw::terminal_test
