/*
 * Ends a run early in two stages: a throw that carries nothing but a number, then, once caught,
 * closing the port and reporting on the local console. Text and silence are both looked up from
 * that number, so the table and the printing ranges have to agree.
 */
#include "door/terminal/door_exit.h"

#include <array>
#include <string>

#include "common/counted_string.h"
#include "common/text.h"
#include "door/terminal/serial_driver.h"
#include "platform/console.h"

namespace kw {

namespace {

// The position is the code, so the blanks at 0 and 10 to 12 must stay to keep 13 on KW.IDX.
constexpr std::array<std::string_view, 16> kErrorTexts = {
    "",
    "Error reading configuration file KWCONFIG.TXT",
    "Error reading/updating internal CFG file KW.CFG",
    "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]",
    "Unable to open userfile USERS.DAT",
    "Unable to open KW userfile KW.USR",
    "Error reading KW userfile KW.USR",
    "Error updating KW userfile KW.USR",
    "Not enough memory to continue",
    "Error updating userfile USERS.DAT",
    "",  // 10: options menu visit limit
    "",  // 11: time-out
    "",  // 12: carrier lost
    "Error reading userindexfile KW.IDX",
    "Error changing default directory",
    "Error accessing commentfile KW.CMT",
};

constexpr size_t kMaxErrorTextLength = 100;

}  // namespace

void ErrorExit(int code) { throw DoorExit{code}; }

std::string_view ErrorExitText(int code) {
  // Compared while still signed, since -1 cast to size_t would become a huge index.
  if (code < 0 || code >= static_cast<int>(kErrorTexts.size())) return {};
  return kErrorTexts[static_cast<size_t>(code)];
}

bool ErrorExitPrints(int code) { return (code >= 1 && code <= 9) || (code >= 13 && code <= 15); }

void FinishErrorExit(platform::Console& console, SerialDriver& serial, int code) {
  serial.ClosePort();
  const bool prints = ErrorExitPrints(code);
  if (prints) console.Write("\r\nError #" + NumToText(code) + "!\r\n");
  const Text text = Cut(ErrorExitText(code), kMaxErrorTextLength);
  // Comes after the number line, which so keeps the colour in use; silent codes get the change
  // too.
  console.SetTextColour(platform::pcWhite);
  if (prints) console.Write(text + "\r\n");
}

}  // namespace kw
