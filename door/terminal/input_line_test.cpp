/*
 * Runs Terminal::InputLine against scripted keys and compares three things: the text returned, the
 * exact bytes sent to the caller and the local screen. Keys are scripted before the call, because
 * InputLine returns only once the field ends. Where a test must see the field half-way, keys are
 * timed with ScriptAt and the checks run from an AtRelease callback inside the wait. Longer
 * fields, one-character fields and the two ways a wait ends the run are covered in turn.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/terminal/terminal.h"
#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

// A remote ANSI run; the caller types on the line.
class InputLineTest : public TerminalTest {
 protected:
  void SetUp() override {
    // Noon is the base of the ScriptAt times below: 12 * 360000 is twelve hours in hundredths of a
    // second.
    SetTime(12, 0, 0);
    GoRemote();
  }
  // The keys should include one that ends the field; otherwise the wait runs on to the 300-second
  // time-out.
  Text Input(int maxLength, std::string_view initial, std::string_view keys) {
    machine.line.Script(keys);
    return terminal.InputLine("Name: ", maxLength, initial);
  }
  // What the field shows: row 1 after the prompt.
  std::string Field() const { return machine.console.screen().RowText(1).substr(6); }
  int Cursor() const { return machine.console.screen().cursorColumn(); }
  // The opening bytes: prompt in 3, initial text in 14, the dots and the BS
  // back over them.
  static std::string Opening(std::string_view initial, size_t dots) {
    return Sgr("0;36") + "Name: " + Sgr("1;33") + std::string(initial) + std::string(dots, '.') +
           std::string(dots, '\b');
  }
};

TEST_F(InputLineTest, ShowsTheInitialTextAndDotsForTheRoomLeft) {
  // Two of five places are taken, so three dots follow and three BS bring the cursor back behind
  // "AB".
  EXPECT_EQ(Input(5, "AB", "\r"), "AB");
  EXPECT_EQ(Sent(), Opening("AB", 3) + Sgr("0;36") + "\r\n");
}

// An initial text from a record is shown with stand-ins for its control
// bytes, each in one column, and Enter gives it back as it was; erasing
// takes one stand-in for each byte.
TEST_F(InputLineTest, AnInitialTextShowsItsControlBytesAsStandIns) {
  EXPECT_EQ(Input(8,
                  "A\x1B\x07"
                  "B",
                  "\r"),
            "A\x1B\x07"
            "B");
  EXPECT_EQ(Sent(), Opening("A\xA8\xA8"
                            "B",
                            4) +
                        Sgr("0;36") + "\r\n");
  EXPECT_EQ(machine.console.screen().bellCount(), 0);
  machine.line.ClearSent();
  // The two BS remove "B" and the BEL, so "C" lands right behind the ESC byte, which is still in
  // the buffer.
  EXPECT_EQ(Input(8,
                  "A\x1B\x07"
                  "B",
                  "\b\bC\r"),
            "A\x1B"
            "C");
  EXPECT_EQ(Sent(), Opening("A\xA8\xA8"
                            "B",
                            4) +
                        "\b.\b\b.\bC" + Sgr("0;36") + "\r\n");
}

// Backspace arrives as BS from DOS terminals and as DEL from Linux telnet,
// xterm and PuTTY; both erase.
class EraseKeyTest : public InputLineTest, public ::testing::WithParamInterface<char> {};

TEST_P(EraseKeyTest, TypingFillsTheDotsAndBackspaceGivesThemBack) {
  // Keys one at a time, to read the field between them.
  machine.line.ScriptAt(12 * 360000 + 100, "C");
  // The erase key comes one second after "C", which leaves a gap for the callback to read the
  // field.
  machine.line.ScriptAt(12 * 360000 + 200, std::string(1, GetParam()));
  machine.line.ScriptAt(12 * 360000 + 300, "\r");
  pc.AtRelease(15, [this] {
    EXPECT_EQ(Field(), "ABC..");
    // Columns count from 1: six for the prompt and three for "ABC" put the cursor in column 10.
    EXPECT_EQ(Cursor(), 10);
  });
  EXPECT_EQ(terminal.InputLine("Name: ", 5, "AB"), "AB");
  EXPECT_EQ(Sent(), Opening("AB", 3) + "C" + "\b.\b" + Sgr("0;36") + "\r\n");
  EXPECT_EQ(machine.console.screen().RowText(1), "Name: AB...");
}

TEST_P(EraseKeyTest, ANameCorrectedAsTyped) {
  const std::string erase(1, GetParam());
  // Byte 0x9B is above 127, so it counts as printable and is neither dropped nor folded.
  EXPECT_EQ(Input(20, "", "Per Poengl\x9Bx" + erase + "s\r"), "Per Poengl\x9Bs");
  EXPECT_EQ(Sent(), Opening("", 20) + "Per Poengl\x9Bx" + "\b.\b" + "s" + Sgr("0;36") + "\r\n");
}

TEST_P(EraseKeyTest, BackspaceOnAnEmptyFieldWritesNothing) {
  const std::string erase(1, GetParam());
  // An erase sequence sent for an empty buffer would move the cursor back over the prompt.
  EXPECT_EQ(Input(4, "", erase + erase + "\r"), "");
  EXPECT_EQ(Sent(), Opening("", 4) + Sgr("0;36") + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Keys, EraseKeyTest, ::testing::Values('\b', '\x7F'),
                         [](const ::testing::TestParamInfo<char>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the raw key cannot serve as one.
                           return param.param == '\b' ? "Bs" : "Del";
                         });

TEST_F(InputLineTest, TheCursorStandsAfterTheInitialText) {
  machine.line.ScriptAt(12 * 360000 + 100, "\r");
  pc.AtRelease(5, [this] {
    EXPECT_EQ(Field(), "AB...");
    EXPECT_EQ(Cursor(), 9);
  });
  // No keys are scripted here; the Enter timed above ends the field.
  Input(5, "AB", "");
}

TEST_F(InputLineTest, KeysBeyondTheFieldAreDropped) {
  // "D" and "E" find the buffer at its limit and are neither stored nor echoed, while Enter still
  // works.
  EXPECT_EQ(Input(3, "", "ABCDE\r"), "ABC");
  EXPECT_EQ(Sent(), Opening("", 3) + "ABC" + Sgr("0;36") + "\r\n");
}

TEST_F(InputLineTest, ControlKeysAreIgnored) {
  // These codes are below 32 and match no editing key, so they pass through every branch without
  // output.
  EXPECT_EQ(Input(10, "", std::string("a\x01\x1B\tb\x1F\r")), "ab");
  EXPECT_EQ(Sent(), Opening("", 10) + "ab" + Sgr("0;36") + "\r\n");
}

TEST_F(InputLineTest, CaseIsKeptInLongerFields) {
  // FoldLatinKey is applied only when maxLength is 1.
  EXPECT_EQ(Input(10, "", "abc\xE6\r"), "abc\xE6");
}

TEST_F(InputLineTest, LineFeedEndsTheFieldLikeEnter) { EXPECT_EQ(Input(10, "", "hi\n"), "hi"); }

TEST_F(InputLineTest, CtrlYClearsTheWholeField) {
  // Ctrl-Y erases character by character, so five sequences go out, and the five new dots join the
  // three already there.
  EXPECT_EQ(Input(8, "HELLO", "\x19\r"), "");
  std::string erased;
  for (int i = 0; i < 5; ++i) erased += "\b.\b";
  EXPECT_EQ(Sent(), Opening("HELLO", 3) + erased + Sgr("0;36") + "\r\n");
  EXPECT_EQ(machine.console.screen().RowText(1), "Name: ........");
}

TEST_F(InputLineTest, PromptAndInitialAreCutTo80) {
  // Without ANSI no colour sequences are expected, which leaves just the prompt, the initial text
  // and the line end. The 80 characters fill the field, so there are no dots.
  run.ansiMode = false;
  machine.line.Script("\r");
  const Text result = terminal.InputLine(std::string(85, 'p'), 80, std::string(90, 'i'));
  EXPECT_EQ(result, std::string(80, 'i'));
  EXPECT_EQ(Sent(), std::string(80, 'p') + std::string(80, 'i') + "\r\n");
}

TEST_F(InputLineTest, AFieldLongerThanTheResultHolds80) {
  run.ansiMode = false;
  // The length 200 is clamped to 80, so the last ten keys are dropped.
  machine.line.Script(std::string(90, 'x') + "\r");
  EXPECT_EQ(terminal.InputLine("", 200, ""), std::string(80, 'x'));
}

// --- One-character fields ---

struct OneCharacterCase {
  const char* name;
  const char* initial;
  const char* keys;
  const char* result;
  const char* afterOpening;  // bytes after the dots, up to the line end
  bool colourSequence;       // the line end is preceded by ESC[0;36m
};

class OneCharacterFieldTest : public InputLineTest,
                              public ::testing::WithParamInterface<OneCharacterCase> {};

TEST_P(OneCharacterFieldTest, CompletesAtTheFirstPrintableKey) {
  const OneCharacterCase& c = GetParam();
  EXPECT_EQ(Input(1, c.initial, c.keys), c.result);
  // An initial character fills the only place, leaving no room for a dot.
  const size_t dots = std::string_view(c.initial).empty() ? 1 : 0;
  EXPECT_EQ(Sent(), Opening(c.initial, dots) + c.afterOpening +
                        (c.colourSequence ? Sgr("0;36") : std::string()) + "\r\n");
  // Both ways out end in the prompt colour locally: Enter through SetColour, a completing key
  // through the console alone.
  EXPECT_EQ(machine.console.screen().textColour(), 3);
  EXPECT_EQ(machine.line.pendingBytes(), 0u);
}

// The test for a full buffer runs after every key, even an ignored one, which is why 0x01 ends a
// field holding "Y". Erasing leaves the buffer empty, so the field then waits for another key.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneCharacterFieldTest,
    ::testing::Values(
        // Typing n over Y gives N at once: BS and the folded key, and only the
        // local colour changes.
        OneCharacterCase{"TypingReplaces", "Y", "n", "N", "\bN", false},
        OneCharacterCase{"EnterKeepsTheInitial", "Y", "\r", "Y", "", true},
        OneCharacterCase{"BackspaceThenEnterIsEmpty", "Y", "\b\r", "", "\b.\b", true},
        OneCharacterCase{"BackspaceThenAKey", "Y", "\by", "Y", "\b.\bY", false},
        OneCharacterCase{"DelThenEnterIsEmpty", "Y", "\x7F\r", "", "\b.\b", true},
        OneCharacterCase{"EmptyFieldTakesTheKeyFolded", "", "j", "J", "J", false},
        OneCharacterCase{"NationalLettersAreNotFolded", "", "\x91", "\x91", "\x91", false},
        OneCharacterCase{"AnIgnoredKeyEndsAFullField", "Y", "\x01", "Y", "", false}),
    CaseName());

// --- Time-out and carrier ---

TEST_F(InputLineTest, ThreeHundredSecondsUntouchedEndWithTimeout) {
  machine.line.ClearSent();
  EXPECT_EQ(ExitCodeOf([&] { terminal.InputLine("Name: ", 10, ""); }), 11);
  const std::string timeout = Sgr("0;37") + "\r\n\r\nTimeout...\r\n\r\n";
  ASSERT_GE(Sent().size(), timeout.size());
  // The opening bytes come first, so only the tail is compared.
  EXPECT_EQ(Sent().substr(Sent().size() - timeout.size()), timeout);
  EXPECT_GE(terminal.SecondsSinceMidnight(), 12 * 3600 + 300);
}

TEST_F(InputLineTest, EveryKeyStartsTheInactivityLimitAgain) {
  machine.line.ScriptAt(12 * 360000 + 25000, "a");
  // This key comes 500 seconds after the start but 250 after "a"; with a single limit for the
  // whole field it would be too late.
  machine.line.ScriptAt(12 * 360000 + 50000, "\r");
  EXPECT_EQ(terminal.InputLine("Name: ", 10, ""), "a");
}

TEST_F(InputLineTest, CarrierLossEndsTheFieldSilently) {
  // The carrier drops during the wait, and WaitForKey finds it gone on a later pass and exits with
  // 12 before any time-out text.
  pc.AtRelease(100, [this] { machine.line.SetCarrier(false); });
  EXPECT_EQ(ExitCodeOf([&] { terminal.InputLine("Name: ", 10, ""); }), 12);
  EXPECT_EQ(Sent().find("Timeout"), std::string::npos);
}

}  // namespace
}  // namespace kw::terminal_test
