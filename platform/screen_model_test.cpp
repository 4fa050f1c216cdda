/*
 * Checks the screen model through its public calls alone: each test builds a fresh screen, drives
 * it and reads back cells, row texts, the cursor and the counters. The byte-by-byte output rules
 * sit in one table, where each entry sets a window and a cursor, writes a text and states the rows
 * and cursor expected. The remaining tests take colours, clearing, window clamping, the cursor
 * shape, the change count and single-cell writes one at a time.
 */
#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kw::platform {
namespace {

// Rows 1-25 holding "R1" ... "R25", cursor left at the end of row 25.
std::string NumberedRows() {
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    // The break goes before each row but the first, not after each: a line feed after "R25" would
    // scroll "R1" away.
    if (row > 1) text += "\r\n";
    text += "R" + std::to_string(row);
  }
  return text;
}

// A full 80-column row with its last character at column 80: start is padded with spaces to 79 and
// last is added. A start longer than 79 would be cut. As last is not a space in the cases, RowText
// gives back all 80 characters.
std::string At80(const std::string& start, char last) {
  std::string row = start;
  row.resize(kScreenColumns - 1, ' ');
  row.push_back(last);
  return row;
}

// One teletype run. Only the rows listed are compared, so a case names those that show the effect
// and the neighbours that must not change.
struct TeletypeCase {
  const char* name;
  bool numbered;  // the screen starts with NumberedRows
  int windowTop, windowBottom;
  int startColumn, startRow;
  std::string text;
  std::vector<std::pair<int, std::string>> rows;  // row, its RowText
  int column, row;                                // the cursor afterwards
};

class TeletypeTest : public testing::TestWithParam<TeletypeCase> {};

TEST_P(TeletypeTest, WritesLikeTheBios) {
  const TeletypeCase& c = GetParam();
  ScreenModel screen;
  if (c.numbered) screen.Write(NumberedRows());
  // The window must be set before the cursor is placed. The other way round, SetWindow would pull
  // a cursor outside the window to its top left, and the cases that start above or below the
  // window would test nothing of the kind.
  screen.SetWindow(c.windowTop, c.windowBottom);
  screen.MoveCursor(c.startColumn, c.startRow);
  screen.Write(c.text);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(screen.RowText(row), text) << "row " << row;
  EXPECT_EQ(screen.cursorColumn(), c.column);
  EXPECT_EQ(screen.cursorRow(), c.row);
}

