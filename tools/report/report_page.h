// The board report as one self-contained HTML page for the SysOp: no
// script, no fetch of anything (the styles and the charts are inline CSS and
// SVG), laid out for a wide screen and a phone, and printable. It shows the
// board's name, the date and the number of callers; callers by access and by
// state; a histogram of the totals with the download and open access
// thresholds drawn on it; the callers closest to their next access; the top
// uploaders and downloaders; how many callers get each BBS and file time
// limit; and the log's changes per day over the last 30 days.
//
// Every name comes from the files (caller input): it is turned from CP865
// into UTF-8 and escaped, so it only ever shows as text.
#pragma once

#include <string>
#include <string_view>

#include "tools/report/board_survey.h"

namespace kw::report {

// `cp865` as UTF-8 text safe between tags and inside quoted attributes.
std::string HtmlText(std::string_view cp865);

// The whole page, UTF-8.
std::string ReportPage(const BoardReport& report);

}  // namespace kw::report
