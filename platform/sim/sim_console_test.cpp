/*
 * Checks the scripted keys and their end, then that output calls reach the screen model and the
 * transcript. The screen is read back through screen(), with rows and columns counted from 1.
 */
#include "platform/sim/sim_console.h"

#include <gtest/gtest.h>

#include "platform/program_end.h"

namespace kw::platform::sim {
namespace {

TEST(SimConsoleTest, KeysComeInTheOrderPushed) {
  SimConsole console;
  EXPECT_FALSE(console.KeyWaiting());
  console.PushKeys("ab");
  console.PushExtendedKey(scLeft);
  console.PushKey(13);
  // Five and not four, because the extended key takes two places: a 0 and its scan code.
  EXPECT_EQ(console.keysLeft(), 5u);
  for (const uint8_t want :
       {uint8_t{'a'}, uint8_t{'b'}, uint8_t{0}, uint8_t{scLeft}, uint8_t{13}}) {
    ASSERT_TRUE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), want);
  }
  EXPECT_FALSE(console.KeyWaiting());
}

TEST(SimConsoleTest, ReadKeyWithNoKeyLeftEndsTheProgram) {
  SimConsole console;
  console.PushKey('x');
  EXPECT_EQ(console.ReadKey(), 'x');
  // Caught by hand to check the exit code, which EXPECT_THROW alone would not show.
  try {
    console.ReadKey();
    FAIL() << "ReadKey returned with no key left";
  } catch (const ProgramEnd& ended) {
    EXPECT_EQ(ended.exitCode, 1);
  }
}

TEST(SimConsoleTest, WritesReachTheScreenAndTheTranscript) {
  SimConsole console;
  console.SetTextColour(pcYellow);
  console.Write("AB\r\n\x1b\a");
  EXPECT_EQ(console.written(), "AB\r\n\x1b\a");
  EXPECT_EQ(console.screen().RowText(1), "AB");
  // The escape byte is drawn as a character and starts no control sequence; the bell after it is
  // counted and takes no cell.
  EXPECT_EQ(console.screen().RowText(2), "\x1b");
  EXPECT_EQ(console.screen().Cell(1, 1).colour, pcYellow);
  EXPECT_EQ(console.screen().bellCount(), 1);
  console.ClearWritten();
  EXPECT_EQ(console.written(), "");
  EXPECT_EQ(console.screen().RowText(1), "AB");
}

TEST(SimConsoleTest, ScreenOperationsReachTheModel) {
  SimConsole console;
  console.Write("\xDD Status \xDE");
  console.SetWindow(2, 25);
  EXPECT_EQ(console.CursorRow(), 2);
  console.SetBackground(pcBlue);
  console.Write("text");
  console.MoveCursor(3, 2);
  console.ClearToEndOfLine();
  // "text" filled columns 1 to 4, so clearing from column 3 leaves "te".
  EXPECT_EQ(console.screen().RowText(2), "te");
  console.ClearWindow();
  // Row 1 lies above the window set to rows 2 to 25, so clearing the window must leave the status
  // line.
  EXPECT_EQ(console.screen().RowText(1), "\xDD Status \xDE");
  EXPECT_EQ(console.screen().RowText(2), "");
  EXPECT_EQ(console.screen().Cell(1, 2).background, pcBlue);
  console.SetCursorShape(0x20, 0);
  EXPECT_TRUE(console.screen().cursorHidden());
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.CursorRow(), 2);
}

}  // namespace
}  // namespace kw::platform::sim
