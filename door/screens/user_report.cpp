#include "door/screens/user_report.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "common/text.h"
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

// "■ " and the name as MBBS stores it; the words follow with no space of
// their own where they begin with "s".
std::string About(const BbsUser& bbsUser, const Cp865Text& words) {
  return Cp865("■ ") + VisibleText(bbsUser.userName()) + words;
}

std::string RuleLine(DownloadRule rule, const BbsUser& bbsUser, const DoorConfig& config) {
  switch (rule) {
    case drResume:
      return About(bbsUser, Cp865(" has not written a resumè"));
    case drFirstDay:
      return About(bbsUser, Cp865(" can not download files the first day on the system"));
    case drAddress:
      return About(bbsUser, Cp865(" does not have a valid address"));
    case drUpload:
      return About(bbsUser, Cp865(" has not uploaded at least a ")) +
             NumToText(config.minUploadKb) + "KB file";
    case drMessagesWritten:
      return About(bbsUser, Cp865(" has not written at least ")) +
             NumToText(config.minMessagesWritten) + " messages";
    case drMessagesReadDumped:
      return About(bbsUser, Cp865(" has not read at least ")) +
             NumToText(config.minMessagesReadDumped) + " messages";
  }
  return {};
}

void ReportFrozen(Terminal& terminal, const BbsUser& bbsUser, const DoorUser& doorUser) {
  terminal.SetColour(bbsUser.HasFlag(afDownload) ? kGoodColour : kBadColour);
  terminal.WriteText(About(bbsUser, Cp865("s access and time limits are frozen")));
  // A date that has passed is shown all the same: only the user's own next
  // access check ends the freeze.
  if (IsNoEndDate(doorUser.frozenUntil)) {
    terminal.WriteLine(".");
  } else {
    terminal.WriteLine(" till " + DisplayDate(doorUser.frozenUntil));
  }
}

void ReportImmunity(Terminal& terminal, const BbsUser& bbsUser, const DoorUser& doorUser) {
  if (IsNoEndDate(doorUser.immunityUntil)) {
    // No colour of its own: the line before's stays in force.
    terminal.WriteLine(About(bbsUser, Cp865(" has rule immunity")));
  } else if (!DateHasPassed(terminal.TodayYymmdd(), doorUser.immunityUntil)) {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(About(bbsUser, Cp865(" has rule immunity which expires ")) +
                       DisplayDate(doorUser.immunityUntil) + ".");
  } else {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(About(bbsUser, Cp865("s rule immunity expired ")) +
                       DisplayDate(doorUser.immunityUntil) + ".");
  }
}

// Unlike the access check, every failed rule is listed, immune or not.
void ReportDownloadAccess(DoorContext& context, const BbsUser& bbsUser, int32_t total) {
  const DoorConfig& config = context.config;
  Terminal& terminal = context.terminal;
  terminal.SetColour(kBadColour);
  const std::vector<DownloadRule> failed = FailedDownloadRules(bbsUser, config);
  for (DownloadRule rule : failed) terminal.WriteLine(RuleLine(rule, bbsUser, config));
  bool allRulesMet = failed.empty();
  if (!HasEnoughPoints(total, config.downloadAccessPoints)) {
    allRulesMet = false;
    terminal.WriteLine(About(bbsUser, Cp865(" needs ")) +
                       NumToText(PointsNeeded(config.downloadAccessPoints, total)) +
                       " points to aquire DL-access");
  }
  if (!allRulesMet) return;
  terminal.SetColour(kGoodColour);
  terminal.WriteLine("");
  if (config.autoAccess || bbsUser.HasFlag(afDownload)) {
    terminal.WriteLine(About(bbsUser, Cp865(" has access to download files")));
  } else {
    terminal.WriteLine(
        Cp865("■ User should have access to files, but I cannot give it automaticly"));
  }
}

void ReportOpenAccess(DoorContext& context, const BbsUser& bbsUser, int32_t total) {
  const int16_t threshold = context.config.openAccessPoints;
  Terminal& terminal = context.terminal;
  if (!HasEnoughPoints(total, threshold)) {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(About(bbsUser, Cp865(" needs ")) +
                       NumToText(PointsNeeded(threshold, total)) +
                       " more points to aquire open access");
  } else {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(About(bbsUser, Cp865(" has access to open doors")));
  }
}

void ReportTime(Terminal& terminal, const BbsUser& bbsUser, int32_t total, const TimeTable& minutes,
                const TimeTable& points, std::string_view tail) {
  terminal.SetColour(kGoodColour);
  terminal.WriteLine(About(bbsUser, Cp865(" has ")) +
                     NumToText(TimeLimitFor(total, minutes, points)) + std::string(tail));
}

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
  // FindOrCreateDoorUser points doorUserRecNo at the viewed user's record;
  // the run-wide value belongs to the caller.
  const int32_t callerRecord = context.run.doorUserRecNo;
  ViewUser(context, bbsUser);
  context.run.doorUserRecNo = callerRecord;
}

void ShowUserReport(DoorContext& context, const BbsUser& bbsUser, const DoorUser& doorUser) {
  const DoorConfig& config = context.config;
  Terminal& terminal = context.terminal;
  int32_t scored = 0;
  int32_t bonus = 0;
  const int32_t total = ComputeScore(bbsUser, doorUser, config, context.files, scored, bonus);

  if (IsExempt(bbsUser, doorUser)) {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(About(bbsUser, Cp865(" is a Kestrowan administrator")));
  }
  if (doorUser.isFrozen) ReportFrozen(terminal, bbsUser, doorUser);
  if (!doorUser.followsRules) ReportImmunity(terminal, bbsUser, doorUser);
  if (RuleUsed(config.downloadAccessPoints)) ReportDownloadAccess(context, bbsUser, total);
  if (RuleUsed(config.openAccessPoints)) ReportOpenAccess(context, bbsUser, total);
  if (RuleUsed(config.bbsTimeMinutes[1])) {
    ReportTime(terminal, bbsUser, total, config.bbsTimeMinutes, config.bbsTimePoints,
               " minutes BBS time");
  }
  if (RuleUsed(config.fileTimeMinutes[1])) {
    ReportTime(terminal, bbsUser, total, config.fileTimeMinutes, config.fileTimePoints,
               " minutes file time");
  }
}

}  // namespace kw
