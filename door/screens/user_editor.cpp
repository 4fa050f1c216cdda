#include "door/screens/user_editor.h"

#include <string>
#include <string_view>

#include "common/bbs_user.h"
#include "common/cp865.h"
#include "common/key_codes.h"
#include "common/text.h"
#include "door/engine/activity_changes.h"
#include "door/screens/screen_header.h"
#include "door/screens/user_report.h"
#include "door/store/bbs_users.h"
#include "door/store/comments.h"
#include "door/store/door_user_access.h"
#include "door/store/door_users.h"
#include "door/terminal/colours.h"
#include "door/terminal/key_set.h"

namespace kw {

namespace {

constexpr int16_t kPromptSeconds = 60;

constexpr int kCommentLength = 76;
constexpr int kPointsLength = 7;
constexpr int32_t kPointsLimit = 1000000;  // exclusive, either way
constexpr int kDateLength = 6;
constexpr int32_t kLatestDate = 991230;

// A hot-key question answered by one of `letters` (upper case) in either
// case, or Enter for `defaultLetter`. The answer in upper case, or 0 after
// 60 seconds without one.
uint8_t AskChoice(Terminal& terminal, std::string_view text, std::string_view letters,
                  char defaultLetter) {
  KeySet keys = KeySet::Of(letters);
  keys.Add(kKeyEnter);
  for (char letter : letters) keys.Add(static_cast<uint8_t>(letter - 'A' + 'a'));
  const uint8_t key =
      terminal.PromptHotKey(text, keys, kPromptColour, kHighlightColour, kPromptSeconds);
  if (key == 0) return 0;
  if (key == kKeyEnter) return static_cast<uint8_t>(defaultLetter);
  return FoldLatinKey(key);
}

// "<question> [Y] or [n]" for a setting that is on, "[y] or [N]" for one
// that is off; Enter keeps it.
bool AskYesNo(Terminal& terminal, std::string_view question, bool current) {
  const std::string text = std::string(question) + (current ? " [Y] or [n]" : " [y] or [N]");
  const uint8_t answer = AskChoice(terminal, text, "YN", current ? 'Y' : 'N');
  if (answer == 0) terminal.TimeoutExit();
  return answer == 'Y';
}

// An end date as YYMMDD, starting with the stored one; a refused answer is
// dropped and the stored date offered again. The accepted answer is kept as
// typed: the dates are compared as texts.
Text AskEndDate(Terminal& terminal, std::string_view prompt, const Text& stored) {
  for (;;) {
    const Text answer = terminal.InputLine(prompt, kDateLength, stored);
    const int32_t value = TextToNum(answer);
    if (value >= 0 && value <= kLatestDate) return answer;
  }
}

// The name question until it names a user who is not an MBBS SysOp: the
// user's USERS.DAT record number, or -1 for an empty name.
int32_t ChooseUser(DoorContext& context, BbsUser& bbsUser) {
  for (;;) {
    const int32_t number = AskForBbsUser(context);
    if (number < 0) return -1;
    ReadBbsUser(context.files, number, bbsUser);
    if (!bbsUser.HasFlag(afSysop)) return number;
    context.terminal.WriteColouredLine(kBadColour, kValueColour, kBadColour, Cp865("■ Sorry, "),
                                       "BBS SysOps", " cannot be changed!");
  }
}

void OfferExtraPoints(DoorContext& context, const LoggedUserId& edited, int32_t recordNumber,
                      DoorUser& user) {
  Terminal& terminal = context.terminal;
  for (;;) {
    terminal.ClearScreen();
    ShowHeader(terminal);
    terminal.WriteColouredLine(kHighlightColour, kValueColour, kHighlightColour,
                               "Updating: ", VisibleText(edited.name), "");
    // No answer draws the screen again instead of ending the run.
    const uint8_t answer =
        AskChoice(terminal, "Give extra points to this user [y] or [N]", "YN", 'N');
    if (answer == 0) continue;
    if (answer != 'Y') return;
    GiveExtraPoints(context, edited, recordNumber, user);
  }
}

// Writes what the edit set into the record as it is on disk now, and logs
// what the edit changed in it.
void SaveSettings(DoorContext& context, const LoggedUserId& edited, int32_t recordNumber,
                  const DoorUser& before, const DoorUser& user) {
  (void)WriteDoorUserSettings(context.files, recordNumber, user);
  context.activityLog.AppendForCaller(EditedSettingsChanges(edited, before, user));
}

// The administrator mark, then for anyone else status, immunity and their
// dates; the record is written once all is answered.
void EditSettings(DoorContext& context, const LoggedUserId& edited, int32_t recordNumber,
                  DoorUser& user) {
  Terminal& terminal = context.terminal;
  const DoorUser before = user;
  terminal.WriteLine("");
  terminal.WriteLine("");
  terminal.WriteColouredLine(kGoodColour, kHighlightColour, kGoodColour,
                             "User defaults are shown in [", "UPPERCASE", "] on the input line");
  user.isAdministrator =
      AskYesNo(terminal, "Is this user a Kestrowan administrator", user.isAdministrator);
  if (user.isAdministrator) {
    // The check never looks at an administrator's status or immunity, so
    // they stay as they were.
    SaveSettings(context, edited, recordNumber, before, user);
    terminal.WriteLine("");
    return;
  }

  terminal.WriteLine("");
  terminal.WriteLine("");
  terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour, "[", "N",
                             "]ormal user      - Standard user");
  terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour, "[", "F",
                             "]rozen user      - Never change users access");
  const uint8_t status = AskChoice(
      terminal, user.isFrozen ? "Enter user status [n] or [F]" : "Enter user status [N] or [f]",
      "NF", user.isFrozen ? 'F' : 'N');
  if (status == 0) terminal.TimeoutExit();
  user.isFrozen = status == 'F';
  terminal.WriteLine("");

