/*
 * Runs the caller's dialogue as nested loops around single-key prompts. MainMenu draws the
 * options, takes one key through Ask, which ends the run on silence, folds it to a capital and
 * hands control to the matching screen; when that screen returns, the next pass draws the options
 * afresh. ScoreLoop does the same one level down for the score table. All steps share the
 * DoorContext, whose run.visitStart is read and rewritten by the visit limit between key and
 * screen.
 */
#include "door/main_menu.h"

#include <string>
#include <string_view>

#include "common/cp865.h"
#include "common/key_codes.h"
#include "door/core/door_exit.h"
#include "door/screens/rule_screens.h"
#include "door/screens/score_screens.h"
#include "door/screens/screen_header.h"
#include "door/screens/user_editor.h"
#include "door/screens/user_report.h"
#include "door/terminal/colours.h"
#include "door/terminal/key_set.h"

namespace kw {

namespace {

constexpr int16_t kPromptSeconds = 60;
constexpr int32_t kVisitLimitSeconds = 180;

// Esc and the given capitals in both cases.
KeySet MenuKeys(std::string_view capitals) {
  KeySet keys = KeySet::Of(capitals);
  keys.Add(kKeyEscape);
  // The shift to lower case works for A to Z only: 'Q' is 81, and 81 - 65 + 97 gives 113, 'q'.
  for (char c : capitals) keys.Add(static_cast<uint8_t>(c - 'A' + 'a'));
  return keys;
}

uint8_t Ask(Terminal& terminal, std::string_view text, const KeySet& keys) {
  const uint8_t key =
      terminal.PromptHotKey(text, keys, kPromptColour, kHighlightColour, kPromptSeconds);
  // Zero stands for no key in time; TimeoutExit ends the run, so callers need not test for it.
  if (key == 0) terminal.TimeoutExit();
  return key;
}

bool IsAdministrator(const DoorContext& context) {
  return context.caller.bbs.HasFlag(afSysop) || context.caller.door.isAdministrator;
}

void WriteOption(Terminal& terminal, char letter, std::string_view rest) {
  // The view points at this call's own copy of the letter and must not be kept. 'R' and "]ules"
  // come out as "[R]ules".
  terminal.WriteColouredLine(kValueColour, kHighlightColour, kValueColour, "[",
                             std::string_view(&letter, 1), rest);
}

void WriteHeading(Terminal& terminal, std::string_view heading) {
  terminal.SetColour(kHeadingColour);
  terminal.WriteLine(heading);
  terminal.SetColour(kNormalColour);
  // One byte per column, so the rule is as long as the heading: 8 for "Options:".
  terminal.WriteLine(std::string(heading.size(), kHorizontal));
}

void ShowOptions(Terminal& terminal, bool administrator) {
  terminal.ClearScreen();
  ShowHeader(terminal);
  WriteHeading(terminal, "Options:");
  WriteOption(terminal, 'R', "]ules            - View the BBS access rules");
  WriteOption(terminal, 'P', "]oint table      - View how to score points for access");
  WriteOption(terminal, 'T', "]ime table       - View how to get better time limits");
  WriteOption(terminal, 'S', "]core table      - View your score table");
  WriteOption(terminal, 'Q', "]uit             - Leave Kestrowan");
  if (!administrator) return;
  terminal.WriteLine("");
  WriteHeading(terminal, "Admin options:");
  WriteOption(terminal, 'U', "]ser info       - View user statistics");
  WriteOption(terminal, 'E', "]dit user       - Change any users settings");
}

// The ordinary caller's 180 seconds, counted across midnight.
void EnforceVisitLimit(DoorContext& context) {
  Terminal& terminal = context.terminal;
  const int32_t now = terminal.SecondsSinceMidnight();
  // Must come before the subtraction: with a start of 86370 and now at 20, the start becomes -30
  // and the difference 50 instead of -86350. Storing it keeps later tests right.
  context.run.visitStart = ApplyMidnightRule(context.run.visitStart, now, kSecondsPerDay);
  if (now - context.run.visitStart < kVisitLimitSeconds) return;
  terminal.WriteLine("");
  terminal.WriteLine("");
  terminal.SetColour(kBadColour);
  terminal.WriteLine(
      Cp865("■ Sorry, you are only allowed to use Kestrowan for 3 minutes at a time!"));
  terminal.WriteLine("  I have to pass control over to MBBS now, see you later...");
  terminal.WriteLine("");
  ErrorExit(DoorError::exVisitLimit);
}

void ScoreLoop(DoorContext& context) {
  Terminal& terminal = context.terminal;
  for (;;) {
    terminal.ClearScreen();
    ShowHeader(terminal);
    ShowScoreTable(context, context.caller.bbs, context.caller.door);
    const uint8_t key = AwaitClosingKey(
        terminal, "[D]etailed list, [C]omment list, any other key = exit", kHighlightColour);
    if (key == 'D' || key == 'd') {
      ShowDetailedStats(context, context.caller.bbs);
    } else if (key == 'C' || key == 'c') {
      ShowCommentList(context, context.caller.door);
    } else {
      return;
    }
  }
}

}  // namespace

void MainMenu(DoorContext& context) {
  Terminal& terminal = context.terminal;
  const uint8_t first =
      Ask(terminal, "Hit [O] for Options, or [Q] to leave Kestrowa now", MenuKeys("OQ"));
  if (first != 'O' && first != 'o') return;

  for (;;) {
    // Read once per pass, so that the options, the accepted keys and the limit agree.
    const bool administrator = IsAdministrator(context);
    ShowOptions(terminal, administrator);
    uint8_t key = 0;
    if (administrator) {
      key = FoldLatinKey(
          Ask(terminal, "Select function [R][P][T][S][Q][E][U]", MenuKeys("EOPQRSTU")));
    } else {
      key = FoldLatinKey(Ask(terminal, "Select function [R][P][T][S][Q]", MenuKeys("OPQRST")));
      // Tested after the key and before the switch, so at 180 seconds even Q ends in ErrorExit;
      // 179 still passes.
      EnforceVisitLimit(context);
    }
    // U and E need no check here, as the ordinary caller's key set leaves them out.
    switch (key) {
      case 'R':
        ShowAccessRules(context);
        break;
      case 'P':
        ShowPointTable(context);
        break;
      case 'T':
        ShowTimeTables(context);
        break;
      case 'S':
        ScoreLoop(context);
        break;
      case 'U':
        ViewUserInfo(context);
        break;
      case 'E':
        EditUser(context);
        break;
      case 'Q':
      case kKeyEscape:
        return;
      default:
        break;  // "O" draws the options again
    }
  }
}

}  // namespace kw
