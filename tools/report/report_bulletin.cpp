/*
 * Builds the bulletin as one string, top to bottom: title, rule, headings, the rows of two ranked
 * lists side by side, and a closing rule. PutBestTotal fills the left half of a row and
 * PutUploader the right, and the headings use the same widths as the rows, so the columns line up.
 * Text is added through Bulletin, which writes colour sequences only when asked, so both forms
 * share one layout.
 */
#include "tools/report/report_bulletin.h"

#include <array>
#include <string_view>

#include "common/cp865.h"
#include "common/text.h"
#include "door/engine/access_rules.h"
#include "door/terminal/ansi_colours.h"
#include "door/terminal/colours.h"

namespace kw::report {

namespace {

constexpr int kRankWidth = 4;
constexpr int kTotalNameWidth = 24;
constexpr int kTotalWidth = 9;
constexpr int kGapWidth = 3;
constexpr int kUploaderNameWidth = 19;
constexpr int kFilesWidth = 6;
constexpr int kKbWidth = 9;
constexpr int kLeftWidth = kRankWidth + kTotalNameWidth + kTotalWidth + kGapWidth;
// A full row is as wide as the rule: 40 for the left half and 4 + 19 + 6 + 9 = 38 for the right.
constexpr int kRuleWidth = 78;
constexpr int32_t kBytesPerKb = 1024;

class Bulletin {
 public:
  explicit Bulletin(bool coloured) : coloured_(coloured) {}

  void Colour(uint8_t colour) {
    // The mask keeps the index within 0 to 15.
    if (coloured_) text_ += "\x1B[" + std::string(kAnsiColours[colour & 0x0F]) + "m";
  }
  void Put(uint8_t colour, std::string_view part) {
    Colour(colour);
    text_ += part;
  }
  void EndLine() { text_ += "\r\n"; }
  // Moves the text out, so this must be the last call on a Bulletin.
  std::string Take() { return std::move(text_); }

 private:
  bool coloured_;
  std::string text_;
};

// A name as the bulletin shows it: control bytes as "?".
Text ShownName(std::string_view name) {
  Text shown(name);
  for (char& c : shown) {
    // Where char is signed, CP865 letters from 0x80 up are negative and would pass for control
    // bytes; the cast prevents that.
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

// Two digits and ". " make the four columns of kRankWidth: row 0 gives " 1. ", row 9 "10. ".
Text Rank(size_t index) { return PadLeft(NumToText(static_cast<int64_t>(index) + 1), 2) + ". "; }

// The left half; `more` when the right half has an entry on this row.
void PutBestTotal(Bulletin& b, const std::vector<RankedCaller>& list, size_t row, bool more) {
  if (row >= list.size()) {
    // Blanks stand in for the missing entry so that the uploader keeps its column; with nothing to
    // the right the row ends without trailing blanks.
    if (more) b.Put(kNormalColour, std::string(kLeftWidth, ' '));
    return;
  }
  const RankedCaller& caller = list[row];
  b.Put(kHighlightColour, Rank(row));
  b.Put(kGoodColour, PadRight(ShownName(caller.name), kTotalNameWidth));
  b.Put(kValueColour, PadLeft(NumToText(caller.total), kTotalWidth));
  if (more) b.Put(kNormalColour, std::string(kGapWidth, ' '));
}

void PutUploader(Bulletin& b, const std::vector<RankedCaller>& list, size_t row) {
  if (row >= list.size()) return;
  const RankedCaller& caller = list[row];
  b.Put(kHighlightColour, Rank(row));
  b.Put(kGoodColour, PadRight(ShownName(caller.name), kUploaderNameWidth));
  // The division drops the remainder, so 2047 bytes show as 1 KB.
  b.Put(kValueColour, PadLeft(NumToText(caller.filesUploaded), kFilesWidth) +
                          PadLeft(NumToText(caller.bytesUploaded / kBytesPerKb), kKbWidth));
}

}  // namespace

std::string ReportBulletin(const BoardReport& report, bool coloured) {
  Bulletin b(coloured);
  const Text date = DisplayDate(FormatYymmdd(report.date.year, report.date.month, report.date.day));
  b.Put(kValueColour, ShownName(report.config.bbsName) + " - the board at its best, " + date);
  b.EndLine();
  b.Put(kRuleColour, std::string(kRuleWidth, kHorizontal));
  b.EndLine();
  b.Put(kHeadingColour, PadRight("    Best totals", kRankWidth + kTotalNameWidth) +
                            PadLeft("points", kTotalWidth) + std::string(kGapWidth, ' ') +
                            PadRight("    Biggest uploaders", kRankWidth + kUploaderNameWidth) +
                            PadLeft("files", kFilesWidth) + PadLeft("KB", kKbWidth));
  b.EndLine();
  const std::vector<RankedCaller>& best = report.figures.bestTotals().callers();
  const std::vector<RankedCaller>& uploaders = report.figures.uploaders().callers();
  for (size_t row = 0; row < kListLength; ++row) {
    // The lists may differ in length; rows go on until both have run out.
    if (row >= best.size() && row >= uploaders.size()) break;
    PutBestTotal(b, best, row, row < uploaders.size());
    PutUploader(b, uploaders, row);
    b.EndLine();
  }
  b.Put(kRuleColour, std::string(kRuleWidth, kHorizontal));
  b.EndLine();
  // Leaves the terminal in the normal colour, not the rule's, for whatever is shown next.
  b.Colour(kNormalColour);
  return b.Take();
}

}  // namespace kw::report
