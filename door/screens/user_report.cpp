/*
 * Asks for a user by name and draws a page about them: the score table, the facts that decide
 * their access, and a key prompt that opens two further lists. The USERS.DAT record is read once
 * and handed down, while the door record is fetched again on each round. The report draws its
 * facts from a single DecideAccess result, which small writers turn into coloured lines. A colour
 * stays in force until the next is set, so the order of those writers affects how lines look.
 */
#include "door/screens/user_report.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "common/text.h"
#include "door/engine/access_decision.h"
#include "door/engine/access_rules.h"
#include "door/engine/score.h"
#include "door/screens/score_screens.h"
#include "door/screens/screen_header.h"
#include "door/store/bbs_users.h"
#include "door/store/door_users.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

constexpr int kNameLength = 30;
// No USERS.DAT record: the report is never the real SysOp's own check.
constexpr int32_t kNoUserNumber = -1;

// "■ " and the name as MBBS stores it; the words follow with no space of
// their own where they begin with "s".
std::string About(const BbsUser& bbsUser, const Cp865Text& words) {
  // The name comes from a stored record, so it passes through VisibleText; control bytes in it
  // would otherwise act on the terminal instead of being shown.
  return Cp865("■ ") + VisibleText(bbsUser.userName()) + words;
}

void ReportFrozen(Terminal& terminal, const BbsUser& bbsUser, const AccessOutcome& outcome) {
  // The colour tells what the freeze holds in place: good when the user already had download
  // access, bad when they are kept without it. The line is left open here and ended by one of the
  // branches below.
  terminal.SetColour(outcome.download.hadAccess ? kGoodColour : kBadColour);
  terminal.WriteText(About(bbsUser, Cp865("s access and time limits are frozen")));
  // A date that has passed is shown all the same: only the user's own next
  // access check ends the freeze.
  if (outcome.freeze == edNoEndDate) {
    terminal.WriteLine(".");
  } else {
    terminal.WriteLine(" till " + DisplayDate(outcome.frozenUntil));
  }
}

void ReportImmunity(Terminal& terminal, const BbsUser& bbsUser, const AccessOutcome& outcome) {
  // The value is read without a check, so callers must first make sure that outcome.immunity is
  // set, as ShowUserReport does.
  switch (*outcome.immunity) {
    case edNoEndDate:
      // No colour of its own: the line before's stays in force.
      terminal.WriteLine(About(bbsUser, Cp865(" has rule immunity")));
      return;
    case edLater:
      terminal.SetColour(kGoodColour);
      terminal.WriteLine(About(bbsUser, Cp865(" has rule immunity which expires ")) +
                         DisplayDate(outcome.immuneUntil) + ".");
      return;
    case edPassed:
      terminal.SetColour(kBadColour);
      terminal.WriteLine(About(bbsUser, Cp865("s rule immunity expired ")) +
                         DisplayDate(outcome.immuneUntil) + ".");
      return;
  }
}

// Unlike the access check, every failed rule is listed, immune or not.
void ReportDownloadAccess(Terminal& terminal, const BbsUser& bbsUser, const DownloadDecision& d,
                          const DoorConfig& config) {
  // Set before it is known whether a rule failed. A user who meets them all therefore gets this
  // colour followed directly by the good one, and the tests expect both codes.
  terminal.SetColour(kBadColour);
  for (DownloadRule rule : d.failed) {
    terminal.WriteLine(About(bbsUser, Cp865("")) +
                       RuleText(rule, kDownloadRules[rule].inReport, config));
  }
  if (!d.enoughPoints) {
    terminal.WriteLine(About(bbsUser, Cp865(" needs ")) + NumToText(d.pointsNeeded) +
                       " points to aquire DL-access");
    return;
  }
  // Enough points do not outweigh a failed rule: its line has been written above, and the access
  // line must not follow it.
  if (!d.failed.empty()) return;
  terminal.SetColour(kGoodColour);
  terminal.WriteLine("");
  if (config.autoAccess || d.hadAccess) {
    terminal.WriteLine(About(bbsUser, Cp865(" has access to download files")));
  } else {
    terminal.WriteLine(
        Cp865("■ User should have access to files, but I cannot give it automaticly"));
  }
}

void ReportOpenAccess(Terminal& terminal, const BbsUser& bbsUser, const OpenDecision& open) {
  if (!open.enoughPoints) {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(About(bbsUser, Cp865(" needs ")) + NumToText(open.pointsNeeded) +
                       " more points to aquire open access");
  } else {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(About(bbsUser, Cp865(" has access to open doors")));
  }
}

