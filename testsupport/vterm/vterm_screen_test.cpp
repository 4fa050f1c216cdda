/*
 * Checks the emulated screen by feeding it short byte strings and reading back rows, cells,
 * colours, the cursor and replies. Each test builds its own VtermScreen, and the tests that loop
 * over cuts or colours build a new one for each case, so no cursor position or colour carries
 * over. Several checks depend on input fed earlier in the same test, so the order of the Feed
 * calls matters.
 */
#include "testsupport/vterm/vterm_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kw::testsupport {
namespace {

TEST(VtermScreenTest, RowsCursorAndSplitInput) {
  VtermScreen screen;
  EXPECT_EQ(screen.rows(), 25);
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  // A sequence and a UTF-8 character, each cut in two.
  screen.Feed("Hello  \r\nBj\xC3");
  // Finishes the ø begun by 0xC3 and leaves a cursor move open after "5;"; the next piece
  // completes it as row 5, column 10.
  screen.Feed("\xB8rn\x1b[5;");
  screen.Feed("10HX");
  EXPECT_EQ(screen.RowText(1), "Hello");
  EXPECT_EQ(screen.RowText(2), "Bj\u00F8rn");
  EXPECT_EQ(screen.Cell(5, 10).text, "X");
  EXPECT_EQ(screen.Cell(5, 9).text, " ");
  EXPECT_EQ(screen.RowText(5), std::string(9, ' ') + "X");
  EXPECT_EQ(screen.CursorRow(), 5);
  // Writing X in column 10 moves the cursor one column on.
  EXPECT_EQ(screen.CursorColumn(), 11);
  EXPECT_TRUE(screen.Shows("Bj\u00F8r"));
  EXPECT_FALSE(screen.Shows("HelloBj"));  // within one row only
  EXPECT_EQ(screen.Rows().size(), 25u);
  EXPECT_EQ(screen.Rows()[1], "Bj\u00F8rn");
  EXPECT_EQ(screen.Text().substr(0, 13), "Hello\nBj\u00F8rn\n");

  // Clears the screen and sends the cursor home, so the text checked above has to be gone.
  screen.Feed("\x1b[2J\x1b[H");
  EXPECT_EQ(screen.RowText(1), "");
  EXPECT_FALSE(screen.Shows("X"));
}

TEST(VtermScreenTest, Utf8CutAnywhereIsPutTogether) {
  // Two, three and four bytes; the last a double-width character.
  const std::string text = "a\u00F8b\u20ACc\U0001F600d";
  // The text is 13 bytes long, and both ends are included, so the first and last rounds feed one
  // empty piece.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    VtermScreen screen;
    screen.Feed(text.substr(0, cut));
    screen.Feed(text.substr(cut));
    EXPECT_EQ(screen.RowText(1), text) << "cut at " << cut;
    // Five single-width characters, two columns for the emoji and one for the d fill columns 1 to
    // 8, whatever the byte count.
    EXPECT_EQ(screen.CursorColumn(), 9) << "cut at " << cut;
  }
}

