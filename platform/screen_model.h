// The PC text screen as the BIOS keeps it: 80 x 25 cells of a character byte
// and an attribute, the cursor, the text window, the current colours and the
// cursor shape. Write does the BIOS teletype work. The hosted console draws
// this model on a terminal; the sim console lets tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace kw::platform {

struct ScreenCell {
  uint8_t character = ' ';       // CP865
  uint8_t colour = pcLightGrey;  // 0-15
  uint8_t background = pcBlack;  // 0-7

  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

class ScreenModel {
 public:
  // The cursor shape the BIOS sets for a colour text mode.
  static constexpr uint8_t kDefaultCursorStart = 6;
  static constexpr uint8_t kDefaultCursorEnd = 7;
  // Cursor start bit 5 hides the cursor.
  static constexpr uint8_t kCursorHiddenBit = 0x20;

  // A blank screen in light grey on black, the whole screen as the window,
  // the cursor at column 1, row 1 in the default shape.
  ScreenModel();

  // Teletype output: CR to column 1; LF one row down; BS one column left,
  // not past column 1, nothing erased; BEL counted and not drawn; every other
  // byte drawn at the cursor in the current colours, the cursor then moving
  // right and wrapping at column 80 to the next row.
  //
  // A row down from the window's bottom row scrolls the window up one row,
  // the new bottom row cleared in the current colours. The cursor may stand
  // outside the window (MoveCursor is absolute): then it moves down without
  // scrolling, and on row 25 below the window it stays on row 25.
  void Write(std::string_view text);

  // Out-of-range values keep their low bits, as the BIOS attribute byte does:
  // text colour & 0x0F, background & 0x07.
  void SetTextColour(uint8_t colour);
  void SetBackground(uint8_t colour);

  // The text window, rows top..bottom, columns always 1-80. Rows are clamped
  // to 1-25 and bottom to at least top. A cursor outside the new window is
  // moved to the window's top left; one inside stays where it is.
  void SetWindow(int top, int bottom);
  // Fills the window with spaces in the current colours; cursor to its top left.
  void ClearWindow();
  // Fills the cursor's row from the cursor to column 80; the cursor stays.
  void ClearToEndOfLine();
  // Absolute position, 1-based, clamped to the screen.
  void MoveCursor(int column, int row);
  void SetCursorShape(uint8_t start, uint8_t end);
  // Sets one cell as it is given (colours cut to their low bits, as above),
  // the cursor staying where it is; off the screen, nothing. The programs
  // write through Write; this copies another screen in (a watched node's).
  void PutCell(int column, int row, ScreenCell cell);

  int cursorColumn() const { return column_; }
  int cursorRow() const { return row_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }
  uint8_t textColour() const { return colour_; }
  uint8_t background() const { return background_; }
  uint8_t cursorStart() const { return cursorStart_; }
  uint8_t cursorEnd() const { return cursorEnd_; }
  bool cursorHidden() const { return (cursorStart_ & kCursorHiddenBit) != 0; }
  // BEL bytes written so far.
  int bellCount() const { return bellCount_; }
  // Raised by every change of a cell, the cursor or its shape, so a renderer
  // knows cheaply whether there is anything to draw.
  uint64_t changeCount() const { return changeCount_; }

  // Off the screen: a blank cell, an empty row.
  ScreenCell Cell(int column, int row) const;
  // The 80 characters of a row as CP865 bytes, trailing spaces removed.
  std::string RowText(int row) const;

 private:
  static constexpr size_t kCellCount = static_cast<size_t>(kScreenColumns * kScreenRows);

  static bool OnScreen(int column, int row);
  static size_t Index(int column, int row);
  ScreenCell Blank() const;
  void Draw(uint8_t character);
  void LineFeed();
  void ScrollWindowUp();
  void FillRow(int row, int fromColumn);

  std::array<ScreenCell, kCellCount> cells_;
  int column_ = 1;
  int row_ = 1;
  int windowTop_ = 1;
  int windowBottom_ = kScreenRows;
  uint8_t colour_ = pcLightGrey;
  uint8_t background_ = pcBlack;
  uint8_t cursorStart_ = kDefaultCursorStart;
  uint8_t cursorEnd_ = kDefaultCursorEnd;
  int bellCount_ = 0;
  uint64_t changeCount_ = 0;
};

}  // namespace kw::platform
