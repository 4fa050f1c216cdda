/*
 * Checks early exits from the throw to what is left on screen and line. The plain tests compare
 * codes, texts and the printing rule without any device; the fixture tests run FinishErrorExit on
 * a simulated console and serial line, with GoRemote called first where an open port matters.
 */
#include "door/terminal/door_exit.h"

#include <gtest/gtest.h>

#include <string>

#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

TEST(ErrorExitTest, ThrowsDoorExitWithItsCode) {
  for (int code = 1; code <= 15; ++code) {
    try {
      ErrorExit(code);
      // Reached only if ErrorExit comes back; without it such a return would skip the catch and
      // pass unnoticed.
      ADD_FAILURE() << "returned";
    } catch (const DoorExit& exit) {
      EXPECT_EQ(exit.code, code);
    }
  }
}

TEST(ErrorExitTest, TextsOfEveryCode) {
  const char* const texts[] = {
      "",
      "Error reading configuration file KWCONFIG.TXT",
      "Error reading/updating internal CFG file KW.CFG",
      "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]",
      "Unable to open userfile USERS.DAT",
      "Unable to open KW userfile KW.USR",
      "Error reading KW userfile KW.USR",
      "Error updating KW userfile KW.USR",
      "Not enough memory to continue",
      "Error updating userfile USERS.DAT",
      "",
      "",
      "",
      "Error reading userindexfile KW.IDX",
      "Error changing default directory",
      "Error accessing commentfile KW.CMT",
  };
  for (int code = 0; code <= 15; ++code) {
    EXPECT_EQ(ErrorExitText(code), texts[code]) << code;
    // The expected answer is derived from the text, which ties the two lookups together: a code
    // prints exactly when its text is not blank.
    EXPECT_EQ(ErrorExitPrints(code), *texts[code] != '\0') << code;
  }
  // -1 and 16 lie just outside the two ends of the table.
  for (int code : {-1, 16, 255}) {
    EXPECT_EQ(ErrorExitText(code), "") << code;
    EXPECT_FALSE(ErrorExitPrints(code)) << code;
  }
}

class FinishErrorExitTest : public TerminalTest {};

TEST_F(FinishErrorExitTest, APrintingCodeEndsTheLineAndShowsNumberAndText) {
  GoRemote();
  machine.console.SetTextColour(11);
  machine.console.Write("Working");
  // Empties the record of sent bytes, so the later check on Sent() covers FinishErrorExit alone.
  machine.line.ClearSent();
  FinishErrorExit(machine.console, serial, 4);
  const platform::ScreenModel& screen = machine.console.screen();
  EXPECT_EQ(screen.RowText(1), "Working");
  // The cursor stood after "Working" in row 1, so the leading line end puts the number in row 2,
  // the text in row 3 and the cursor in row 4.
  EXPECT_EQ(screen.RowText(2), "Error #4!");
  EXPECT_EQ(screen.Cell(1, 2).colour, 11) << "the number line keeps the current colour";
  EXPECT_EQ(screen.RowText(3), "Unable to open userfile USERS.DAT");
  EXPECT_EQ(screen.Cell(1, 3).colour, 15);
  EXPECT_EQ(screen.cursorRow(), 4);
  EXPECT_EQ(machine.console.written(),
            "Working\r\nError #4!\r\nUnable to open userfile USERS.DAT\r\n");
  EXPECT_FALSE(serial.portOpen());
  EXPECT_EQ(Sent(), "") << "nothing goes to the caller";
  EXPECT_TRUE(machine.line.dtr()) << "the caller stays on line";
}

TEST_F(FinishErrorExitTest, TheUsageTextOfCode3) {
  FinishErrorExit(machine.console, serial, 3);
  EXPECT_EQ(machine.console.written(),
            "\r\nError #3!\r\n"
            "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]\r\n");
}

TEST_F(FinishErrorExitTest, SilentCodesWriteNothingAndStillClose) {
  for (int code : {10, 11, 12}) {
    // Repeated for each code because the pass before closed the port.
    GoRemote();
    machine.console.ClearWritten();
    FinishErrorExit(machine.console, serial, code);
    EXPECT_EQ(machine.console.written(), "") << code;
    EXPECT_EQ(machine.console.screen().RowText(1), "") << code;
    EXPECT_FALSE(serial.portOpen()) << code;
  }
  EXPECT_EQ(Sent(), "");
}

// GoRemote is left out here, so ClosePort must cope with a port that was never opened.
TEST_F(FinishErrorExitTest, WithoutAnOpenPortTheUartIsNotTouched) {
  FinishErrorExit(machine.console, serial, 14);
  EXPECT_TRUE(pc.writes.empty());
  EXPECT_EQ(machine.console.screen().RowText(3), "Error changing default directory");
}

}  // namespace
}  // namespace kw::terminal_test
