/*
 * Turns CP865 screen contents into bytes for the SysOp's terminal or for plain text.
 * ScreenRenderer keeps a copy of the cells it last sent along with the cursor, colours and
 * visibility the terminal should have, and Render emits just the differences, updating that copy
 * as it goes. The bytes returned must therefore reach the terminal complete and in order, or copy
 * and terminal drift apart. Leave renders once more, parks the cursor and forgets this state;
 * PlainText keeps none.
 */
#include "platform/hosted/screen_renderer.h"

#include <algorithm>

#include "common/cp865.h"

namespace kw::platform::hosted {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBs = 8;
constexpr uint8_t kBel = 7;
constexpr uint8_t kDel = 127;

// ANSI colour numbers of the PC's eight base colours (black, blue, green,
// cyan, red, magenta, brown, light grey).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsControl(uint8_t c) { return c < 0x20 || c == kDel; }

// The leading 0 resets earlier attributes. Bright red (12) on blue (1) gives 90 + 1 and 40 + 4, so
// ESC[0;91;44m; bit 3 of the background is masked off.
std::string Sgr(uint8_t colour, uint8_t background) {
  // Bright colours as 90-97, which xterm and the Linux console both know;
  // bold would change the font on many terminals.
  const int base = (colour & 0x08) != 0 ? 90 : 30;
  const int foreground = base + kAnsiColour[colour & 0x07];
  const int back = 40 + kAnsiColour[background & 0x07];
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(back) + "m";
}

}  // namespace

std::string TerminalGlyph(uint8_t character, bool utf8) {
  if (utf8) return Cp865ToUtf8(std::string(1, static_cast<char>(character)));
  if (character == 0) return " ";
  if (IsControl(character) || (character >= 0x80 && character <= 0x9F)) return "?";
  return std::string(1, static_cast<char>(character));
}

std::string PlainText(std::string_view written, bool utf8) {
  std::string out;
  out.reserve(written.size());
  AppendPlainText(out, written, utf8);
  return out;
}

void AppendPlainText(std::string& out, std::string_view written, bool utf8) {
  // Printable ASCII, nearly all of it, is itself in either encoding: it goes
  // over in runs.
  const auto isItself = [](uint8_t byte) {
    return (byte >= 0x20 && byte < kDel) || byte == kCr || byte == kLf || byte == kBs;
  };
  // Start of the bytes not yet copied. For "ab", BEL, "c", the BEL at index 2 flushes "ab" and
  // moves the start to 3, and the append after the loop adds "c".
  size_t runStart = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    const auto byte = static_cast<uint8_t>(c);
    if (isItself(byte)) continue;
    out.append(written.substr(runStart, i - runStart));
    runStart = i + 1;
    if (byte == kBel) {
      // The BIOS beeps and draws nothing.
    } else if (utf8) {
      AppendCp865AsUtf8(out, std::string_view(&c, 1));
    } else if (byte == 0) {
      out.push_back(' ');
    } else if (IsControl(byte)) {
      out.push_back('?');
    } else {
      out.push_back(c);
    }
  }
  out.append(written.substr(runStart));
}

ScreenRenderer::ScreenRenderer(bool utf8) {
  // Converted once for all 256 bytes, so that drawing a cell is a table lookup.
  for (size_t c = 0; c < glyphs_.size(); ++c) {
    glyphs_[c] = TerminalGlyph(static_cast<uint8_t>(c), utf8);
  }
}

void ScreenRenderer::MoveTo(std::string& out, int column, int row) {
  if (cursorKnown_ && cursorColumn_ == column && cursorRow_ == row) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  cursorKnown_ = true;
  cursorColumn_ = column;
  cursorRow_ = row;
}

std::string ScreenRenderer::Render(const ScreenModel& screen) {
  std::string out;
  // Bells are compared apart from the changes, so a bell on an unchanged screen still gets past
  // the early return; several since the last call sound as one.
  const bool bells = screen.bellCount() != seenBells_;
  if (drawn_ && screen.changeCount() == seenChanges_ && !bells) return out;

  const bool full = !drawn_;
  if (full) {
    out += "\x1b[0m\x1b[2J";
    cursorKnown_ = colourKnown_ = hiddenKnown_ = false;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell cell = screen.Cell(column, row);
      // Rows and columns count from 1 and the array from 0: with 80 columns, row 2 column 1 is
      // cell 80.
      ScreenCell& shown = shown_[static_cast<size_t>((row - 1) * kScreenColumns + column - 1)];
      if (!full && shown == cell) continue;
      MoveTo(out, column, row);
      if (!colourKnown_ || colour_ != cell.colour || background_ != cell.background) {
        out += Sgr(cell.colour, cell.background);
        colourKnown_ = true;
        colour_ = cell.colour;
        background_ = cell.background;
      }
      out += glyphs_[cell.character];
      shown = cell;
      // Past column 80 terminals differ (a pending wrap): position afresh.
      if (column < kScreenColumns) {
        // The glyph itself moved the terminal's cursor, so changed neighbours in a row follow
        // without another position sequence.
        ++cursorColumn_;
      } else {
        cursorKnown_ = false;
      }
    }
  }
  drawn_ = true;
  if (bells) out.push_back(static_cast<char>(kBel));
  MoveTo(out, screen.cursorColumn(), screen.cursorRow());
  if (!hiddenKnown_ || hidden_ != screen.cursorHidden()) {
    hidden_ = screen.cursorHidden();
    hiddenKnown_ = true;
    out += hidden_ ? "\x1b[?25l" : "\x1b[?25h";
  }
  seenChanges_ = screen.changeCount();
  seenBells_ = screen.bellCount();
  return out;
}

std::string ScreenRenderer::Leave(const ScreenModel& screen) {
  std::string out = Render(screen);
  int lastRow = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!screen.RowText(row).empty()) lastRow = row;
  }
  out += "\x1b[0m\x1b[?25h";
  const int row = std::max(lastRow, screen.cursorRow());
  cursorKnown_ = false;
  MoveTo(out, 1, row);
  // With text down to row 10 and the cursor at column 1 of row 12, row 12 is free and the prompt
  // can start there; if the row holds text or the cursor is further right, a new line is needed,
  // which may scroll the terminal.
  if (row == lastRow || screen.cursorColumn() > 1) out += "\r\n";
  // The shell takes the terminal over: the next Render draws afresh.
  drawn_ = false;
  cursorKnown_ = colourKnown_ = hiddenKnown_ = false;
  return out;
}

}  // namespace kw::platform::hosted