// In WrapsAtColumn80, A lands at column 79 and B at 80, which wraps at once, so C opens row 2 and
// the cursor ends at 2, 2. In WrapAtWindowBottomScrolls, A is drawn at column 80 of row 24 before
// the scroll, so it travels up with "R24" to row 23 and B starts the cleared row 24. In
// LfBelowTheWindowOnRow25Stays the cursor cannot go down, so Z overwrites the R of "R25".
// ControlBytesAreDrawn ends at column 5 because the tab fills one cell like the other three bytes.
const TeletypeCase kTeletypeCases[] = {
    {"WrapsAtColumn80",
     false,
     1,
     25,
     79,
     1,
     "ABC",
     {{1, At80(std::string(78, ' ') + "A", 'B')}, {2, "C"}},
     2,
     2},
    {"CrLf", false, 1, 25, 1, 1, "AB\r\nC", {{1, "AB"}, {2, "C"}}, 2, 2},
    {"CrOverwrites", false, 1, 25, 1, 1, "ABC\rX", {{1, "XBC"}}, 2, 1},
    {"LfKeepsTheColumn", false, 1, 25, 1, 1, "AB\nC", {{1, "AB"}, {2, "  C"}}, 4, 2},
    {"BsStopsAtColumn1", false, 1, 25, 1, 1, "\b\bA", {{1, "A"}}, 2, 1},
    {"BsErasesNothing", false, 1, 25, 1, 1, "ABC\b\bX", {{1, "AXC"}}, 3, 1},
    {"BsAfterWrapStaysOnNewRow", false, 1, 25, 80, 1, "A\b\b", {{1, At80("", 'A')}}, 1, 2},
    {"BelIsNotDrawn", false, 1, 25, 1, 1, "A\aB", {{1, "AB"}}, 3, 1},
    {"ControlBytesAreDrawn", false, 1, 25, 1, 1, "\x1b\x01\x7f\t", {{1, "\x1b\x01\x7f\t"}}, 5, 1},
    {"ScrollInRows2To25KeepsRow1",
     true,
     2,
     25,
     1,
     25,
     "\nX",
     {{1, "R1"}, {2, "R3"}, {24, "R25"}, {25, "X"}},
     2,
     25},
    {"ScrollInRows4To24KeepsRowsOutside",
     true,
     4,
     24,
     1,
     24,
     "\r\nY",
     {{1, "R1"}, {3, "R3"}, {4, "R5"}, {23, "R24"}, {24, "Y"}, {25, "R25"}},
     2,
     24},
    {"WrapAtWindowBottomScrolls",
     true,
     4,
     24,
     80,
     24,
     "AB",
     {{3, "R3"}, {4, "R5"}, {23, At80("R24", 'A')}, {24, "B"}, {25, "R25"}},
     2,
     24},
    {"WholeScreenScrollsAtRow25",
     true,
     1,
     25,
     1,
     25,
     "\r\nQ",
     {{1, "R2"}, {24, "R25"}, {25, "Q"}},
     2,
     25},
    {"LfBelowTheWindowOnRow25Stays",
     true,
     2,
     24,
     1,
     25,
     "\nZ",
     {{2, "R2"}, {24, "R24"}, {25, "Z25"}},
     2,
     25},
    {"LfAboveTheWindowMovesDown",
     true,
     2,
     25,
     1,
     1,
     "\nS",
     {{1, "R1"}, {2, "S2"}, {3, "R3"}},
     2,
     2},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(ScreenModel, TeletypeTest, testing::ValuesIn(kTeletypeCases),
                         [](const testing::TestParamInfo<TeletypeCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ScreenModelTest, StartsBlankLightGreyOnBlack) {
  ScreenModel screen;
  EXPECT_EQ(screen.Cell(1, 1), (ScreenCell{' ', pcLightGrey, pcBlack}));
  EXPECT_EQ(screen.Cell(80, 25), (ScreenCell{' ', pcLightGrey, pcBlack}));
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.windowTop(), 1);
  EXPECT_EQ(screen.windowBottom(), 25);
  EXPECT_FALSE(screen.cursorHidden());
}

TEST(ScreenModelTest, DrawsInTheCurrentColours) {
  ScreenModel screen;
  screen.SetTextColour(pcYellow);
  screen.SetBackground(pcBlue);
  screen.Write("A");
  screen.SetTextColour(pcLightRed);
  screen.SetBackground(pcBlack);
  // A byte above 0x7F is negative where char is signed; this shows that it is stored as 0xFE all
  // the same.
  screen.Write("\xFE");
  EXPECT_EQ(screen.Cell(1, 1), (ScreenCell{'A', pcYellow, pcBlue}));
  EXPECT_EQ(screen.Cell(2, 1), (ScreenCell{0xFE, pcLightRed, pcBlack}));
  // Cells not written to keep their first colours: the setters act on later output only.
  EXPECT_EQ(screen.Cell(3, 1), (ScreenCell{' ', pcLightGrey, pcBlack}));
}

TEST(ScreenModelTest, ColoursKeepTheirAttributeBits) {
  ScreenModel screen;
  // 0x1E & 0x0F leaves 14, and 9 & 0x07 leaves 1.
  screen.SetTextColour(0x1E);
  screen.SetBackground(9);
  EXPECT_EQ(screen.textColour(), pcYellow);
  EXPECT_EQ(screen.background(), pcBlue);
}

TEST(ScreenModelTest, ScrollClearsTheNewRowInTheCurrentBackground) {
  ScreenModel screen;
  screen.SetWindow(4, 24);
  screen.MoveCursor(1, 24);
  screen.SetTextColour(pcWhite);
  screen.SetBackground(pcRed);
  screen.Write("\n");
  EXPECT_EQ(screen.Cell(1, 24), (ScreenCell{' ', pcWhite, pcRed}));
  EXPECT_EQ(screen.Cell(80, 24), (ScreenCell{' ', pcWhite, pcRed}));
  // Row 23 now holds the old row 24, which was blank on black. A red background here would mean
  // the row was cleared before the copy instead of after it.
  EXPECT_EQ(screen.Cell(1, 23).background, pcBlack);
  EXPECT_EQ(screen.Cell(1, 25).background, pcBlack);
}

TEST(ScreenModelTest, ClearWindowKeepsRowsOutside) {
  ScreenModel screen;
  screen.Write(NumberedRows());
  screen.SetWindow(4, 24);
  // Set after the numbered rows are written, so blue can come only from the clearing, and row 3
  // must still be black.
  screen.SetBackground(pcBlue);
  screen.ClearWindow();
  EXPECT_EQ(screen.RowText(3), "R3");
  EXPECT_EQ(screen.RowText(25), "R25");
  for (int row = 4; row <= 24; ++row) EXPECT_EQ(screen.RowText(row), "") << row;
  EXPECT_EQ(screen.Cell(40, 4).background, pcBlue);
  EXPECT_EQ(screen.Cell(40, 24).background, pcBlue);
  EXPECT_EQ(screen.Cell(40, 3).background, pcBlack);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 4);
}