  const bool immune =
      AskYesNo(terminal, "Does the user have access rule immunity", !user.followsRules);
  user.followsRules = !immune;
  if (immune) {
    terminal.WriteLine("");
    terminal.WriteLine("");
    user.immunityUntil = AskEndDate(
        terminal,
        "Enter a YYMMDD-date to expire rule immunity (000000 = never): ", user.immunityUntil);
  } else {
    terminal.WriteLine("");
  }
  if (user.isFrozen) {
    terminal.WriteLine("");
    terminal.WriteLine("");
    user.frozenUntil = AskEndDate(
        terminal,
        "Enter a YYMMDD-date to expire the frozen status (000000 = never): ", user.frozenUntil);
  }
  SaveSettings(context, edited, recordNumber, before, user);
}

}  // namespace

void EditUser(DoorContext& context) {
  Terminal& terminal = context.terminal;
  terminal.ClearScreen();
  ShowHeader(terminal);
  BbsUser bbsUser;
  const int32_t bbsNumber = ChooseUser(context, bbsUser);
  if (bbsNumber < 0) return;
  const LoggedUserId edited{bbsNumber, bbsUser.userName()};

  DoorUser user;
  const int32_t recordNumber = FindOrCreateDoorUser(context.files, bbsUser.userName(), user);
  OfferExtraPoints(context, edited, recordNumber, user);
  EditSettings(context, edited, recordNumber, user);
  AwaitClosingKey(terminal, "[That's all I need to know] Hit any key to exit", kValueColour);
}

void GiveExtraPoints(DoorContext& context, const LoggedUserId& edited, int32_t recordNumber,
                     DoorUser& user) {
  Terminal& terminal = context.terminal;
  terminal.ClearScreen();
  ShowHeader(terminal);
  terminal.SetColour(kPromptColour);
  terminal.WriteLine("Enter a comment to describe to the user what the extra points are for,");
  terminal.WriteLine("or enter a blank line to exit:");
  terminal.WriteLine("");
  const Text comment = terminal.InputLine("", kCommentLength, "");
  if (comment.empty()) return;

  terminal.WriteLine("");
  int32_t points = 0;
  for (;;) {
    points =
        TextToNum(terminal.InputLine("Enter the number of points to give: ", kPointsLength, ""));
    if (points > -kPointsLimit && points < kPointsLimit) break;
  }
  AppendComment(context.files, recordNumber, user, comment, points);
  context.activityLog.AppendForCaller({PointsGivenChange(edited, points, comment)});
  terminal.WriteLine("");
  AwaitClosingKey(terminal, "Saved! Hit any key to exit", kValueColour);
}

}  // namespace kw
