/*
 * Draws a caller's points as three screens on the door's terminal. Score lines and box rules come
 * from two small helpers that share one set of column widths, while the statistics are driven by a
 * table that pairs a label with a score term and a counter. The figures come from ComputeScore,
 * TermPoints and SumComments, and nothing is kept between calls. The score table and the comment
 * list have their numbers before they write them, so a failing read leaves no half-drawn list. The
 * statistics and the comment list wait for a key before they return.
 */
#include "door/screens/score_screens.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "common/text.h"
#include "door/engine/score.h"
#include "door/screens/screen_header.h"
#include "door/store/comments.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

constexpr int kScoreWidth = 7;
constexpr int kPointsWidth = 8;
constexpr int kCounterWidth = 9;
// The score labels are padded to this width by hand and WriteScoreLine does not pad them, so a
// label of another length would move its bar out of line with the joint in BoxRule.
constexpr size_t kLabelWidth = 16;
// One space and seven digits take 8 columns, so a rule runs two columns past the numbers.
constexpr size_t kValueColumnWidth = 10;
constexpr size_t kStatsRuleWidth = 61;

void WriteScoreLine(Terminal& terminal, std::string_view label, int32_t value) {
  terminal.WriteColouredLine(kGoodColour, kFrameColour, kValueColour, label,
                             std::string{kVertical} + " ", PadLeft(NumToText(value), kScoreWidth));
}

// A box rule: `fill` under the label, `join` under the "│", `fill` under
// the value.
std::string BoxRule(char fill, char join) {
  return std::string(kLabelWidth, fill) + join + std::string(kValueColumnWidth, fill);
}

// One row of the statistics. The member function pointer lets a single loop read a different
// counter for each row.
struct StatsLine {
  std::string_view label;  // 22 characters
  ScoreTerm term;
  int32_t (BbsUser::*counter)() const;
  std::string_view unit;
};

constexpr StatsLine kStatsLines[] = {
    {"Files uploaded        ", stFilesUploaded, &BbsUser::filesUploaded, " files"},
    {"Bytes uploaded        ", stBytesUploaded, &BbsUser::bytesUploaded, " bytes"},
    {"Files downloaded      ", stFilesDownloaded, &BbsUser::filesDownloaded, " files"},
    {"Bytes downloaded      ", stBytesDownloaded, &BbsUser::bytesDownloaded, " Bytes"},
    {"Messages written      ", stMessagesWritten, &BbsUser::messagesWritten, " messages"},
    {"Messages read         ", stMessagesRead, &BbsUser::messagesRead, " messages"},
    {"Messages dumped       ", stMessagesDumped, &BbsUser::messagesDumped, " messages"},
    {"Logins                ", stLogins, &BbsUser::logins, " visits"},
    {"Minutes used on BBS   ", stMinutesUsed, &BbsUser::minutesUsed, " minutes"},
};

}  // namespace

void ShowScoreTable(DoorContext& context, const BbsUser& bbsUser, const DoorUser& doorUser) {
  Terminal& terminal = context.terminal;
  // Computed before the first write: when KW.CMT cannot be read, the run ends here with nothing of
  // the table sent.
  const Score score = ComputeScore(bbsUser, doorUser, context.config, context.files);
  WriteScoreLine(terminal, "Points scored   ", score.scored);
  WriteScoreLine(terminal, "Bonus points    ", score.bonus);
  WriteScoreLine(terminal, "Upgrade points  ", score.upgrade);
  terminal.SetColour(kFrameColour);
  terminal.WriteLine(BoxRule(kHorizontal, kCross));
  WriteScoreLine(terminal, "Total points    ", score.total);
  terminal.SetColour(kFrameColour);
  terminal.WriteLine(BoxRule(kDoubleHorizontal, kDoubleUpSingle));
}

void ShowDetailedStats(DoorContext& context, const BbsUser& bbsUser) {
  Terminal& terminal = context.terminal;
  const DoorConfig& config = context.config;
  terminal.ClearScreen();
  ShowHeader(terminal);
  terminal.WriteColouredLine(kGoodColour, kValueColour, kHighlightColour, "Points for            ",
                             "Points scored", "       Your stats");
  terminal.SetColour(kNormalColour);
  terminal.WriteLine(std::string(kStatsRuleWidth, kHorizontal));
  for (const StatsLine& line : kStatsLines) {
    // Both numbers are fitted to fixed widths, so 1234567890 downloaded bytes, ten digits, show as
    // 123456789 in the nine columns.
    terminal.WriteColouredLine(
        kGoodColour, kValueColour, kHighlightColour, line.label,
        PadLeft(NumToText(TermPoints(line.term, bbsUser, config)), kPointsWidth),
        "       " + PadLeft(NumToText((bbsUser.*line.counter)()), kCounterWidth) +
            std::string(line.unit));
  }
  // Strictly more: 4 files against 4 messages add no line. The configured points may be negative
  // and show their sign.
  if (bbsUser.filesDownloaded() > bbsUser.messagesWritten()) {
    terminal.WriteLine("");
    terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour,
                               "For having DLed more files than you have written msgs you get ",
                               NumToText(config.pointsMoreDownloadsThanMessages), " points");
  }
  AwaitClosingKey(terminal, "Hit any key to exit", kHighlightColour);
}

int32_t ShowCommentList(DoorContext& context, const DoorUser& doorUser) {
  Terminal& terminal = context.terminal;
  terminal.ClearScreen();
  ShowHeader(terminal);
  // The chain is read whole before anything is written: KW.CMT is held
  // exclusively during the walk, and other nodes should not wait on this
  // caller's line speed.
  std::vector<CommentRecord> chain;
  // The callback copies each record, so the texts are still there when the walk is over. A broken
  // chain ends the run inside this call, with just the header sent.
  const int32_t sum = SumComments(context.files, doorUser, [&chain](const CommentRecord& comment) {
    chain.push_back(comment);
  });
  for (const CommentRecord& comment : chain) {
    terminal.SetColour(kHighlightColour);
    // Control bytes are replaced on the way out only; the stored comment is not touched.
    terminal.WriteLine(VisibleText(comment.text));
    terminal.SetColour(kValueColour);
    terminal.WriteLine("Points given = " + NumToText(comment.points));
    terminal.WriteLine("");
  }
  terminal.SetColour(kHeadingColour);
  terminal.WriteLine("You have a total of " + NumToText(sum) + " extra points.");
  AwaitClosingKey(terminal, "Hit any key to exit", kValueColour);
  return sum;
}

}  // namespace kw
