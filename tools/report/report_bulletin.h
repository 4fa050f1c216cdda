// The board's bulletin for MBBS to show its callers: the ten best totals
// beside the ten biggest uploaders, in the door's colours (ANSI, as the
// door's SetColour sends them) or without colour, CP865, CR LF line ends, no
// line wider than 79 columns so that no terminal wraps it. A control byte in
// a name is shown as "?", so no name can move the cursor or change colour.
//
//   <board name> - the board at its best, DD.MM.YY            (colour 14)
//   ───────────────────────────────────────────────── ...     (colour 13)
//     Best totals                  points     Biggest uploaders  files     KB
//    1. <name>                      <total>     1. <name>         <n>     <kb>
#pragma once

#include <string>

#include "tools/report/board_survey.h"

namespace kw::report {

// `coloured` false: the same text without one escape byte.
std::string ReportBulletin(const BoardReport& report, bool coloured);

}  // namespace kw::report
