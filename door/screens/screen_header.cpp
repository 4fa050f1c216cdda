#include "door/screens/screen_header.h"

#include <string>

#include "common/cp865.h"
#include "door/terminal/colours.h"

namespace kw {

void ShowHeader(Terminal& terminal) {
  terminal.SetColour(kValueColour);
  terminal.WriteLine("Kestrowan v1.11");
  terminal.SetColour(kRuleColour);
  terminal.WriteLine(std::string(38, kHorizontal));
  terminal.WriteLine("");
}

}  // namespace kw
