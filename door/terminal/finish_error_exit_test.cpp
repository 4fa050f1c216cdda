/*
 * Calls FinishErrorExit directly with several DoorError codes and compares the local screen, the
 * bytes sent to the caller and the driver's open flag afterwards. Printing codes must give a
 * number line and a text, silent ones nothing, and both must leave the port closed.
 */
#include "door/terminal/finish_error_exit.h"

#include <gtest/gtest.h>

#include <string>

#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

class FinishErrorExitTest : public TerminalTest {};

TEST_F(FinishErrorExitTest, APrintingCodeEndsTheLineAndShowsNumberAndText) {
  GoRemote();
  // Colour 11 differs from the text's 15, so the cell checks below can tell which line changed
  // colour.
  machine.console.SetTextColour(11);
  machine.console.Write("Working");
  // Forgets bytes sent so far, so the empty Sent() below speaks for FinishErrorExit alone.
  machine.line.ClearSent();
  FinishErrorExit(machine.console, serial, DoorError::exBbsUsersOpen);
  const platform::ScreenModel& screen = machine.console.screen();
  EXPECT_EQ(screen.RowText(1), "Working");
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
  FinishErrorExit(machine.console, serial, DoorError::exUsage);
  EXPECT_EQ(machine.console.written(),
            "\r\nError #3!\r\n"
            "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]\r\n");
}

TEST_F(FinishErrorExitTest, SilentCodesWriteNothingAndStillClose) {
  for (DoorError code :
       {DoorError::exVisitLimit, DoorError::exTimedOut, DoorError::exCarrierLost}) {
    // The previous pass closed the port, so each code needs a new remote start.
    GoRemote();
    machine.console.ClearWritten();
    FinishErrorExit(machine.console, serial, code);
    EXPECT_EQ(machine.console.written(), "") << ExitCode(code);
    EXPECT_EQ(machine.console.screen().RowText(1), "") << ExitCode(code);
    EXPECT_FALSE(serial.portOpen()) << ExitCode(code);
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(FinishErrorExitTest, WithoutAnOpenPortTheUartIsNotTouched) {
  FinishErrorExit(machine.console, serial, DoorError::exDirectory);
  // ClosePort returns before its first register write when no port is open.
  EXPECT_TRUE(pc.writes.empty());
  EXPECT_EQ(machine.console.screen().RowText(3), "Error changing default directory");
}

}  // namespace
}  // namespace kw::terminal_test