void ReportTime(Terminal& terminal, const BbsUser& bbsUser, const TimeLimitDecision& limit,
                std::string_view tail) {
  terminal.SetColour(kGoodColour);
  // Prints the limit the decision arrived at, not the one stored for the user. With table steps of
  // 60 minutes above 100 points and 90 above 200, a total of 250 shows 90.
  terminal.WriteLine(About(bbsUser, Cp865(" has ")) + NumToText(limit.after) + std::string(tail));
}

// `upper` must be a capital letter from A to Z; for 'D' the second comparison works out as 68 - 65
// + 97 = 100, which is 'd'.
bool IsKey(uint8_t key, char upper) { return key == upper || key == upper - 'A' + 'a'; }

void ViewUser(DoorContext& context, const BbsUser& bbsUser) {
  Terminal& terminal = context.terminal;
  for (;;) {
    terminal.ClearScreen();
    ShowHeader(terminal);
    terminal.WriteColouredLine(kHighlightColour, kValueColour, kHighlightColour,
                               "Viewing: ", VisibleText(bbsUser.userName()), "");
    terminal.WriteLine("");
    // Anew on every round: the comment list may be all that was looked at,
    // but another node may have changed the record meanwhile.
    DoorUser doorUser;
    FindOrCreateDoorUser(context.files, bbsUser.userName(), doorUser);
    ShowScoreTable(context, bbsUser, doorUser);
    terminal.WriteLine("");
    ShowUserReport(context, bbsUser, doorUser);
    const uint8_t key = AwaitClosingKey(
        terminal, "[D]etailed list, [C]omment list, any other key = exit", kHighlightColour);
    if (IsKey(key, 'D')) {
      ShowDetailedStats(context, bbsUser);
    } else if (IsKey(key, 'C')) {
      ShowCommentList(context, doorUser);
    } else {
      return;
    }
  }
}

}  // namespace

int32_t AskForBbsUser(DoorContext& context) {
  Terminal& terminal = context.terminal;
  DoorRun& run = context.run;
  for (;;) {
    terminal.WriteLine("");
    const Text answer = terminal.InputLine(
        "Enter name of user to edit (blank = exit): ", kNameLength, run.lastUserName);
    const Text name = Cut(FoldText(answer), kNameLength);
    // Returning before lastUserName is set keeps the previous name for the next visit. A name that
    // is not empty is stored before the lookup, so an unknown one is offered again for correction.
    if (name.empty()) return -1;
    run.lastUserName = name;
    const int32_t number = FindBbsUser(context.files, name);
    if (number >= 0) return number;
    terminal.WriteColouredLine(kBadColour, kValueColour, kBadColour, Cp865("■ User "),
                               VisibleText(name), " not found!");
  }
}

void ViewUserInfo(DoorContext& context) {
  Terminal& terminal = context.terminal;
  terminal.ClearScreen();
  ShowHeader(terminal);
  const int32_t number = AskForBbsUser(context);
  if (number < 0) return;
  BbsUser bbsUser;
  ReadBbsUser(context.files, number, bbsUser);
  ViewUser(context, bbsUser);
}

void ShowUserReport(DoorContext& context, const BbsUser& bbsUser, const DoorUser& doorUser) {
  const DoorConfig& config = context.config;
  Terminal& terminal = context.terminal;
  const Score score = ComputeScore(bbsUser, doorUser, config, context.files);
  // Every exempt user is named an administrator here, the real SysOp too,
  // so the decision needs no record number.
  const AccessOutcome outcome =
      DecideAccess(config, kNoUserNumber, bbsUser, doorUser, score, terminal.TodayYymmdd());

  // Any standing besides these two means the user is exempt from the check. The report still goes
  // on, so an administrator may also get frozen, immunity and points lines.
  if (outcome.standing != csFrozen && outcome.standing != csChecked) {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(About(bbsUser, Cp865(" is a Kestrowan administrator")));
  }
  if (outcome.freeze) ReportFrozen(terminal, bbsUser, outcome);
  if (outcome.immunity) ReportImmunity(terminal, bbsUser, outcome);
  if (outcome.download.used) ReportDownloadAccess(terminal, bbsUser, outcome.download, config);
  if (outcome.open.used) ReportOpenAccess(terminal, bbsUser, outcome.open);
  if (outcome.bbsTime) ReportTime(terminal, bbsUser, *outcome.bbsTime, " minutes BBS time");
  if (outcome.fileTime) ReportTime(terminal, bbsUser, *outcome.fileTime, " minutes file time");
}

}  // namespace kw
