#include <array>
#include <string>

#include "common/counted_string.h"
#include "door/core/door_exit.h"
#include "door/terminal/ansi_colours.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kLinesWithoutAnsi = 25;
constexpr size_t kMaxPartLength = 80;

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;

}  // namespace

Text VisibleText(std::string_view stored) {
  Text shown(stored);
  for (char& c : shown) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < kFirstPrintable || byte == kDelete) c = kControlStandIn;
  }
  return shown;
}

void Terminal::WriteText(std::string_view text) {
  console_.Write(text);
  if (run_.localMode) return;
  serial_.SendText(text);
  if (!serial_.CarrierPresent()) ErrorExit(DoorError::exCarrierLost);
}

void Terminal::WriteLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  WriteText(line);
}

void Terminal::ClearScreen() {
  if (!run_.ansiMode) {
    for (int i = 0; i < kLinesWithoutAnsi; ++i) WriteLine("");
    return;
  }
  // ESC[2J homes the cursor on a DOS ANSI terminal, but not on xterm-class
  // ones: ESC[H makes every screen start at the top left on both. The
  // caller's sequence has no carrier test of its own: the next WriteText
  // notices a loss.
  if (!run_.localMode) serial_.SendText(std::string{kEsc} + "[2J" + kEsc + "[H");
  console_.ClearWindow();
}

void Terminal::SetColour(uint8_t colour) {
  // Only 1-15 have a colour on both screens; anything else changes nothing
  // rather than sending a sequence the caller's terminal cannot read.
  if (!run_.ansiMode || colour < 1 || colour >= kAnsiColours.size()) return;
  console_.SetTextColour(colour);
  if (!run_.localMode) {
    std::string sequence{kEsc};
    sequence += '[';
    sequence += kAnsiColours[colour];
    sequence += 'm';
    serial_.SendText(sequence);
  }
}

void Terminal::WriteColouredLine(uint8_t colour1, uint8_t colour2, uint8_t colour3,
                                 std::string_view part1, std::string_view part2,
                                 std::string_view part3) {
  SetColour(colour1);
  WriteText(Cut(part1, kMaxPartLength));
  SetColour(colour2);
  WriteText(Cut(part2, kMaxPartLength));
  SetColour(colour3);
  WriteLine(Cut(part3, kMaxPartLength));
}

}  // namespace kw
