/*
 * Builds the report page as one string from a finished BoardReport, reading no file itself.
 * ReportPage writes the head and then calls one function per section, in the order they stand on
 * the page; each appends its markup to the same Page, whose string is taken at the end. Page
 * escapes nothing, so text that comes from the board's files has to go through HtmlText where it
 * is put in. Numbers and the fixed labels go in as they are. The section ids and the cell markup
 * are what the page test searches for.
 */
#include "tools/report/report_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

#include "common/cp865.h"
#include "door/engine/access_rules.h"

namespace kw::report {

namespace {

// Goes as it is into the page's one style element. The section functions rely on its classes: "n"
// for number cells, "name" for callers' names, which may break anywhere, and "wide" for a column
// dropped below 30rem. min(100%,26rem) keeps a grid column from being wider than a small screen:
// at 20rem the column is 20rem, not 26.
constexpr std::string_view kStyle =
    ":root{color-scheme:light}"
    "*{box-sizing:border-box}"
    "body{font-family:system-ui,-apple-system,'Segoe UI',sans-serif;color:#1d2329;background:#fff;"
    "margin:0 auto;padding:1rem;max-width:78rem;line-height:1.35}"
    "h1{font-size:1.7rem;margin:0 0 .2rem}"
    "h2{font-size:1.1rem;margin:0 0 .5rem}"
    ".sub{margin:0 0 1rem;color:#4a545e}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,26rem),1fr));"
    "gap:1rem;margin-bottom:1rem}"
    "section{border:1px solid #cfd6dc;border-radius:6px;padding:.8rem;min-width:0;"
    "break-inside:avoid;margin-bottom:1rem}"
    ".grid section{margin-bottom:0}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{padding:.2rem .4rem;text-align:left;border-bottom:1px solid #e6eaee;"
    "vertical-align:top}"
    "th{font-weight:600}"
    ".n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}"
    ".name{overflow-wrap:anywhere;min-width:7rem}"
    ".scroll{overflow-x:auto}"
    ".none{color:#4a545e;font-style:italic}"
    "svg{display:block;width:100%;height:auto;max-height:22rem}"
    "svg text{font-family:inherit}"
    ".legend{display:flex;flex-wrap:wrap;gap:.3rem 1rem;margin:.4rem 0;padding:0;"
    "list-style:none;font-size:.9rem}"
    ".legend span{display:inline-block;width:.8rem;height:.8rem;margin-right:.3rem;"
    "vertical-align:-.1rem}"
    "details{margin-top:.5rem}"
    "#days{font-size:.85rem}#days th{white-space:normal}"
    "@media (max-width:30rem){.wide{display:none}}"
    "@media print{body{max-width:none;padding:0}section{border-color:#888}"
    "details>*{display:block}}";

// One colour for each kind of change in the log chart, in LogKind order.
constexpr std::array<std::string_view, kLogKindCount> kKindColours = {
    "#2e7d32", "#c62828", "#1565c0", "#6a1b9a", "#00838f", "#ef6c00", "#5d4037", "#455a64",
};

// Page takes text only, so numbers pass through here. The 64-bit parameter holds byte counts and
// bin bounds as well as the smaller counts.
std::string Num(int64_t value) { return std::to_string(value); }

// Pads to two digits, 3 to "03"; a longer number is kept whole. 16 bytes hold any 32-bit int with
// its sign.
std::string Two(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string IsoDate(const platform::DateTime& at) {
  return std::to_string(at.year) + "-" + Two(at.month) + "-" + Two(at.day);
}

// Collects the markup in one growing string. operator<< returns the page so that pieces can be
// chained, and it adds them raw.
class Page {
 public:
  Page& operator<<(std::string_view text) {
    html_ += text;
    return *this;
  }
  // Moves the string out, so this is the last call on a page.
  std::string Take() { return std::move(html_); }

 private:
  std::string html_;
};

// The label goes in unescaped: pass only fixed text, never a name from the files.
void CountRow(Page& page, std::string_view label, int64_t count) {
  page << "<tr><th scope=\"row\">" << label << "</th><td class=\"n\">" << Num(count)
       << "</td></tr>";
}

// Two views of the same callers side by side. On the test board both tables add up to its 11
// callers: 3+3+1+4 by access and 7+1+1+2 by state.
void States(Page& page, const StateCounts& s) {
  page << "<div class=\"grid\"><section id=\"access\"><h2>Callers by access</h2><table>";
  CountRow(page, "Download and open access", s.downloadAndOpen);
  CountRow(page, "Download access only", s.downloadOnly);
  CountRow(page, "Open access only", s.openOnly);
  CountRow(page, "Neither", s.neither);
  page << "</table></section><section id=\"states\"><h2>Callers by state</h2><table>";
  CountRow(page, "Ordinary rules", s.normal);
  CountRow(page, "Frozen", s.frozen);
  CountRow(page, "Immune to the rules", s.immune);
  CountRow(page, "Administrators, SysOp and CoSysOps", s.exempt);
  page << "</table></section></div>";
}

// The name and the colour are views of string literals, so they outlive the list they are kept in.
struct Threshold {
  std::string_view name;
  int16_t points;
  std::string_view colour;
};

// Draws the bins as bars in SVG units, lays the thresholds over them and repeats the numbers in a
// table that folds out. In SVG y grows downwards: the baseline is at 196 and the tallest bar
// reaches up to 34.
void HistogramSection(Page& page, const BoardReport& report) {
  const Histogram h = MakeHistogram(report.figures.totals());
  std::vector<Threshold> thresholds;
  // A threshold the board does not use gets neither a line nor a legend entry. The order here
  // decides the height of the labels: the first stands at y 12, the second at 23.
  if (RuleUsed(report.config.downloadAccessPoints)) {
    thresholds.push_back({"download access", report.config.downloadAccessPoints, "#c62828"});
  }
  if (RuleUsed(report.config.openAccessPoints)) {
    thresholds.push_back({"open access", report.config.openAccessPoints, "#1565c0"});
  }
  page << "<section id=\"histogram\"><h2>Total points</h2>";
  // This must come before the drawing: with no bins there is no largest count to read, and the bar
  // width would be divided by zero.
  if (h.counts.empty()) {
    page << "<p class=\"none\">No callers.</p></section>";
    return;
  }
  constexpr double kLeft = 8;
  constexpr double kRight = 592;
  constexpr double kTop = 34;
  constexpr double kBottom = 196;
  const auto bins = static_cast<double>(h.counts.size());
  // The points covered by all the bins. 12 bins of 50 are 600 points on 584 units, so a bar gets
  // 48.7 units.
  const double span = bins * static_cast<double>(h.width);
  const double barWidth = (kRight - kLeft) / bins;
  const int32_t most = *std::max_element(h.counts.begin(), h.counts.end());
  // From points to x. With bins from -50 over 600 points, 300 gives 8 + 350/600 * 584 = 348.7. The
  // clamp puts a value outside the bins on the nearest edge instead of off the chart.
  auto xOf = [&](int64_t points) {
    const double x = kLeft + (static_cast<double>(points - h.lo) / span) * (kRight - kLeft);
    return std::clamp(x, kLeft, kRight);
  };
  page << "<svg viewBox=\"0 0 600 226\" role=\"img\" aria-label=\"Histogram of the callers' "
          "total points\">";
  page << "<line x1=\"8\" y1=\"196\" x2=\"592\" y2=\"196\" stroke=\"#888\"/>";
  char text[256];
  for (size_t i = 0; i < h.counts.size(); ++i) {
    // Scaled to the fullest bin: a count of 1 where the most is 3 gives 162 * 1 / 3 = 54 units.
    // The constants are doubles, so nothing is cut to whole numbers on the way.
    const double height = most > 0 ? (kBottom - kTop) * h.counts[i] / most : 0;
    const double x = kLeft + barWidth * static_cast<double>(i);
    // One unit is taken off at each side so that neighbouring bars do not touch, and a bar stays
    // at least 1 wide however many bins there are.
    std::snprintf(text, sizeof text,
                  "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#78909c\"/>",
                  x + 1, kBottom - height, std::max(barWidth - 2, 1.0), height);
    page << text;
    // An empty bin keeps its rectangle, of height 0, but gets no number. The number stands 3 units
    // above the bar, at y 31 for the tallest, just below the two rows of threshold labels.
    if (h.counts[i] > 0) {
      std::snprintf(text, sizeof text,
                    "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" text-anchor=\"middle\">%d</text>",
                    x + barWidth / 2, kBottom - height - 3, h.counts[i]);
      page << text;
    }
  }
  // The axis: the lowest and the highest bound, and a few between.
  const size_t labelEvery = std::max<size_t>(1, (h.counts.size() + 4) / 5);
  // Runs over the bounds, one more than the bins, hence the <=. 12 bins give a step of 3 and the
  // labels -50, 100, 250, 400 and 550. The step is a fifth of the bins rounded up, so there are at
  // most six labels.
  for (size_t i = 0; i <= h.counts.size(); i += labelEvery) {
    const int64_t bound = h.lo + static_cast<int64_t>(i) * h.width;
    // The text is centred on its bound; keeping it 12 units in from both ends stops the outermost
    // numbers from being cut at the edge of the drawing.
    std::snprintf(text, sizeof text,
                  "<text x=\"%.1f\" y=\"212\" font-size=\"13\" text-anchor=\"middle\">",
                  std::clamp(xOf(bound), kLeft + 12, kRight - 12));
    page << text << Num(bound) << "</text>";
  }
  for (size_t t = 0; t < thresholds.size(); ++t) {
    const double x = xOf(thresholds[t].points);
    // The label stands on the side with more room: right of the line in the left half, left of it
    // in the right half. Each threshold starts 11 units lower than the one before, so labels of
    // close thresholds do not cover each other. Both elements take about 180 of the buffer's 256
    // characters, and snprintf would cut a longer text short. The colours are copied to
    // std::string because %s needs a closing zero, which a string_view does not promise.
    std::snprintf(text, sizeof text,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"196\" stroke=\"%s\" "
                  "stroke-width=\"2\" stroke-dasharray=\"5 3\"/>"
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"13\" fill=\"%s\" text-anchor=\"%s\">",
                  x, 12.0 + 11 * static_cast<double>(t), x,
                  std::string(thresholds[t].colour).c_str(), x < 300 ? x + 3 : x - 3,
                  12.0 + 11 * static_cast<double>(t), std::string(thresholds[t].colour).c_str(),
                  x < 300 ? "start" : "end");
    page << text << thresholds[t].name << " " << Num(thresholds[t].points) << "</text>";
  }
  page << "</svg><ul class=\"legend\">";
  for (const Threshold& t : thresholds) {
    page << "<li><span style=\"background:" << t.colour << "\"></span>" << t.name << " from "
         << Num(t.points) << " points</li>";
  }
  if (thresholds.empty()) page << "<li>No points threshold is used.</li>";
  page << "</ul><details><summary>The bins (" << Num(h.width)
       << " points each)</summary><table id=\"bins\"><tr><th>Points</th><th "
          "class=\"n\">Callers</th></tr>";
  // The upper bound shown is the last value inside the bin, so the ranges do not overlap: -50 to
  // -1, then 0 to 49.
  for (size_t i = 0; i < h.counts.size(); ++i) {
    const int64_t from = h.lo + static_cast<int64_t>(i) * h.width;
    page << "<tr><td>" << Num(from) << " to " << Num(from + h.width - 1) << "</td><td class=\"n\">"
         << Num(h.counts[i]) << "</td></tr>";
  }
  page << "</table></details></section>";
}

// Shows the callers in the list's own order; nothing is sorted or left out here.
void NearAccess(Page& page, const RankedList& list) {
  page << "<section id=\"near\"><h2>Closest to their next access</h2>";
  if (list.callers().empty()) {
    page << "<p class=\"none\">No caller lacks an access by points.</p></section>";
    return;
  }
  // The total is left out on a phone's width.
  page << "<div class=\"scroll\"><table><tr><th>Caller</th><th>Next</th><th class=\"n\">Points "
          "short</th><th class=\"n wide\">Total</th></tr>";
  for (const RankedCaller& c : list.callers()) {
    // Anything but naDownload is shown as open access, so a new kind of next access needs a case
    // of its own here.
    page << "<tr><td class=\"name\">" << HtmlText(c.name) << "</td><td>"
         << (c.next == naDownload ? "download access" : "open access") << "</td><td class=\"n\">"
         << Num(c.pointsShort) << "</td><td class=\"n wide\">" << Num(c.total) << "</td></tr>";
  }
  page << "</table></div></section>";
}

// Serves both toplists: `uploads` picks which pair of figures is shown and must fit the list
// passed. The id and the heading go in unescaped.
void Movers(Page& page, std::string_view id, std::string_view heading, const RankedList& list,
            bool uploads) {
  page << "<section id=\"" << id << "\"><h2>" << heading << "</h2>";
  if (list.callers().empty()) {
    page << "<p class=\"none\">Nobody yet.</p></section>";
    return;
  }
  page << "<div class=\"scroll\"><table><tr><th class=\"n\">#</th><th>Caller</th><th "
          "class=\"n\">Files</th><th class=\"n\">Bytes</th></tr>";
  for (size_t i = 0; i < list.callers().size(); ++i) {
    const RankedCaller& c = list.callers()[i];
    // The rank is simply the place in the list, so the list has to come sorted; callers with equal
    // figures still get different numbers.
    page << "<tr><td class=\"n\">" << Num(static_cast<int64_t>(i) + 1) << "</td><td class=\"name\">"
         << HtmlText(c.name) << "</td><td class=\"n\">"
         << Num(uploads ? c.filesUploaded : c.filesDownloaded) << "</td><td class=\"n\">"
         << Num(uploads ? c.bytesUploaded : c.bytesDownloaded) << "</td></tr>";
  }
  page << "</table></div></section>";
}

// The map is ordered by its key, so the rows run from the shortest limit to the longest. `used`
// only adds the note below the table: the counts are shown either way, since callers have a limit
// even when the door does not set it.
void TimeLimits(Page& page, std::string_view id, std::string_view heading,
                const std::map<int16_t, int32_t>& limits, bool used) {
  page << "<section id=\"" << id << "\"><h2>" << heading
       << "</h2><table><tr><th>Minutes</th><th "
          "class=\"n\">Callers</th></tr>";
  for (const auto& [minutes, callers] : limits) {
    page << "<tr><td>" << Num(minutes) << "</td><td class=\"n\">" << Num(callers) << "</td></tr>";
  }
  page << "</table>";
  if (!used)
    page << "<p class=\"none\">The time table is not used: limits stay as MBBS has them.</p>";
  page << "</section>";
}

void LogSection(Page& page, const BoardReport& report) {
  page << "<section id=\"log\"><h2>Changes in KW.LOG, the last " << Num(kLogDays) << " days</h2>";
  // Without a log there is nothing to read through report.log, so the section has to end before
  // the line below.
  if (!report.log) {
    page << "<p class=\"none\">There is no KW.LOG.</p></section>";
    return;
  }
  const LogDays& log = *report.log;
  // `most` is the busiest day's sum and sets the scale of the chart; `all` only tells whether
  // there is anything to list. On the test board the days have 1, 5 and 4 changes, so `most` is 5
  // and `all` 10.
  int32_t most = 0;
  int32_t all = 0;
  for (const auto& day : log.counts()) {
    int32_t sum = 0;
    for (const int32_t n : day) sum += n;
    most = std::max(most, sum);
    all += sum;
  }
  constexpr double kLeft = 8;
  constexpr double kBottom = 196;
  constexpr double kHeight = 180;
  const double barWidth = 584.0 / kLogDays;
  page << "<svg viewBox=\"0 0 600 226\" role=\"img\" aria-label=\"Changes per day by kind\">"
          "<line x1=\"8\" y1=\"196\" x2=\"592\" y2=\"196\" stroke=\"#888\"/>";
  char text[256];
  // One stacked bar a day: y starts at the baseline and each kind moves it up by its own height,
  // so the next kind sits on top. With `most` at 5, a kind with 2 changes is 180 * 2 / 5 = 72
  // units high, and the busiest day fills all 180.
  for (int d = 0; d < kLogDays; ++d) {
    double y = kBottom;
    const auto& day = log.counts()[static_cast<size_t>(d)];
    for (int k = 0; k < kLogKindCount; ++k) {
      const int32_t n = day[static_cast<size_t>(k)];
      if (n == 0 || most == 0) continue;
      const double height = kHeight * n / most;
      y -= height;
      std::snprintf(text, sizeof text,
                    "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>",
                    kLeft + barWidth * d + 1, y, barWidth - 2, height,
                    std::string(kKindColours[static_cast<size_t>(k)]).c_str());
      page << text;
    }
    // About one label a week, as there is no room for more. With 30 days these are the days 1, 8,
    // 15, 22 and 29; the second test keeps the last day labelled should kLogDays change.
    if (d % 7 == 1 || d == kLogDays - 1) {
      const platform::DateTime date = log.DateOf(d);
      std::snprintf(
          text, sizeof text,
          "<text x=\"%.1f\" y=\"212\" font-size=\"13\" text-anchor=\"middle\">%s.%s</text>",
          kLeft + barWidth * (d + 0.5), Two(date.day).c_str(), Two(date.month).c_str());
      page << text;
    }
  }
  page << "</svg><ul class=\"legend\">";
  // The legend names the kinds in the order of the colours, with or without changes. A kind added
  // to the count needs its colour in kKindColours too: an entry left out there compiles as empty
  // text and the bar loses its fill.
  for (int k = 0; k < kLogKindCount; ++k) {
    page << "<li><span style=\"background:" << kKindColours[static_cast<size_t>(k)] << "\"></span>"
         << kLogKindNames[static_cast<size_t>(k)] << "</li>";
  }
  page << "</ul>";
  // The chart's frame and legend are drawn in any case; only the table gives way to a sentence.
  if (all == 0) {
    page << "<p class=\"none\">No changes in these days.</p>";
  } else {
    page << "<div class=\"scroll\"><table id=\"days\"><tr><th>Day</th>";
    for (const std::string_view name : kLogKindNames) page << "<th class=\"n\">" << name << "</th>";
    page << "</tr>";
    for (int d = 0; d < kLogDays; ++d) {
      const auto& day = log.counts()[static_cast<size_t>(d)];
      int32_t sum = 0;
      for (const int32_t n : day) sum += n;
      // Days without changes are left out, so the table is as long as the days that had some.
      if (sum == 0) continue;
      page << "<tr><td>" << IsoDate(log.DateOf(d)) << "</td>";
      for (const int32_t n : day) page << "<td class=\"n\">" << Num(n) << "</td>";
      page << "</tr>";
    }
    page << "</table></div>";
  }
  // Stands outside the test above, so lines that could not be read are told even when no change
  // was counted.
  if (log.unreadable() > 0) {
    page << "<p class=\"none\">" << Num(log.unreadable())
         << (log.unreadable() == 1 ? " line of KW.LOG is" : " lines of KW.LOG are")
         << " not of the log's form and not counted.</p>";
  }
  page << "</section>";
}

}  // namespace

// Converts first and escapes after, byte by byte. That works on UTF-8 because the bytes of a
// longer character are all 0x80 or above and never look like one of the five characters replaced.
// The text is gone through once, so the & of an escape just written is not escaped again. Text
// already escaped must not come in here: &lt; would turn into &amp;lt;.
std::string HtmlText(std::string_view cp865) {
  std::string out;
  for (const char c : Cp865ToUtf8(cp865)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ReportPage(const BoardReport& report) {
  Page page;
  // Escaped once here, then used in both the title and the heading.
  const std::string name = HtmlText(report.config.bbsName);
  const std::string when =
      IsoDate(report.date) + " " + Two(report.date.hour) + ":" + Two(report.date.minute);
  // The policy forbids the browser to run scripts or load anything but inline styles and data:
  // images. A script or an outside font or style sheet added to the page would be blocked until
  // this line allows it.
  page << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "style-src 'unsafe-inline'; img-src data:\">"
          "<title>"
       << name << " - board report " << IsoDate(report.date) << "</title><style>" << kStyle
       << "</style></head><body><header><h1>" << name << "</h1><p class=\"sub\">Board report of "
       << when << " &middot; <strong id=\"callers\">" << Num(report.figures.states().callers)
       << "</strong> callers &middot; " << Num(report.doorRecords) << " door records</p></header>";
  States(page, report.figures.states());
  HistogramSection(page, report);
  // States brings its own grid and the histogram takes the full width; the sections from here on
  // are put into grids by this function, so each opening div needs its closing one below.
  page << "<div class=\"grid\">";
  NearAccess(page, report.figures.nearAccess());
  Movers(page, "uploaders", "Top uploaders", report.figures.uploaders(), true);
  Movers(page, "downloaders", "Top downloaders", report.figures.downloaders(), false);
  page << "</div><div class=\"grid\">";
  // The entry at index 1 decides whether the whole time table counts as used, here and for the
  // files below.
  TimeLimits(page, "bbs-time", "BBS time limits", report.figures.bbsTimeLimits(),
             RuleUsed(report.config.bbsTimeMinutes[1]));
  TimeLimits(page, "file-time", "File time limits", report.figures.fileTimeLimits(),
             RuleUsed(report.config.fileTimeMinutes[1]));
  page << "</div>";
  LogSection(page, report);
  page << "</body></html>\n";
  return page.Take();
}

}  // namespace kw::report
