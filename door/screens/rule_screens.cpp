/*
 * Draws the caller's rule screens from the configuration, with the caller's own limits added to
 * the time tables. Each screen starts through StartScreen, writes its lines in a fixed order and
 * then waits in AwaitClosingKey. ShowAccessRules alone looks at the key it gets back: T leads into
 * ShowTimeTables and then round to a fresh drawing of the rules. A colour stays in force until the
 * next one is set, so WriteDownloadRules relies on the one its caller chose.
 */
#include "door/screens/rule_screens.h"

#include <string>
#include <string_view>

#include "common/cp865.h"
#include "common/text.h"
#include "door/screens/screen_header.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

// PadLeft fills short numbers with blanks on the left and keeps only the first characters of
// longer ones: at width 5, 10 becomes "   10" and -12345 becomes "-1234".
constexpr int kPointWidth = 5;
// One narrower than the points columns: 45 minutes show as "  45" and 12345 as "1234".
constexpr int kMinutesWidth = 4;
constexpr int kStepPointsWidth = 5;

void StartScreen(Terminal& terminal) {
  terminal.ClearScreen();
  ShowHeader(terminal);
}

// What counts as switched off differs by kind of rule. The points threshold is off only at
// RuleNotUsed, so 0 and -50 are both printed; the three counts are off at 0; firstDayDownloads and
// autoAccess give a line when they are false, since true means no restriction.
void WriteDownloadRules(Terminal& terminal, const DoorConfig& config) {
  if (config.downloadAccessPoints != RuleNotUsed) {
    terminal.WriteLine(Cp865("■ You need to score at least ") +
                       NumToText(config.downloadAccessPoints) + " points");
  }
  if (config.resumeRequired) {
    // Cp865 turns each character outside ASCII into its single code page byte, here 0xFE for the
    // square and 0x8A for the accented e.
    terminal.WriteLine(Cp865("■ You have to write a resumè about yourself"));
  }
  if (!config.firstDayDownloads) {
    terminal.WriteLine(Cp865("■ You cannot download files the first day you visit the system"));
  }
  if (config.addressRequired) {
    terminal.WriteLine(Cp865("■ You have to enter a valid address when you register"));
  }
  if (config.minUploadKb != 0) {
    terminal.WriteLine(Cp865("■ You have to upload at least ") + NumToText(config.minUploadKb) +
                       "KB to get access to files");
  }
  if (config.minMessagesWritten != 0) {
    terminal.WriteLine(Cp865("■ You have to write at least ") +
                       NumToText(config.minMessagesWritten) + " messages to get access to files");
  }
  if (config.minMessagesReadDumped != 0) {
    terminal.WriteLine(Cp865("■ You have to read/dump at least ") +
                       NumToText(config.minMessagesReadDumped) +
                       " messages to get access to files");
  }
  if (!config.autoAccess) {
    terminal.WriteLine(
        Cp865("■ Kestrowan does not give automatic access to files, ask SysOp for access"));
    terminal.WriteLine("  when Kestrowan tells you that you now meet all the requirements.");
  }
}

// The rules that do not decide download access: open access and the time
// tables. The time tables count as in use by their step 1 minutes here.
void WriteOtherRules(Terminal& terminal, const DoorConfig& config) {
  const bool openInUse = config.openAccessPoints != RuleNotUsed;
  const bool bbsTimeInUse = config.bbsTimeMinutes[1] != RuleNotUsed;
  const bool fileTimeInUse = config.fileTimeMinutes[1] != RuleNotUsed;
  // Leaves before the heading is written, so a board with none of these rules shows no empty
  // section.
  if (!openInUse && !bbsTimeInUse && !fileTimeInUse) return;

  terminal.SetColour(kHighlightColour);
  terminal.WriteLine("");
  terminal.WriteLine("Other access rules:");
  terminal.WriteLine("");
  terminal.SetColour(kGoodColour);
  if (openInUse) {
    terminal.WriteLine(Cp865("■ You need to score at least ") + NumToText(config.openAccessPoints) +
                       " points to get OPEN access");
  }
  if (bbsTimeInUse) {
    terminal.WriteLine(
        Cp865("■ Points scored will determine your BBS time   (See the time table)"));
  }
  if (fileTimeInUse) {
    terminal.WriteLine(
        Cp865("■ Points scored will determine your file time  (See the time table)"));
  }
}

// One row of the point table. The weight is named by a pointer to member, so that one loop can
// read every field from whichever configuration it is given.
struct PointLine {
  std::string_view label;  // 27 characters, so the values line up
  int16_t DoorConfig::*value;
};

constexpr PointLine kPointLines[] = {
    {"1 uploaded file          = ", &DoorConfig::pointsPerUploadedFile},
    {"10 uploaded KBs          = ", &DoorConfig::pointsPer10UploadedKb},
    {"1 downloaded file        = ", &DoorConfig::pointsPerDownloadedFile},
    {"10 downloaded KBs        = ", &DoorConfig::pointsPer10DownloadedKb},
    {"1 message written        = ", &DoorConfig::pointsPerMessageWritten},
    {"100 messages read        = ", &DoorConfig::pointsPer100MessagesRead},
    {"100 messages dumped      = ", &DoorConfig::pointsPer100MessagesDumped},
    {"10 logons                = ", &DoorConfig::pointsPer10Logons},
    {"60 minutes online        = ", &DoorConfig::pointsPer60MinutesOnline},
    {"More DLs than msgs left  = ", &DoorConfig::pointsMoreDownloadsThanMessages},
};