TEST(VtermScreenTest, ScrollsAtTheBottom) {
  VtermScreen screen;
  for (int line = 1; line <= 26; ++line) {
    screen.Feed(std::to_string(line) + (line < 26 ? "\r\n" : ""));
  }
  EXPECT_EQ(screen.RowText(1), "2");
  EXPECT_EQ(screen.RowText(25), "26");
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(VtermScreenTest, OffTheScreenIsBlank) {
  VtermScreen screen;
  // Leaves a red background in force, so the default background expected below cannot come from
  // the current colours or the filled cells.
  screen.Feed("\x1b[41mfilled");
  // One position just past each edge: above, below, left and right.
  for (const auto& [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    const TermCell cell = screen.Cell(row, column);
    EXPECT_EQ(cell.text, " ") << row << "," << column;
    EXPECT_TRUE(cell.foreground.isDefault);
    EXPECT_TRUE(cell.background.isDefault);
    EXPECT_EQ(cell.background.pc, -1);
  }
  EXPECT_EQ(screen.RowText(0), "");
  EXPECT_EQ(screen.RowText(26), "");
}

// One colour sequence and what a character written after it should show.
struct ColourCase {
  const char* sequence;
  int foreground;  // PC colour, -1 none
  int background;
  bool bold;
};

TEST(VtermScreenTest, ColoursInThePcNumbering) {
  const ColourCase cases[] = {
      {"\x1b[0;93;44m", 14, 1, false},  // bright as 90-97: yellow on blue
      {"\x1b[0;92;40m", 10, 0, false},  // light green on black
      {"\x1b[1;33m", 14, -1, true},     // bold lifts brown to yellow
      {"\x1b[0;33m", 6, -1, false},     // brown
      {"\x1b[1;30m", 8, -1, true},      // dark grey
      {"\x1b[0;37;40m", 7, 0, false},   // light grey on black
      {"\x1b[0;34;46m", 1, 3, false},   // blue on cyan
      {"\x1b[0;31;45m", 4, 5, false},   // red on magenta
      {"\x1b[1;37;41m", 15, 4, true},   // white on red
      {"\x1b[1;33m\x1b[0m", -1, -1, false},
  };
  // A new screen for each case, since a sequence such as 1;33 has no leading reset and would add
  // to the attributes of the case before.
  for (const ColourCase& c : cases) {
    VtermScreen screen;
    screen.Feed(std::string(c.sequence) + "A");
    const TermCell cell = screen.Cell(1, 1);
    EXPECT_EQ(cell.text, "A");
    // The + 1 skips the ESC byte, so a failure message prints the readable rest instead of sending
    // the terminal a sequence.
    EXPECT_EQ(cell.foreground.pc, c.foreground) << c.sequence + 1;
    EXPECT_EQ(cell.foreground.isDefault, c.foreground < 0) << c.sequence + 1;
    EXPECT_EQ(cell.background.pc, c.background) << c.sequence + 1;
    EXPECT_EQ(cell.background.isDefault, c.background < 0) << c.sequence + 1;
    EXPECT_EQ(cell.bold, c.bold) << c.sequence + 1;
  }
}

TEST(VtermScreenTest, ColoursBeyondTheSixteenAsRgb) {
  VtermScreen screen;
  screen.Feed("\x1b[38;2;10;20;30;48;5;196mA\x1b[0;94mB");
  const TermCell a = screen.Cell(1, 1);
  EXPECT_EQ(a.foreground, (TermColour{false, -1, 10, 20, 30}));
  // Index 196 is 16 + 5 * 36, full red in the 256-colour cube. It has RGB values but no PC number.
  EXPECT_EQ(a.background, (TermColour{false, -1, 255, 0, 0}));
  const TermColour lightBlue = screen.Cell(1, 2).foreground;
  // 94 is bright blue, ANSI index 12, which the table turns into PC colour 9.
  EXPECT_EQ(lightBlue.pc, 9);
  EXPECT_GT(lightBlue.blue, lightBlue.red);  // the palette's RGB comes with it
}

TEST(VtermScreenTest, Attributes) {
  VtermScreen screen;
  // The 0 before each new attribute drops the one before it, so each letter carries a single
  // attribute and N none.
  screen.Feed("\x1b[4mU\x1b[0;5mB\x1b[0;7mR\x1b[0mN");
  EXPECT_TRUE(screen.Cell(1, 1).underline);
  EXPECT_TRUE(screen.Cell(1, 2).blink);
  EXPECT_TRUE(screen.Cell(1, 3).reverse);
  const TermCell plain = screen.Cell(1, 4);
  EXPECT_FALSE(plain.underline || plain.blink || plain.reverse || plain.bold);
}

TEST(VtermScreenTest, Cp865BytesAreThePcCharacters) {
  VtermScreen screen(VtermScreen::veCp865);
  // 0x9B is ø in code page 865, not a C1 CSI; ESC still starts a sequence.
  screen.Feed("\x9B\xFE\xB3\xDD \x1b[31mR\x1b[2;3H\x86");
  // Four bytes of 0x80 and above give four characters in one cell each, which with the space puts
  // the R in column 6.
  EXPECT_EQ(screen.RowText(1), "\u00F8\u25A0\u2502\u258C R");
  EXPECT_EQ(screen.Cell(1, 6).foreground.pc, 4);
  // The cursor move put å in column 3, so two blank cells come before it.
  EXPECT_EQ(screen.RowText(2), "  \u00E5");
}

TEST(VtermScreenTest, CursorVisibilityBellsAndReplies) {
  VtermScreen screen;
  EXPECT_TRUE(screen.CursorVisible());
  screen.Feed("\x1b[?25l\a\a");
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.bellCount(), 2);
  screen.Feed("\x1b[?25h");
  EXPECT_TRUE(screen.CursorVisible());

  // Nothing has been asked yet, so neither the cursor switching nor the bells may have produced a
  // reply.
  EXPECT_EQ(screen.TakeReplies(), "");
  screen.Feed("\x1b[3;7H\x1b[6n");
  EXPECT_EQ(screen.TakeReplies(), "\x1b[3;7R");
  // The first call took the report away, so a second one finds nothing.
  EXPECT_EQ(screen.TakeReplies(), "");
}

}  // namespace
}  // namespace kw::testsupport
