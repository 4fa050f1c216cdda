#include "door/screens/screen_header.h"

#include <string>

#include "common/cp865.h"

namespace kw {

void ShowHeader(Terminal& terminal) {
  terminal.SetColour(14);
  terminal.WriteLine("Kestrowan v1.11");
  terminal.SetColour(13);
  terminal.WriteLine(std::string(38, kHorizontal));
  terminal.WriteLine("");
}

}  // namespace kw
