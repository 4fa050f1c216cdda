#include "upstat/line_editor.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/key_codes.h"

namespace kw::upstat {
namespace {

using platform::Console;

// Cursor shapes: the normal underline, and start line bit 5 to hide it.
constexpr uint8_t kShownStart = 6;
constexpr uint8_t kShownEnd = 7;
constexpr uint8_t kHiddenStart = 0x20;
constexpr uint8_t kHiddenEnd = 0;

class LineEditor {
 public:
  LineEditor(Console& console, int maxLength) : console_(console), maxLength_(maxLength) {}

  Text Run(std::string_view prompt, std::string_view defaultText) {
    Hide();
    console_.Write(prompt);
    fieldStart_ = console_.CursorColumn();
    row_ = console_.CursorRow();
    text_ = Cut(defaultText, kMaxTextLength);
    console_.Write(text_);
    column_ = console_.CursorColumn();
    for (;;) {
      console_.MoveCursor(column_, row_);
      console_.SetCursorShape(kShownStart, kShownEnd);
      uint8_t key = console_.ReadKey();
      uint8_t scan = key == kKeyExtended ? console_.ReadKey() : 0;
      Hide();
      TrimBehindCursor();
      if (key == kKeyExtended) {
        OnExtendedKey(scan);
      } else if (key == kKeyEnter) {
        break;
      } else {
        OnKey(key);
      }
    }
    console_.SetCursorShape(kShownStart, kShownEnd);
    console_.Write("\r\n");
    return text_;
  }

 private:
  void Hide() { console_.SetCursorShape(kHiddenStart, kHiddenEnd); }

  // The 1-based place in the text that the cursor stands on.
  int Position() const { return column_ - fieldStart_ + 1; }
  int Length() const { return static_cast<int>(text_.size()); }
  char At(int position) const { return text_[static_cast<size_t>(position - 1)]; }

  // Spaces after the cursor at the end of the text go; those before it stay.
  void TrimBehindCursor() {
    while (!text_.empty() && Length() >= Position() && text_.back() == ' ') text_.pop_back();
  }

  // A word starts where a space is followed by a non-space; past the end of
  // the text there is nothing but spaces.
  bool IsWordStart(int position) const {
    return position >= 2 && position <= Length() && At(position - 1) == ' ' && At(position) != ' ';
  }

  void WriteAt(int column, std::string_view text) {
    console_.MoveCursor(column, row_);
    console_.Write(text);
  }

  void OnExtendedKey(uint8_t scan) {
    switch (scan) {
      case scDelete:
        if (Length() > 0) {
          if (Position() <= Length()) text_.erase(static_cast<size_t>(Position() - 1), 1);
          WriteAt(fieldStart_, text_ + " ");
        }
        break;
      case scRight:
        if (Position() <= maxLength_) ++column_;
        break;
      case scLeft:
        if (column_ > fieldStart_) --column_;
        break;
      case scEnd:
        column_ = fieldStart_ + Length();
        break;
      case scHome:
        column_ = fieldStart_;
        break;
      case scCtrlRight:
        if (Position() <= Length()) {
          do ++column_;
          while (Position() <= Length() && !IsWordStart(Position()));
        }
        break;
      case scCtrlLeft:
        if (Position() > 1) {
          do --column_;
          while (Position() > 1 && !IsWordStart(Position()));
        }
        break;
      default:
        break;
    }
  }

  void OnKey(uint8_t key) {
    if (key == kKeyBackspace || key == kKeyDelete) {
      if (Length() > 0 && column_ > fieldStart_) {
        --column_;
        if (Position() <= Length()) {
          text_.erase(static_cast<size_t>(Position() - 1), 1);
          WriteAt(column_, text_.substr(static_cast<size_t>(Position() - 1)) + " ");
        } else {
          WriteAt(column_, " ");
        }
      }
    } else if (key == kKeyCtrlY) {
      text_.clear();
      column_ = fieldStart_;
      console_.MoveCursor(column_, row_);
      console_.ClearToEndOfLine();
    } else if (key >= 32 && key != 255) {
      Insert(static_cast<char>(key));
    }
  }

  void Insert(char c) {
    if (Length() >= maxLength_ || Position() > maxLength_) return;
    if (Length() < Position() - 1) text_.resize(static_cast<size_t>(Position() - 1), ' ');
    size_t index = static_cast<size_t>(Position() - 1);
    text_.insert(index, 1, c);
    // At the end only the new character needs drawing; in the middle, the
    // rest of the text moves one place right.
    WriteAt(column_, index + 1 == text_.size() ? std::string(1, c) : text_.substr(index));
    ++column_;
  }

  Console& console_;
  const int maxLength_;
  int fieldStart_ = 1;
  int row_ = 1;
  int column_ = 1;
  Text text_;
};

}  // namespace

Text EditLine(Console& console, std::string_view prompt, int maxLength,
              std::string_view defaultText) {
  return LineEditor(console, maxLength).Run(prompt, defaultText);
}

}  // namespace kw::upstat
