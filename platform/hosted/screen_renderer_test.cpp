/*
 * Plays the renderer's bytes into a small simulated terminal and compares the result with the
 * model cell by cell, in glyph, colours, cursor position and visibility. The terminal keeps its
 * state between feeds, as the renderer relies on a real one doing, so a wrong guess about cursor
 * or colour shows up as a misplaced or miscoloured cell. Other tests look at the bytes themselves:
 * that an unchanged screen sends nothing, that one new character sends just that character, and
 * that control bytes come out as glyphs or substitutes.
 */
#include "platform/hosted/screen_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/cp865.h"

namespace kw::platform::hosted {
namespace {

// A strict little ANSI terminal: it knows exactly what the renderer may send
// (cursor position, SGR colours, clear, cursor visibility, BEL, UTF-8 text)
// and flags anything else, so a control byte leaking through fails the test.
class FakeTerminal {
 public:
  struct Cell {
    char32_t glyph = ' ';
    // The model's colours are unsigned, so -1 matches none of them: a cell the renderer skipped
    // after a clear fails the comparison even if it should be blank.
    int colour = -1;  // PC colour, -1 before anything was drawn
    int background = -1;
  };

  // A sequence must be complete within one call; one cut off at the end of `bytes` is reported as
  // unexpected.
  void Feed(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const auto byte = static_cast<uint8_t>(bytes[at]);
      if (byte == 0x1B) {
        at = Sequence(bytes, at);
      } else if (byte == 7) {
        ++bells;
        ++at;
      } else if (byte == '\r') {
        column = 1;
        ++at;
      } else if (byte == '\n') {
        // Keeps the column and stops at the bottom row; this terminal does not scroll.
        row = std::min(row + 1, kScreenRows);
        ++at;
      } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F && !utf8)) {
        ADD_FAILURE() << "control byte " << int{byte} << " reached the terminal";
        ++at;
      } else {
        at = Text(bytes, at);
      }
    }
  }

  // Columns and rows count from 1: (1,1) is index 0 and (80,25) is 24 * 80 + 79 = 1999.
  const Cell& At(int c, int r) const { return cells[static_cast<size_t>((r - 1) * 80 + c - 1)]; }

  bool utf8 = true;
  std::array<Cell, 2000> cells{};
  int column = 1, row = 1;
  int colour = 7, background = 0;
  bool hidden = false;
  int bells = 0;
  int clears = 0;

 private:
  // The renderer's table serves for the way back as well, because swapping blue with red and cyan
  // with brown undoes itself: PC 1 goes out as ANSI 4, and ANSI 4 comes back as 1.
  static int PcColour(int ansi) {
    static constexpr std::array<int, 8> kPc = {0, 4, 2, 6, 1, 5, 3, 7};
    return kPc[static_cast<size_t>(ansi)];
  }

  // Takes one ESC [ sequence starting at `at` and returns the index just after its final byte,
  // where Feed goes on.
  size_t Sequence(const std::string& bytes, size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      ADD_FAILURE() << "a bare ESC reached the terminal";
      return at + 1;
    }
    // Parameters run up to the first byte from 0x40 to 0x7E, which names the command.
    size_t end = at + 2;
    while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
    const std::string parameters = bytes.substr(at + 2, end - at - 2);
    const char finalByte = end < bytes.size() ? bytes[end] : '\0';
    if (finalByte == 'H') {
      const size_t semicolon = parameters.find(';');
      row = std::stoi(parameters.substr(0, semicolon));
      column = std::stoi(parameters.substr(semicolon + 1));
    } else if (finalByte == 'm') {
      size_t from = 0;
      // "0;93;44" resets the colours, then sets 6 + 8 = 14 and background 1. The <= lets an empty
      // parameter string go round once, as a reset.
      while (from <= parameters.size()) {
        size_t to = parameters.find(';', from);
        if (to == std::string::npos) to = parameters.size();
        const int n = parameters.empty() ? 0 : std::stoi(parameters.substr(from, to - from));
        if (n == 0) {
          colour = 7;
          background = 0;
        } else if (n >= 30 && n <= 37) {
          colour = PcColour(n - 30);
        } else if (n >= 90 && n <= 97) {
          colour = PcColour(n - 90) + 8;
        } else if (n >= 40 && n <= 47) {
          background = PcColour(n - 40);
        } else {
          ADD_FAILURE() << "SGR " << n;
        }
        // After the last parameter this lies one past the string's size, which ends the loop.
        from = to + 1;
      }
    } else if (finalByte == 'J' && parameters == "2") {
      ++clears;
      // The cursor stays where it was, so the renderer has to position it itself after a clear.
      cells.fill(Cell{});
    } else if (finalByte == 'l' && parameters == "?25") {
      hidden = true;
    } else if (finalByte == 'h' && parameters == "?25") {
      hidden = false;
    } else {
      ADD_FAILURE() << "unexpected sequence ESC [" << parameters << finalByte;
    }
    return end + 1;
  }

  size_t Text(const std::string& bytes, size_t at) {
    char32_t glyph = static_cast<uint8_t>(bytes[at]);
    size_t length = 1;
    if (utf8 && glyph >= 0x80) {
      // The lead byte gives the length, and the mask strips its marker bits. For E2 86 90 the
      // length is 3: 0xE2 leaves 2, then 0x86, then 0x2190, the left arrow that stands for ESC.
      length = glyph >= 0xF0 ? 4 : glyph >= 0xE0 ? 3 : 2;
      glyph &= length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u;
      for (size_t i = 1; i < length; ++i)
        glyph = (glyph << 6) | (static_cast<uint8_t>(bytes[at + i]) & 0x3Fu);
    }
    EXPECT_LE(column, 80) << "drawing past column 80";
    if (column <= 80)
      cells[static_cast<size_t>((row - 1) * 80 + column - 1)] = Cell{glyph, colour, background};
    // No wrap: after column 80 this stands at 81, so a renderer that draws on without a new
    // position trips the check above.
    ++column;
    return at + length;
  }
};