TEST(ScreenModelTest, ClearToEndOfLineFromTheCursor) {
  ScreenModel screen;
  screen.Write("ABCDEF\r\nNEXT");
  screen.MoveCursor(3, 1);
  screen.SetBackground(pcGreen);
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.RowText(1), "AB");
  EXPECT_EQ(screen.RowText(2), "NEXT");
  // Column 2 and column 3 lie on either side of the boundary: the cursor's own cell is cleared,
  // the one to its left is not.
  EXPECT_EQ(screen.Cell(2, 1).background, pcBlack);
  EXPECT_EQ(screen.Cell(3, 1).background, pcGreen);
  EXPECT_EQ(screen.Cell(80, 1).background, pcGreen);
  EXPECT_EQ(screen.cursorColumn(), 3);
  EXPECT_EQ(screen.cursorRow(), 1);
}

TEST(ScreenModelTest, OverwritingACounterInPlace) {
  // UPSTAT writes each user number at column 16 and moves back there.
  ScreenModel screen;
  // These are 15 characters, so the first number starts at column 16. Nothing is erased between
  // numbers; the text comes out right because no number is shorter than the one before it.
  screen.Write("Updating user: ");
  for (const char* number : {"9", "10", "11"}) {
    screen.Write(number);
    screen.MoveCursor(16, 1);
  }
  EXPECT_EQ(screen.RowText(1), "Updating user: 11");
  EXPECT_EQ(screen.cursorColumn(), 16);
}

// A window request with the cursor before it, and the window and cursor that must result.
struct WindowCase {
  int top, bottom;              // asked for
  int cursorColumn, cursorRow;  // before
  int wantTop, wantBottom;
  int wantColumn, wantRow;
};

TEST(ScreenModelTest, SetWindowClampsAndMovesAnOutsideCursorIn) {
  const WindowCase cases[] = {
      {2, 25, 5, 2, 2, 25, 5, 2},    // inside: stays
      {4, 24, 1, 3, 4, 24, 1, 4},    // above: to the top left
      {4, 24, 30, 25, 4, 24, 1, 4},  // below: to the top left
      {0, 30, 7, 9, 1, 25, 7, 9},    // clamped to the screen
      {10, 5, 7, 9, 10, 10, 1, 10},  // bottom raised to top
  };
  for (const WindowCase& c : cases) {
    // A new screen for each case, so that no window or cursor carries over from the case before.
    ScreenModel screen;
    screen.MoveCursor(c.cursorColumn, c.cursorRow);
    screen.SetWindow(c.top, c.bottom);
    EXPECT_EQ(screen.windowTop(), c.wantTop) << c.top << "-" << c.bottom;
    EXPECT_EQ(screen.windowBottom(), c.wantBottom) << c.top << "-" << c.bottom;
    EXPECT_EQ(screen.cursorColumn(), c.wantColumn) << c.top << "-" << c.bottom;
    EXPECT_EQ(screen.cursorRow(), c.wantRow) << c.top << "-" << c.bottom;
  }
}

