/*
 * Feeds scripted keys to EditLine on a simulated console, then compares the returned text with
 * what is left on the screen. Most behaviour is covered by one table of cases run through a single
 * parameterised test; the separate tests take what a table row can't express, namely the starting
 * position, redraws after several edits, cursor visibility and input that runs out. Keys have to
 * be pushed before EditLine is called, because it keeps reading until Enter and an empty simulated
 * keyboard ends the program. ShapeRecorder sits between editor and console to sample the cursor
 * state while the editor works.
 */
#include "upstat/line_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_end.h"
#include "platform/sim/sim_console.h"

namespace kw::upstat {
namespace {

using platform::ProgramEnd;
using platform::sim::SimConsole;

// Keys as the BIOS delivers them: an extended key is 0, then its scan code.
std::string Ext(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
// The keys are std::string because an extended key begins with a zero byte, which would end a C
// string. Joining them with + keeps that byte.
const std::string kHome = Ext(scHome);
const std::string kEnd = Ext(scEnd);
const std::string kLeft = Ext(scLeft);
const std::string kRight = Ext(scRight);
const std::string kDelete = Ext(scDelete);
const std::string kCtrlLeft = Ext(scCtrlLeft);
const std::string kCtrlRight = Ext(scCtrlRight);
const std::string kBackspace = "\b";
const std::string kDel = "\x7F";  // Backspace on Linux terminals
const std::string kCtrlY = "\x19";
const std::string kEnter = "\r";

constexpr std::string_view kPrompt = "Path: ";

struct EditCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // characters GoogleTest accepts there.
  const char* name;
  std::string defaultText;
  int maxLength;
  std::string keys;
  // Kept apart from `row` because the two can differ: "AB  " comes back with its spaces, while the
  // screen row reads as "AB".
  std::string result;
  std::string row;  // the editing row afterwards, after the prompt
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// A screen row as RowText gives it: trailing spaces removed.
std::string RowOf(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class LineEditorTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorTest, EditsTextAndScreen) {
  const EditCase& c = GetParam();
  SimConsole console;
  console.PushKeys(c.keys);
  EXPECT_EQ(EditLine(console, kPrompt, c.maxLength, c.defaultText), c.result);
  // The expected text goes through RowOf as well, since the prompt itself ends in a space: with an
  // empty text the row reads "Path:", not "Path: ".
  EXPECT_EQ(console.screen().RowText(1), RowOf(std::string(kPrompt) + c.row));
  // Leftover keys would mean that the editor stopped before the final Enter or took an earlier
  // byte for it.
  EXPECT_EQ(console.keysLeft(), 0u);
}

// Places count from 1 here. PastTheEndFillsSpaces starts at place 3 behind "AB"; two Rights lead
// to 5, so C lands there and places 3 and 4 become spaces. With a maximum of 3 the cursor stops at
// place 4 however often Right comes, and X is refused there; one Left brings it back to 3, where X
// still fits and gives "ABX". BackspacePastEnd goes from place 5 to 4 without removing a letter,
// hence "AB X". IgnoredKeys ends with an extended key, whose second byte must not be inserted as
// text either.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorTest,
    ::testing::Values(
        EditCase{"EnterTakesDefault", "C:\\BBS", 50, kEnter, "C:\\BBS", "C:\\BBS"},
        EditCase{"EnterOnEmptyDefault", "", 50, kEnter, "", ""},
        EditCase{"TypingAppends", "", 50, "C:\\BBS" + kEnter, "C:\\BBS", "C:\\BBS"},
        EditCase{"InsertsInTheMiddle", "AC", 50, kLeft + "B" + kEnter, "ABC", "ABC"},
        EditCase{"FullAtEndRefused", "ABCD", 4, "E" + kEnter, "ABCD", "ABCD"},
        EditCase{"FullInMiddleRefused", "ABCD", 4, kHome + "X" + kEnter, "ABCD", "ABCD"},
        EditCase{"PastTheEndFillsSpaces", "AB", 50, kRight + kRight + "C" + kEnter, "AB  C",
                 "AB  C"},
        EditCase{"TrailingSpacesKept", "", 50, "AB  " + kEnter, "AB  ", "AB"},
        EditCase{"TrailingSpacesDroppedAfterHome", "", 50, "AB  " + kHome + kEnter, "AB", "AB"},
        EditCase{"SpacesBeforeCursorStay", "AB", 50, kRight + kRight + kLeft + kEnter, "AB", "AB"},
        EditCase{"BackspaceAtEnd", "ABC", 50, kBackspace + kEnter, "AB", "AB"},
        EditCase{"BackspaceInMiddle", "ABC", 50, kLeft + kBackspace + kEnter, "AC", "AC"},
        EditCase{"BackspaceAtFieldStart", "AB", 50, kHome + kBackspace + kEnter, "AB", "AB"},
        EditCase{"BackspaceOnEmptyText", "", 50, kBackspace + kEnter, "", ""},
        EditCase{"DelAtEndIsBackspace", "ABC", 50, kDel + kEnter, "AB", "AB"},
        EditCase{"DelInMiddleIsBackspace", "ABC", 50, kLeft + kDel + kEnter, "AC", "AC"},
        EditCase{"DelAtFieldStartIsBackspace", "AB", 50, kHome + kDel + kEnter, "AB", "AB"},
        EditCase{"BackspacePastEnd", "AB", 50, kRight + kRight + kBackspace + "X" + kEnter, "AB X",
                 "AB X"},
        EditCase{"DeleteAtStart", "ABC", 50, kHome + kDelete + kEnter, "BC", "BC"},
        EditCase{"DeleteAtEndDeletesNothing", "ABC", 50, kDelete + kEnter, "ABC", "ABC"},
        EditCase{"DeletePastEnd", "AB", 50, kRight + kDelete + kEnter, "AB", "AB"},
        EditCase{"CtrlYClears", "C:\\BBS", 50, kCtrlY + kEnter, "", ""},
        EditCase{"CtrlYThenType", "C:\\BBS", 50, kCtrlY + "D:" + kEnter, "D:", "D:"},
        EditCase{"CursorStopsPastMaximum", "AB", 3, kRight + kRight + kRight + "X" + kEnter, "AB",
                 "AB"},
        EditCase{"LeftFromPastMaximum", "AB", 3, kRight + kRight + kRight + kLeft + "X" + kEnter,
                 "ABX", "ABX"},
        EditCase{"LeftStopsAtFieldStart", "AB", 50, kLeft + kLeft + kLeft + "X" + kEnter, "XAB",
                 "XAB"},
        EditCase{"HomeAndEnd", "BC", 50, kHome + "A" + kEnd + "D" + kEnter, "ABCD", "ABCD"},
        EditCase{"CtrlLeftStopsAtWord", "C:\\BBS MAIN", 50, kCtrlLeft + "X" + kEnter,
                 "C:\\BBS XMAIN", "C:\\BBS XMAIN"},
        EditCase{"CtrlLeftTwiceToFieldStart", "C:\\BBS MAIN", 50,
                 kCtrlLeft + kCtrlLeft + "X" + kEnter, "XC:\\BBS MAIN", "XC:\\BBS MAIN"},
        EditCase{"CtrlLeftAtFieldStart", "AB", 50, kHome + kCtrlLeft + "X" + kEnter, "XAB", "XAB"},
        EditCase{"CtrlRightToNextWord", "C:\\BBS MAIN", 50, kHome + kCtrlRight + "X" + kEnter,
                 "C:\\BBS XMAIN", "C:\\BBS XMAIN"},
        EditCase{"CtrlRightOverSpaces", "A   B", 50, kHome + kCtrlRight + "X" + kEnter, "A   XB",
                 "A   XB"},
        EditCase{"CtrlRightToTheEnd", "C:\\BBS MAIN", 50,
                 kHome + kCtrlRight + kCtrlRight + "X" + kEnter, "C:\\BBS MAINX", "C:\\BBS MAINX"},
        EditCase{"CtrlRightPastEndDoesNothing", "AB", 50, kRight + kCtrlRight + "X" + kEnter,
                 "AB X", "AB X"},
        EditCase{"IgnoredKeys", "AB", 50, std::string("\x01\x1b\xff", 3) + Ext(0x3B) + kEnter, "AB",
                 "AB"},
        EditCase{"NationalLetters", "", 50, "\x9b\x86" + kEnter, "\x9b\x86", "\x9b\x86"}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return param.param.name; });

TEST(LineEditorScreenTest, StartsAtTheCursorAndEndsWithALineEnd) {
  SimConsole console;
  // Leaves the cursor in row 3, column 3, so an editor that assumed column 1 or row 1 would
  // overwrite "XY" or draw elsewhere.
  console.Write("\r\n\r\nXY");
  console.PushKeys("Z" + kEnter);
  EXPECT_EQ(EditLine(console, kPrompt, 50, "AB"), "ABZ");
  EXPECT_EQ(console.screen().RowText(3), "XYPath: ABZ");
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 4);
  EXPECT_FALSE(console.screen().cursorHidden());
}

TEST(LineEditorScreenTest, MiddleEditsRedrawTheRestOfTheText) {
  SimConsole console;
  // Insert, Backspace and Delete in the middle, each checked on the screen.
  console.PushKeys(kHome + "X");
  // After Home and X the text is "XABCD" with the cursor on A. Right moves to B, Backspace takes
  // out A, and Delete then takes out B, leaving "XCD".
  console.PushKeys(kRight + kBackspace);
  console.PushKeys(kDelete + kEnter);
  EXPECT_EQ(EditLine(console, kPrompt, 50, "ABCD"), "XCD");
  // Each removal shortens the text by one, so a redraw that didn't blank the old last cell would
  // leave an extra D here.
  EXPECT_EQ(console.screen().RowText(1), "Path: XCD");
}

// Forwards to a SimConsole and notes whether the cursor was shown at every
// key wait and at every write.
class ShapeRecorder final : public platform::Console {
 public:
  // Keeps only a reference, so the SimConsole has to outlive the recorder.
  explicit ShapeRecorder(SimConsole& target) : target_(target) {}
  // One entry for each byte read, which makes an extended key count twice.
  std::vector<bool> shownAtRead;
  // One entry for each call of Write, whatever the length of its text.
  std::vector<bool> shownAtWrite;