void ExpectShows(const FakeTerminal& terminal, const ScreenModel& screen) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell want = screen.Cell(column, row);
      const FakeTerminal::Cell& got = terminal.At(column, row);
      // ASSERT leaves this function at the first wrong cell, instead of reporting up to 2000 of
      // them; the calling test still goes on.
      ASSERT_EQ(got.glyph, Cp865Glyph(want.character)) << column << "," << row;
      ASSERT_EQ(got.colour, want.colour) << column << "," << row;
      ASSERT_EQ(got.background, want.background) << column << "," << row;
    }
  }
  EXPECT_EQ(terminal.column, screen.cursorColumn());
  EXPECT_EQ(terminal.row, screen.cursorRow());
  EXPECT_EQ(terminal.hidden, screen.cursorHidden());
}

class ScreenRendererTest : public testing::Test {
 protected:
  // Tests that examine the bytes call renderer.Render directly; those bytes must be fed to the
  // terminal by hand if it is to stay in step.
  void Render() { terminal.Feed(renderer.Render(screen)); }

  ScreenModel screen;
  ScreenRenderer renderer{true};
  FakeTerminal terminal;
};

TEST_F(ScreenRendererTest, FirstRenderClearsAndDrawsEveryCell) {
  Render();
  EXPECT_EQ(terminal.clears, 1);
  ExpectShows(terminal, screen);
}

TEST_F(ScreenRendererTest, EachRenderBringsTheTerminalToTheModel) {
  // A status line, a window below it, scrolling, a clear and the cursor
  // hidden and shown: after every step the terminal shows the model.
  const std::array<void (*)(ScreenModel&), 6> steps = {
      [](ScreenModel& s) {
        s.SetTextColour(pcYellow);
        s.SetBackground(pcBlue);
        s.Write("\xDD Kestrowan \xB3 12:00 \xB3 \x9B\x1b \xDE");
        s.SetBackground(pcBlack);
        s.Write("\r\n");
        s.SetWindow(2, 25);
      },
      [](ScreenModel& s) {
        // Forty lines overflow the window of 24 rows, so its contents scroll while the status line
        // in row 1 stays.
        for (int i = 0; i < 40; ++i) s.Write("line with text that runs on and on and on\r\n");
      },
      [](ScreenModel& s) { s.Write(std::string(81, 'W')); },
      [](ScreenModel& s) {
        s.SetCursorShape(0x20, 0);
        s.MoveCursor(16, 10);
        s.Write("123");
      },
      [](ScreenModel& s) {
        s.SetBackground(pcRed);
        s.ClearWindow();
        s.Write("\xFE red");
      },
      [](ScreenModel& s) {
        s.SetCursorShape(6, 7);
        // The bottom right corner: after a glyph in column 80 the renderer no longer trusts the
        // cursor and must place it anew.
        s.MoveCursor(80, 25);
        s.Write("Z");
      },
  };
  Render();
  for (const auto& step : steps) {
    step(screen);
    Render();
    ExpectShows(terminal, screen);
  }
  // The one clear belongs to the first Render; the steps, the model's own window clear included,
  // were drawn as changed cells.
  EXPECT_EQ(terminal.clears, 1);
}

