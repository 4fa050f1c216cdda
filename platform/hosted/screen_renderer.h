// How the screen model reaches the SysOp: as ANSI drawing on a terminal, or
// as plain teletype text on a pipe or a log. Bytes out only; the console
// writes them.
//
// No byte of the programs' text is ever passed to a terminal as a control:
// the control bytes the BIOS draws (ESC among them) are shown as their CP865
// glyphs, so a user name holding ESC cannot drive the SysOp's terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_model.h"

namespace kw::platform::hosted {

// What a terminal is shown for one CP865 byte: its glyph in UTF-8, or
// without UTF-8 the byte itself. Without UTF-8 the bytes a terminal would
// take as controls, C0, DEL and C1 (0x80-0x9F, where 0x9B is CSI), become
// "?", and NUL a space.
std::string TerminalGlyph(uint8_t character, bool utf8);

// Teletype bytes as plain text: CR, LF and BS as they are; BEL dropped (it
// is not drawn); other control bytes as their glyphs in UTF-8, or "?"
// without UTF-8; other bytes in UTF-8, or as they are. No escape sequence
// can come out.
std::string PlainText(std::string_view written, bool utf8);
// The same, added to the end of `out`.
void AppendPlainText(std::string& out, std::string_view written, bool utf8);

// Draws a ScreenModel on an ANSI terminal (xterm, the Linux console) at the
// terminal's top left, sending only the cells that changed since the last
// Render. Colours are set explicitly, so the screen looks the same on a
// terminal with a light background.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(bool utf8);

  // The bytes that bring the terminal from what it shows to the model: the
  // changed cells, then the cursor's position and visibility, and one BEL
  // when bells were written. The first call (and the first after Leave)
  // clears the terminal and draws every cell. Empty when nothing changed.
  std::string Render(const ScreenModel& screen);

  // Render, then colours reset, the cursor shown and put on column 1 below
  // the drawn text and the cursor's row, so the shell's prompt that follows
  // overwrites nothing.
  std::string Leave(const ScreenModel& screen);

 private:
  static constexpr size_t kCellCount = static_cast<size_t>(kScreenColumns * kScreenRows);

  void MoveTo(std::string& out, int column, int row);

  std::array<std::string, 256> glyphs_;
  std::array<ScreenCell, kCellCount> shown_{};
  bool drawn_ = false;  // shown_ is what the terminal shows
  uint64_t seenChanges_ = 0;
  int seenBells_ = 0;
  // What the terminal's cursor and colours are known to be.
  bool cursorKnown_ = false;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  bool colourKnown_ = false;
  uint8_t colour_ = 0;
  uint8_t background_ = 0;
  bool hiddenKnown_ = false;
  bool hidden_ = false;
};

}  // namespace kw::platform::hosted
