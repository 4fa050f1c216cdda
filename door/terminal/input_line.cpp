#include <algorithm>
#include <string>

#include "common/counted_string.h"
#include "common/key_codes.h"
#include "door/terminal/colours.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

constexpr size_t kMaxFieldLength = 80;  // the result's capacity
constexpr size_t kMaxPromptLength = 80;

bool Printable(uint8_t key) { return (key >= 32 && key <= 126) || key >= 128; }

}  // namespace

Text Terminal::InputLine(std::string_view prompt, int maxLength, std::string_view initial) {
  // The result holds at most 80 characters; a longer field could show text
  // that is then lost.
  const size_t limit = static_cast<size_t>(std::clamp(maxLength, 0, int{kMaxFieldLength}));
  const bool oneCharacter = maxLength == 1;
  Text buffer = Cut(initial, kMaxPromptLength);

  SetColour(kPromptColour);
  WriteText(Cut(prompt, kMaxPromptLength));
  SetColour(kValueColour);
  // The initial text may come from a record; what Enter gives back is it
  // as it is.
  WriteText(VisibleText(buffer));
  const size_t room = limit > buffer.size() ? limit - buffer.size() : 0;
  for (size_t i = 0; i < room; ++i) WriteText(".");
  WriteText(std::string(room, static_cast<char>(kKeyBackspace)));

  const std::string erase = {static_cast<char>(kKeyBackspace), '.',
                             static_cast<char>(kKeyBackspace)};
  for (;;) {
    uint8_t key = WaitForKey();
    if (oneCharacter) key = FoldLatinKey(key);
    const char c = static_cast<char>(key);
    if (Printable(key)) {
      if (buffer.size() < limit) {
        buffer += c;
        WriteText(std::string_view(&c, 1));
      } else if (oneCharacter) {
        // The last character, so that the screen shows what the buffer holds
        // even when the initial text was longer than the field.
        buffer.back() = c;
        WriteText(std::string{static_cast<char>(kKeyBackspace), c});
      }
    } else if (key == kKeyBackspace || key == kKeyDelete) {
      // Linux telnet, xterm and PuTTY send DEL for the Backspace key.
      if (!buffer.empty()) {
        WriteText(erase);
        buffer.pop_back();
      }
    } else if (key == kKeyEnter || key == kKeyLineFeed) {
      SetColour(kPromptColour);
      WriteLine("");
      return buffer;
    } else if (key == kKeyCtrlY) {
      while (!buffer.empty()) {
        WriteText(erase);
        buffer.pop_back();
      }
    }
    if (oneCharacter && buffer.size() == 1) {
      // Only the local screen changes colour here; the caller gets no sequence.
      console_.SetTextColour(kPromptColour);
      WriteLine("");
      return buffer;
    }
  }
}

}  // namespace kw
