// The local console: the BIOS text screen (80 x 25, 16 colours, a text window
// of rows, cursor) and the BIOS keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/key_codes.h"

namespace kw::platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// PC text colours.
enum PcColour : uint8_t {
  pcBlack = 0,
  pcBlue,
  pcGreen,
  pcCyan,
  pcRed,
  pcMagenta,
  pcBrown,
  pcLightGrey,
  pcDarkGrey,
  pcLightBlue,
  pcLightGreen,
  pcLightCyan,
  pcLightRed,
  pcLightMagenta,
  pcYellow,
  pcWhite,
};

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  virtual ~Console() = default;

  // Teletype output of CP865 bytes at the cursor in the current colours: CR,
  // LF, BS (one column left, not past column 1) and BEL act; every other byte
  // is drawn as its glyph. Wraps at column 80; scrolls inside the window.
  virtual void Write(std::string_view text) = 0;
  virtual void SetTextColour(uint8_t colour) = 0;  // 0-15
  virtual void SetBackground(uint8_t colour) = 0;  // 0-7
  // The text window: rows top..bottom (1-25), columns always 1-80.
  virtual void SetWindow(int top, int bottom) = 0;
  // Clears the window in the background colour; cursor to its top left.
  virtual void ClearWindow() = 0;
  virtual void ClearToEndOfLine() = 0;
  // Absolute screen position, 1-based.
  virtual void MoveCursor(int column, int row) = 0;
  virtual int CursorColumn() const = 0;
  virtual int CursorRow() const = 0;
  // BIOS cursor shape: start and end scan lines; start bit 5 (0x20) hides it.
  virtual void SetCursorShape(uint8_t start, uint8_t end) = 0;

  virtual bool KeyWaiting() = 0;
  // The next key (common/key_codes.h); waits while none is there. When local input has ended
  // (a closed pipe, a hung-up terminal) and no key is left, the program ends
  // with exit code 1 instead of waiting for ever.
  virtual uint8_t ReadKey() = 0;
};

}  // namespace kw::platform
