/*
 * Draws the lines at the top of a screen and runs the one-key prompt that closes it, ending the
 * run when no key comes.
 */
#include "door/screens/screen_header.h"

#include <string>

#include "common/cp865.h"
#include "common/version.h"
#include "door/terminal/colours.h"
#include "door/terminal/key_set.h"

namespace kw {

void ShowHeader(Terminal& terminal) {
  terminal.SetColour(kValueColour);
  terminal.WriteLine(std::string(kProgramTitle));
  terminal.SetColour(kRuleColour);
  terminal.WriteLine(std::string(38, kHorizontal));
  terminal.WriteLine("");
}

uint8_t AwaitClosingKey(Terminal& terminal, std::string_view text, uint8_t keyColour) {
  constexpr int16_t kSeconds = 60;
  // The range starts at 1 because 0 is how PromptHotKey reports that the time ran out.
  const uint8_t key =
      terminal.PromptHotKey(text, KeySet::Range(1, 255), kPromptColour, keyColour, kSeconds);
  if (key == 0) terminal.TimeoutExit();
  return key;
}

}  // namespace kw
