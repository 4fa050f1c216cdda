/*
 * Keeps a text screen in one array, row after row, and applies teletype bytes and direct edits to
 * it. Write acts on four control bytes and hands the rest to Draw, which stores a cell, steps the
 * cursor and calls LineFeed on a wrap; LineFeed moves down or lets ScrollWindowUp shift the
 * window's rows. Index checks nothing, so the cursor is clamped wherever a caller sets it, and
 * cell access from outside goes through OnScreen first.
 */
#include "platform/screen_model.h"

#include <algorithm>

namespace kw::platform {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kBs = 8;
constexpr uint8_t kBel = 7;

}  // namespace

ScreenModel::ScreenModel() { cells_.fill(ScreenCell{}); }

size_t ScreenModel::Index(int column, int row) {
  return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
}

ScreenCell ScreenModel::Blank() const { return ScreenCell{' ', colour_, background_}; }

void ScreenModel::Write(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    switch (byte) {
      case kCr:
        column_ = 1;
        break;
      case kLf:
        LineFeed();
        break;
      case kBs:
        if (column_ > 1) --column_;
        break;
      case kBel:
        ++bellCount_;
        break;
      default:
        Draw(byte);
        break;
    }
  }
  ++changeCount_;
}

void ScreenModel::Draw(uint8_t character) {
  cells_[Index(column_, row_)] = ScreenCell{character, colour_, background_};
  if (column_ < kScreenColumns) {
    ++column_;
  } else {
    column_ = 1;
    LineFeed();
  }
}

// The bottom row is tested first, so a window ending at row 25 scrolls there. With a window of
// rows 2 to 24, a cursor on row 25 matches neither branch and stays.
void ScreenModel::LineFeed() {
  if (row_ == windowBottom_) {
    ScrollWindowUp();
  } else if (row_ < kScreenRows) {
    ++row_;
  }
}

void ScreenModel::ScrollWindowUp() {
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(Index(1, windowTop_));
  const auto last = cells_.begin() + static_cast<std::ptrdiff_t>(Index(1, windowBottom_ + 1));
  // For rows 4 to 24 this copies cells 320-1919 down to 240. The ranges overlap, which std::copy
  // allows because the target starts before the source. A one-row window copies nothing and is
  // only cleared.
  std::copy(first + kScreenColumns, last, first);
  FillRow(windowBottom_, 1);
}

void ScreenModel::FillRow(int row, int fromColumn) {
  for (int column = fromColumn; column <= kScreenColumns; ++column) {
    cells_[Index(column, row)] = Blank();
  }
}

void ScreenModel::SetTextColour(uint8_t colour) { colour_ = colour & 0x0F; }

void ScreenModel::SetBackground(uint8_t colour) { background_ = colour & 0x07; }

void ScreenModel::SetWindow(int top, int bottom) {
  windowTop_ = std::clamp(top, 1, kScreenRows);
  // Needs the new windowTop_ as its lower limit: asking for 10 to 5 gives 10 to 10.
  windowBottom_ = std::clamp(bottom, windowTop_, kScreenRows);
  if (row_ < windowTop_ || row_ > windowBottom_) {
    column_ = 1;
    row_ = windowTop_;
    ++changeCount_;
  }
}

void ScreenModel::ClearWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) FillRow(row, 1);
  column_ = 1;
  row_ = windowTop_;
  ++changeCount_;
}

void ScreenModel::ClearToEndOfLine() {
  FillRow(row_, column_);
  ++changeCount_;
}

void ScreenModel::MoveCursor(int column, int row) {
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
  ++changeCount_;
}

void ScreenModel::SetCursorShape(uint8_t start, uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
  ++changeCount_;
}

void ScreenModel::PutCell(int column, int row, ScreenCell cell) {
  if (!OnScreen(column, row)) return;
  cell.colour &= 0x0F;
  cell.background &= 0x07;
  cells_[Index(column, row)] = cell;
  ++changeCount_;
}

bool ScreenModel::OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

ScreenCell ScreenModel::Cell(int column, int row) const {
  if (!OnScreen(column, row)) return ScreenCell{};
  return cells_[Index(column, row)];
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  if (!OnScreen(1, row)) return text;
  text.reserve(kScreenColumns);
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(cells_[Index(column, row)].character));
  }
  // On an all-space row the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace kw::platform
