// A terminal's screen in the test process. Bytes are fed in as a terminal
// receives them; libvterm does what an xterm-like terminal does with them
// (cursor moves, colours, clears, scrolling), and the test reads back rows,
// cells and the cursor. Nothing here touches a descriptor: PtySession
// (pty_session.h) feeds a screen from a program running on a pty.
//
// Rows and columns are counted from 1, row 1 at the top, as on the PC
// console. Off the screen, a row is "" and a cell is blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kw::testsupport {

// A cell's foreground or background colour.
struct TermColour {
  // No colour was set (or SGR 0/39/49 put it back): the terminal's own.
  bool isDefault = false;
  // One of the 16 base colours, in the PC's numbering (0 black, 1 blue,
  // 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their
  // bright forms, 14 yellow, 15 white; platform/console.h names them);
  // -1 for the default colour, a 256-colour index above 15 or RGB.
  int pc = -1;
  // The colour as the terminal's palette shows it, for every colour.
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  friend bool operator==(const TermColour&, const TermColour&) = default;
};

struct TermCell {
  std::string text = " ";  // the character, UTF-8; a space for an empty cell
  TermColour foreground;
  TermColour background;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

class VtermScreen {
 public:
  // How bytes of 0x80 and above are read. veUtf8: as UTF-8, as a Linux
  // terminal in a UTF-8 locale reads them. veCp865: each one as the code
  // page 865 character a PC shows for it, as a caller's PC ANSI terminal
  // does; control bytes and escape sequences (all below 0x80) still act.
  enum Encoding { veUtf8, veCp865 };

  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // A blank screen, cursor at row 1, column 1. Bold lifts the eight base
  // foreground colours to their bright forms (SGR 1;33 shows yellow), as PC
  // ANSI terminals and xterm show them; TermCell::bold still says it was set.
  explicit VtermScreen(Encoding encoding = veUtf8, int rows = kRows, int columns = kColumns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Everything the terminal receives, in any pieces: a sequence or a UTF-8
  // character split across two calls is put together.
  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The row's characters as UTF-8, trailing blanks removed.
  std::string RowText(int row) const;
  // Every row's RowText, row 1 first.
  std::vector<std::string> Rows() const;
  // Whether `text` stands within one row.
  bool Shows(std::string_view text) const;
  // The first row `text` stands within; 0 when none.
  int RowWith(std::string_view text) const;
  // The rows joined by newlines, for failure messages.
  std::string Text() const;

  TermCell Cell(int row, int column) const;

  int CursorRow() const;
  int CursorColumn() const;
  // As the program last set it (DECTCEM, ESC [?25h / l); shown at start.
  bool CursorVisible() const { return cursorVisible_; }
  // BEL bytes received so far.
  int bellCount() const { return bellCount_; }

  // What the terminal answered since the last call (a cursor position
  // report for ESC [6n, a device attributes reply ...). A real terminal
  // sends it back to the program; PtySession does.
  std::string TakeReplies();

 private:
  // libvterm's callbacks, in the .cpp.
  friend struct VtermCallbacks;

  Encoding encoding_;
  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  bool cursorVisible_ = true;
  int bellCount_ = 0;
  std::string replies_;
  std::string pendingUtf8_;  // the start of a UTF-8 character cut by Feed
};

}  // namespace kw::testsupport