TEST(ScreenModelTest, MoveCursorIsAbsoluteAndClamped) {
  ScreenModel screen;
  screen.SetWindow(4, 24);
  screen.MoveCursor(16, 2);  // outside the window is allowed
  EXPECT_EQ(screen.cursorColumn(), 16);
  EXPECT_EQ(screen.cursorRow(), 2);
  // MoveCursor clamps to the screen and not to the window, so row 1 is reached although the window
  // starts at row 4.
  screen.MoveCursor(0, -3);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 1);
  screen.MoveCursor(81, 26);
  EXPECT_EQ(screen.cursorColumn(), 80);
  EXPECT_EQ(screen.cursorRow(), 25);
}

TEST(ScreenModelTest, CursorShapeHiddenByStartBit5) {
  ScreenModel screen;
  EXPECT_EQ(screen.cursorStart(), 6);
  EXPECT_EQ(screen.cursorEnd(), 7);
  screen.SetCursorShape(0x20, 0);
  EXPECT_TRUE(screen.cursorHidden());
  screen.SetCursorShape(6, 7);
  EXPECT_FALSE(screen.cursorHidden());
}

TEST(ScreenModelTest, BellsAreCounted) {
  ScreenModel screen;
  screen.Write("\a\aX\a");
  EXPECT_EQ(screen.bellCount(), 3);
  EXPECT_EQ(screen.RowText(1), "X");
}

TEST(ScreenModelTest, ChangeCountMovesOnVisibleChangesOnly) {
  ScreenModel screen;
  uint64_t seen = screen.changeCount();
  screen.SetTextColour(pcYellow);
  // Colours alone change no cell, so a renderer has nothing to redraw yet.
  EXPECT_EQ(screen.changeCount(), seen);
  for (const auto& change : std::vector<void (*)(ScreenModel&)>{
           [](ScreenModel& s) { s.Write("A"); },
           [](ScreenModel& s) { s.MoveCursor(5, 5); },
           [](ScreenModel& s) { s.ClearToEndOfLine(); },
           [](ScreenModel& s) { s.ClearWindow(); },
           [](ScreenModel& s) { s.SetCursorShape(0x20, 0); },
           [](ScreenModel& s) {
             s.PutCell(1, 1, ScreenCell{'B', pcWhite, pcBlue});
           },
       }) {
    change(screen);
    EXPECT_GT(screen.changeCount(), seen);
    // Taken again after each step, so every change has to raise the count by itself and cannot
    // pass on an earlier one's rise.
    seen = screen.changeCount();
  }
}

TEST(ScreenModelTest, PutCellSetsAnyByteWhereTheCursorIsNot) {
  ScreenModel screen;
  screen.MoveCursor(10, 5);
  // CR and ESC as characters: a copied screen may hold bytes Write acts on.
  screen.PutCell(80, 25, ScreenCell{'\r', 0xFF, 0xFF});
  screen.PutCell(1, 1, ScreenCell{0x1B, pcYellow, pcRed});
  // Both positions are just off the screen and must be dropped. Without the check, column 0 of row
  // 1 would index before the first cell and row 26 one past the last.
  screen.PutCell(0, 1, ScreenCell{'X', pcWhite, pcBlack});
  screen.PutCell(1, 26, ScreenCell{'X', pcWhite, pcBlack});
  // 0xFF is cut to 15 for the text and to 7 for the background, while the character byte is kept
  // whole.
  EXPECT_EQ(screen.Cell(80, 25), (ScreenCell{'\r', pcWhite, pcLightGrey}));
  EXPECT_EQ(screen.Cell(1, 1), (ScreenCell{0x1B, pcYellow, pcRed}));
  EXPECT_EQ(screen.cursorColumn(), 10);
  EXPECT_EQ(screen.cursorRow(), 5);
  EXPECT_EQ(screen.RowText(1), "\x1B");
  // Only trailing spaces are removed, so the carriage return at column 80 keeps the 79 spaces
  // before it.
  EXPECT_EQ(screen.RowText(25), std::string(79, ' ') + "\r");
}

TEST(ScreenModelTest, OffTheScreenReadsBlank) {
  ScreenModel screen;
  screen.Write("X");
  EXPECT_EQ(screen.Cell(0, 1), ScreenCell{});
  // Column 81 of row 1 would index the first cell of row 2, so the bounds are checked by column
  // and row, not by array position.
  EXPECT_EQ(screen.Cell(81, 1), ScreenCell{});
  EXPECT_EQ(screen.RowText(26), "");
}

}  // namespace
}  // namespace kw::platform