// A threshold of 0 still gets its line, as only RuleNotUsed means off. `what` ends the sentence,
// as in "points to get access to files".
void WriteThreshold(Terminal& terminal, int16_t points, std::string_view what) {
  if (points == RuleNotUsed) return;
  terminal.WriteColouredLine(kHighlightColour, kValueColour, kHighlightColour, "You need at least ",
                             NumToText(points), " points to get access to " + std::string(what));
}

// Steps 2 to 4 of one time table under its heading; `kind` names the limit
// inside the step lines ("BBS" or "file").
void WriteTimeTable(Terminal& terminal, std::string_view heading, int16_t limit,
                    std::string_view kind, const OneBasedTable<int16_t, kTimeSteps>& minutes,
                    const OneBasedTable<int16_t, kTimeSteps>& points) {
  terminal.WriteLine("");
  terminal.SetColour(kValueColour);
  terminal.WriteLine(std::string(heading) + " (you now have " + NumToText(limit) + " minutes)");
  terminal.SetColour(kGoodColour);
  // The tables count from 1, so the last step is kTimeSteps itself. With 45 minutes at 100 points
  // the line reads "You get   45 minutes BBS time at   100 points".
  for (int step = 2; step <= kTimeSteps; ++step) {
    terminal.WriteLine("You get " + PadLeft(NumToText(minutes[step]), kMinutesWidth) + " minutes " +
                       std::string(kind) + " time at " +
                       PadLeft(NumToText(points[step]), kStepPointsWidth) + " points");
  }
}

}  // namespace

void ShowAccessRules(DoorContext& context) {
  Terminal& terminal = context.terminal;
  const DoorConfig& config = context.config;
  // Every pass draws the whole screen anew, because ShowTimeTables has cleared it. The key that
  // closes the time tables is dropped there and cannot end this loop.
  for (;;) {
    StartScreen(terminal);
    terminal.SetColour(kHighlightColour);
    terminal.WriteLine("Rules for getting access to files at " + VisibleText(config.bbsName) + ":");
    terminal.WriteLine("");
    terminal.SetColour(kGoodColour);
    WriteDownloadRules(terminal, config);
    WriteOtherRules(terminal, config);
    const uint8_t key = AwaitClosingKey(terminal, "Hit any key to exit, [T] to see the time table",
                                        kHighlightColour);
    if (key != 'T' && key != 't') return;
    ShowTimeTables(context);
  }
}

void ShowPointTable(DoorContext& context) {
  Terminal& terminal = context.terminal;
  const DoorConfig& config = context.config;
  StartScreen(terminal);
  terminal.SetColour(kHighlightColour);
  terminal.WriteLine("Point table for " + VisibleText(config.bbsName));
  terminal.WriteLine("");
  terminal.SetColour(kGoodColour);
  for (const PointLine& line : kPointLines) {
    const int16_t value = config.*line.value;
    // Only 0 hides a row; a negative weight such as -20 is listed with its sign.
    if (value == 0) continue;
    terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour, line.label,
                               PadLeft(NumToText(value), kPointWidth), " points");
  }
  terminal.WriteLine("");
  WriteThreshold(terminal, config.downloadAccessPoints, "files");
  WriteThreshold(terminal, config.openAccessPoints, "open doors");
  AwaitClosingKey(terminal, "Hit any key to exit", kHighlightColour);
}

void ShowTimeTables(DoorContext& context) {
  Terminal& terminal = context.terminal;
  const DoorConfig& config = context.config;
  StartScreen(terminal);
  terminal.SetColour(kHighlightColour);
  // Whether there are tables at all is told by the step 1 points, whether
  // each one is listed by its step 1 minutes; a table switched off whole
  // has both at RuleNotUsed, so the two agree.
  if (config.bbsTimePoints[1] == RuleNotUsed && config.fileTimePoints[1] == RuleNotUsed) {
    terminal.WriteLine("There are no rules for time limits at " + VisibleText(config.bbsName));
  } else {
    terminal.WriteLine("Time limit tables at " + VisibleText(config.bbsName));
    // Each table is tested by itself, so one may be listed without the other. With step 1 points
    // in use but both step 1 minutes at RuleNotUsed, the title stands alone above the prompt.
    if (config.bbsTimeMinutes[1] != RuleNotUsed) {
      WriteTimeTable(terminal, "BBS time limits", context.caller.bbs.bbsTimeLimit(), "BBS",
                     config.bbsTimeMinutes, config.bbsTimePoints);
    }
    if (config.fileTimeMinutes[1] != RuleNotUsed) {
      WriteTimeTable(terminal, "File time limits", context.caller.bbs.fileTimeLimit(), "file",
                     config.fileTimeMinutes, config.fileTimePoints);
    }
  }
  AwaitClosingKey(terminal, "Hit any key to exit", kHighlightColour);
}

}  // namespace kw