TEST_F(ScreenRendererTest, NothingChangedNothingSent) {
  Render();
  EXPECT_EQ(renderer.Render(screen), "");
  screen.SetTextColour(pcWhite);  // not visible until something is drawn
  EXPECT_EQ(renderer.Render(screen), "");
}

TEST_F(ScreenRendererTest, OneCharacterSendsOnlyThatCell) {
  Render();
  screen.MoveCursor(10, 5);
  Render();
  // The blank cells drawn last had the same colours as this text, so no colour sequence comes
  // before the letter.
  screen.Write("A");
  const std::string out = renderer.Render(screen);
  // Only the cell: the terminal's cursor already stands there and moves on with it.
  EXPECT_EQ(out, "A");
}

TEST_F(ScreenRendererTest, ControlBytesAreDrawnAsGlyphs) {
  Render();
  // The explicit length keeps the NUL in the text; the eighth byte is the literal's own
  // terminator, a second NUL.
  screen.Write(std::string("\x1b[2J\x01\x7f\x00", 8));
  Render();  // the fake terminal fails on any control byte
  EXPECT_EQ(terminal.At(1, 1).glyph, U'\u2190');
  EXPECT_EQ(terminal.At(2, 1).glyph, U'[');
  EXPECT_EQ(terminal.At(5, 1).glyph, U'\u263A');
  EXPECT_EQ(terminal.At(6, 1).glyph, U'\u2302');
  EXPECT_EQ(terminal.At(7, 1).glyph, U' ');
  // Still the first Render's clear: the ESC [2J in the text was drawn, not obeyed.
  EXPECT_EQ(terminal.clears, 1);
}

TEST_F(ScreenRendererTest, BellsRingOncePerRender) {
  Render();
  screen.Write("\a\a");
  Render();
  EXPECT_EQ(terminal.bells, 1);
  // The bell count was recorded by the Render before, so the same bells do not ring again.
  EXPECT_EQ(renderer.Render(screen), "");
}

TEST_F(ScreenRendererTest, LeaveResetsAndPutsTheCursorBelowTheText) {
  screen.SetCursorShape(0x20, 0);
  screen.SetTextColour(pcLightRed);
  screen.Write("one\r\ntwo\r\nthree");
  // Puts the cursor above the last text row, so Leave has to go by the text and not by the cursor.
  screen.MoveCursor(16, 1);
  Render();
  const std::string out = renderer.Leave(screen);
  terminal.Feed(out);
  EXPECT_FALSE(terminal.hidden);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(terminal.row, 4);  // a fresh line after row 3
  EXPECT_EQ(terminal.column, 1);
  // The next Render draws afresh: the shell has had the terminal.
  terminal.Feed(renderer.Render(screen));
  EXPECT_EQ(terminal.clears, 2);
}

TEST(ScreenRendererRawTest, WithoutUtf8NoByteATerminalTakesAsControl) {
  ScreenModel screen;
  ScreenRenderer renderer(false);
  // The literal is broken after \x9B because the digit 2 would otherwise be read as part of the
  // hex escape.
  screen.Write(
      "\x9B"
      "2J\x1b\xFE\x86\xA0");
  const std::string out = renderer.Render(screen);
  EXPECT_EQ(out.find('\x9B'), std::string::npos);
  // The C1 range holds CP865 letters (0x86 is å) but terminals without
  // UTF-8 take it as controls: shown as "?" like the C0 controls.
  EXPECT_NE(out.find("?2J?\xFE?\xA0"), std::string::npos)
      << testing::PrintToString(out.substr(0, 60));
}

struct GlyphCase {
  uint8_t character;
  bool utf8;
  std::string shown;
};

TEST(TerminalGlyphTest, Table) {
  const GlyphCase cases[] = {
      {'A', true, "A"},       {'A', false, "A"},  {0x1B, true, "\u2190"}, {0x1B, false, "?"},
      {0x9B, true, "\u00F8"}, {0x9B, false, "?"}, {0xFE, true, "\u25A0"}, {0xFE, false, "\xFE"},
      {0x00, true, " "},      {0x00, false, " "}, {0x7F, false, "?"},     {0xA0, false, "\xA0"},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(TerminalGlyph(c.character, c.utf8), c.shown) << int{c.character} << " " << c.utf8;
  }
}

TEST(PlainTextTest, TeletypeBytesOnly) {
  // Twelve bytes, of which BEL is the one that leaves no trace in either form.
  const std::string written("Hi\x1b[2J\r\n\b\a\x9B\x01", 12);
  EXPECT_EQ(PlainText(written, true), "Hi\u2190[2J\r\n\b\u00F8\u263A");
  EXPECT_EQ(PlainText(written, false), "Hi?[2J\r\n\b\x9B?");
}

}  // namespace
}  // namespace kw::platform::hosted
