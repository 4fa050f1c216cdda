/*
 * Checks the status line on a simulated console: the exact text and colours of row 1, the window
 * left behind, and the runs that draw nothing. The fixture stores two users, loads one and fixes
 * the clock, so whole rows can be compared. Each test chooses remote or local before it draws.
 */
#include "door/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

class StatusLineTest : public ::testing::Test, public doortest::DoorTestFixture {
 protected:
  StatusLineTest() {
    WriteBbsUsers({testsupport::MakeBbsUser("Sysop"), testsupport::MakeBbsUser("Kari Nordmann")});
    WriteEmptyDoorFiles();
    // Records count from 0, so 1 is Kari Nordmann.
    LoadCaller(1);
    run.nodeNumber = 2;
    run.connectSpeed = 9600;
    // Port 3 differs from node 2, so swapping the two would show in the expected row.
    config.nodeComPort[2] = "3";
    machine.clock.Set(platform::DateTime{2026, 12, 22, 9, 5, 0, 0});
  }
};

TEST_F(StatusLineTest, ARemoteInteractiveRunKeepsRowOneForTheSysOp) {
  GoRemote();
  ShowStatusLine(context, rmRun);
  const platform::ScreenModel& screen = machine.console.screen();
  EXPECT_EQ(ScreenRow(1),
            "\xDD Kestrowan \xB3 09:05 \xB3 Kari Nordmann \xB3 COM 3 \xB3 9600 \xB3 Node #2 \xDE");
  EXPECT_EQ(screen.Cell(1, 1).colour, platform::pcYellow);
  EXPECT_EQ(screen.Cell(1, 1).background, platform::pcBlue);
  EXPECT_EQ(Sent(), "") << "the status line is the SysOp's alone";

  // Everything after it scrolls and clears in rows 2-25.
  EXPECT_EQ(screen.windowTop(), 2);
  context.terminal.ClearScreen();
  // Thirty lines overflow the 24 rows of the window and force it to scroll.
  for (int line = 0; line < 30; ++line) context.terminal.WriteLine("x");
  EXPECT_EQ(ScreenRow(1).substr(0, 12), "\xDD Kestrowan ");
}

// A CR, LF or BS in the name would move the BIOS's cursor and break the
// line; every control byte takes one column as the stand-in instead.
TEST_F(StatusLineTest, ControlBytesInTheNameKeepTheLineWhole) {
  BbsUser named = testsupport::MakeBbsUser("Kari\r\n\b\x1B\x07");
  WriteBbsUsers({testsupport::MakeBbsUser("Sysop"), named});
  // The constructor already loaded the plain name, so the rewritten record must be loaded again.
  LoadCaller(1);
  GoRemote();
  ShowStatusLine(context, rmRun);
  EXPECT_EQ(
      ScreenRow(1),
      "\xDD Kestrowan \xB3 09:05 \xB3 Kari\xA8\xA8\xA8\xA8\xA8 \xB3 COM 3 \xB3 9600 \xB3 Node #2 "
      "\xDE");
  // A raw 0x07 would have rung the bell.
  EXPECT_EQ(machine.console.screen().bellCount(), 0);
  EXPECT_EQ(machine.console.screen().cursorRow(), 2);
}

TEST_F(StatusLineTest, OnlyARemoteInteractiveRunShowsIt) {
  for (const RunMode mode : {rmLogon, rmUpload, rmDownload}) {
    GoRemote();
    ShowStatusLine(context, mode);
    EXPECT_EQ(ScreenRow(1), "") << int{mode};
  }
  // Uses rmRun, the mode that does draw when remote, so local mode alone must suppress the line.
  GoLocal();
  ShowStatusLine(context, rmRun);
  EXPECT_EQ(ScreenRow(1), "");
  EXPECT_EQ(machine.console.screen().windowTop(), 1);
}

}  // namespace
}  // namespace kw
