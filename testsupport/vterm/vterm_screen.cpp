/*
 * Runs terminal output through libvterm and answers questions about the resulting screen. Feed
 * brings bytes to whole UTF-8 characters and hands them to the emulator; RowText and Cell then
 * read its cells, and the searches and dumps build on RowText. Callers count rows and columns from
 * 1, libvterm from 0. While parsing, libvterm calls back to record cursor visibility, bells and
 * replies, which stay queued until TakeReplies; PtySession::Pump feeds first, then sends them to
 * the program.
 */
#include "testsupport/vterm/vterm_screen.h"

#include <vterm.h>

#include <array>
#include <stdexcept>

#include "common/cp865.h"

namespace kw::testsupport {

namespace {

// The PC colour of each of the 16 ANSI colour indexes (black, red, green,
// yellow, blue, magenta, cyan, white, then the bright ones).
constexpr std::array<int, 16> kPcColourOfAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                 8, 12, 10, 14, 9, 13, 11, 15};

// libvterm marks the cell right of a double-width character so.
constexpr uint32_t kWideContinuation = 0xFFFFFFFF;

// U+2500 takes the three-byte branch and becomes E2 94 80. Callers must filter out
// kWideContinuation first, as it is no character.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How many bytes at the end of `bytes` begin a UTF-8 character that has
// not come whole yet.
size_t IncompleteUtf8Tail(std::string_view bytes) {
  // Three bytes back is enough, as a character has at most four. For a tail E2 94, the lead is
  // found at back 2 and needs 3 bytes, so 2 are held; with 80 added, nothing is.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

TermColour ColourOf(const VTermScreen* screen, VTermColor colour) {
  TermColour result;
  // Default and index must be read before the conversion below, which overwrites `colour` with its
  // RGB form. ANSI index 1 gives PC colour 4; an index of 16 or more, or a direct RGB colour,
  // leaves `pc` at its initial value.
  result.isDefault = VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
  if (!result.isDefault && VTERM_COLOR_IS_INDEXED(&colour) &&
      colour.indexed.idx < kPcColourOfAnsi.size()) {
    result.pc = kPcColourOfAnsi[colour.indexed.idx];
  }
  vterm_screen_convert_color_to_rgb(screen, &colour);
  result.red = colour.rgb.red;
  result.green = colour.rgb.green;
  result.blue = colour.rgb.blue;
  return result;
}

}  // namespace

// `user` is the VtermScreen registered in the constructor. Returning 1 tells libvterm the event
// was handled.
struct VtermCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<VtermScreen*>(user)->cursorVisible_ = value->boolean != 0;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<VtermScreen*>(user)->bellCount_;
    return 1;
  }
  static void Output(const char* bytes, size_t length, void* user) {
    static_cast<VtermScreen*>(user)->replies_.append(bytes, length);
  }
};

namespace {

// libvterm keeps a pointer to this table, not a copy, so it must outlive every screen.
constexpr VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = VtermCallbacks::SetTermProp,
    .bell = VtermCallbacks::Bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

}  // namespace

VtermScreen::VtermScreen(Encoding encoding, int rows, int columns)
    : encoding_(encoding), rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  if (vterm_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  // libvterm holds `this` from here on, so the object must stay at its address.
  vterm_output_set_callback(vterm_, VtermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // Bold text in ANSI colours 0 to 7 takes the bright colour: bold red turns from index 1 to 9,
  // which Cell reports as PC colour 12.
  vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
  // The reset comes after the callbacks are set, so that the initial cursor visibility is reported
  // to this object.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

void VtermScreen::Feed(std::string_view bytes) {
  // Each byte is a whole character here, so nothing is carried over between calls.
  if (encoding_ == veCp865) {
    std::string utf8;
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        utf8 += c;
      } else {
        utf8 += Cp865ToUtf8(std::string_view(&c, 1));
      }
    }
    vterm_input_write(vterm_, utf8.data(), utf8.size());
    return;
  }
  // libvterm 0.1.4 draws U+FFFD for a UTF-8 character cut at the end of a
  // write, so the cut-off start waits for the rest.
  std::string input = pendingUtf8_;
  input.append(bytes);
  // "A" followed by E2 passes on one byte and keeps E2; if the next call brings 94 80, all three
  // go in together.
  const size_t whole = input.size() - IncompleteUtf8Tail(input);
  pendingUtf8_ = input.substr(whole);
  vterm_input_write(vterm_, input.data(), whole);
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 1; column <= columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    // A wide character adds its text once, so an offset in the row text need not match a screen
    // column.
    if (cell.chars[0] == kWideContinuation) continue;
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(text, cell.chars[i]);
    }
  }
  // A blank row becomes "": npos + 1 wraps to 0 and everything is erased. Blanks the program wrote
  // at the end go too, so a search text ending in a space cannot match there.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> VtermScreen::Rows() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= rows_; ++row) rows.push_back(RowText(row));
  return rows;
}

// Returns the topmost match, or 0 for none. Text that wraps onto a second row is not found, and an
// empty text matches row 1.
int VtermScreen::RowWith(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(text) != std::string::npos) return row;
  }
  return 0;
}

bool VtermScreen::Shows(std::string_view text) const { return RowWith(text) != 0; }

std::string VtermScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += RowText(row) + "\n";
  return text;
}

TermCell VtermScreen::Cell(int row, int column) const {
  TermCell result;
  VTermScreenCell cell{};
  const bool onScreen = row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
  if (!onScreen) {
    VTermColor foreground{};
    VTermColor background{};
    vterm_state_get_default_colors(vterm_obtain_state(vterm_), &foreground, &background);
    result.foreground = ColourOf(screen_, foreground);
    result.background = ColourOf(screen_, background);
    return result;
  }
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  // Empty cells and the right half of a wide character keep TermCell's initial text, but still get
  // their own colours and attributes below.
  if (cell.chars[0] != 0 && cell.chars[0] != kWideContinuation) {
    result.text.clear();
    for (size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(result.text, cell.chars[i]);
    }
  }
  result.foreground = ColourOf(screen_, cell.fg);
  result.background = ColourOf(screen_, cell.bg);
  result.bold = cell.attrs.bold != 0;
  result.underline = cell.attrs.underline != 0;
  result.blink = cell.attrs.blink != 0;
  // Reverse is only flagged: foreground and background are not swapped.
  result.reverse = cell.attrs.reverse != 0;
  return result;
}

int VtermScreen::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

int VtermScreen::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

// The swap empties the queue, so each reply is handed out once.
std::string VtermScreen::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

}  // namespace kw::testsupport