  void Write(std::string_view text) override {
    // Sampled before forwarding, so the entry tells the state in which the text was written.
    shownAtWrite.push_back(!target_.screen().cursorHidden());
    target_.Write(text);
  }
  void SetTextColour(uint8_t colour) override { target_.SetTextColour(colour); }
  void SetBackground(uint8_t colour) override { target_.SetBackground(colour); }
  void SetWindow(int top, int bottom) override { target_.SetWindow(top, bottom); }
  void ClearWindow() override { target_.ClearWindow(); }
  void ClearToEndOfLine() override { target_.ClearToEndOfLine(); }
  void MoveCursor(int column, int row) override { target_.MoveCursor(column, row); }
  int CursorColumn() const override { return target_.CursorColumn(); }
  int CursorRow() const override { return target_.CursorRow(); }
  // Not recorded itself: the samples read the target's screen, which this call changes.
  void SetCursorShape(uint8_t start, uint8_t end) override { target_.SetCursorShape(start, end); }
  bool KeyWaiting() override { return target_.KeyWaiting(); }
  uint8_t ReadKey() override {
    shownAtRead.push_back(!target_.screen().cursorHidden());
    return target_.ReadKey();
  }

 private:
  SimConsole& target_;
};

TEST(LineEditorCursorTest, ShownWhileWaitingHiddenWhileWorking) {
  SimConsole console;
  ShapeRecorder recorder(console);
  // The text grows from "DEF" to "DEFAB", then to "XDEFAB" after Home and X; Ctrl-Y empties it, so
  // Enter returns "".
  console.PushKeys("AB" + kHome + "X" + kCtrlY + kEnter);
  EXPECT_EQ(EditLine(recorder, kPrompt, 50, "DEF"), "");
  ASSERT_EQ(recorder.shownAtRead.size(), 7u);  // A B 0 47 X ^Y Enter
  for (size_t i = 0; i < recorder.shownAtRead.size(); ++i) {
    EXPECT_TRUE(recorder.shownAtRead[i]) << "key " << i;
  }
  // Prompt, default, A, B, X; the closing line end comes after the cursor is
  // shown again.
  ASSERT_EQ(recorder.shownAtWrite.size(), 6u);
  // Home and Ctrl-Y add no entry to the list, so they have to change the screen by calls other
  // than Write.
  for (size_t i = 0; i + 1 < recorder.shownAtWrite.size(); ++i) {
    EXPECT_FALSE(recorder.shownAtWrite[i]) << "write " << i;
  }
  EXPECT_TRUE(recorder.shownAtWrite.back());
  EXPECT_EQ(console.screen().cursorStart(), 6);
  EXPECT_EQ(console.screen().cursorEnd(), 7);
}

TEST(LineEditorCursorTest, EndOfInputEndsTheProgramWithTheCursorShown) {
  SimConsole console;
  console.PushKeys("A");
  try {
    EditLine(console, kPrompt, 50, "");
    // Reached only on a normal return; the expected way out is the ProgramEnd thrown when the keys
    // are used up.
    ADD_FAILURE() << "EditLine returned without Enter";
  } catch (const ProgramEnd& ended) {
    EXPECT_EQ(ended.exitCode, 1);
  }
  EXPECT_FALSE(console.screen().cursorHidden());
  // The prompt is 6 characters wide, so A stands in column 7 and the cursor waits in column 8,
  // with no line end written.
  EXPECT_EQ(console.CursorColumn(), static_cast<int>(kPrompt.size()) + 2);
  EXPECT_EQ(console.screen().RowText(1), "Path: A");
}

}  // namespace
}  // namespace kw::upstat
