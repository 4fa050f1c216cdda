/*
 * Scores the caller once and sends that total down a fixed chain: exempt and frozen callers leave
 * early, the rest pass immunity, download rules, open access and the two time tables. The steps
 * write their lines to the terminal as they go and return decisions, so the BBS record in the
 * context keeps its start-up values until the chain is done. CheckAccess then writes KW.USR and
 * after it USERS.DAT, and logs what each write changed. Order matters: an ended immunity must be
 * known before the download rules are read, and a colour left by one step can carry over into the
 * next.
 */
#include "door/engine/access_check.h"

#include <optional>
#include <string>

#include "common/cp865.h"
#include "common/text.h"
#include "door/engine/access_rules.h"
#include "door/engine/activity_changes.h"
#include "door/engine/score.h"
#include "door/store/bbs_user_access.h"
#include "door/store/door_user_access.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

// The modes that confirm what stays as it is; rmUpload and rmDownload report
// only what changed.
bool ConfirmsUnchanged(RunMode mode) { return mode == rmLogon || mode == rmRun; }

void WriteMoreInfoLine(Terminal& terminal) {
  terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour, Cp865("■ Enter "), "KSTW",
                             " on the command line for more info");
}

// The colour of a frozen caller's lines: whether they keep download access.
uint8_t FrozenColour(const BbsUser& caller) {
  return caller.HasFlag(afDownload) ? kGoodColour : kBadColour;
}

// The order of the tests decides the wording when more than one reason applies. User 0 is greeted
// as the SysOp even when also an administrator, and an administrator who has afSysop gets the
// administrator line. What is left for the last branch is a caller exempt through the flag alone.
void ReportExempt(DoorContext& context, RunMode mode) {
  Terminal& terminal = context.terminal;
  terminal.SetColour(kGoodColour);
  if (context.run.userNumber == 0) {
    terminal.WriteLine(Cp865("■ You are the real SysOp, Kestrowan is at your service!"));
  } else if (context.callerDoor.isAdministrator) {
    terminal.WriteLine(
        Cp865("■ You are an administrator, Kestrowan will never change your access"));
  } else {
    terminal.WriteLine(Cp865("■ You are a CoSysOp, Kestrowan will never change your access"));
  }
  if (mode == rmLogon) WriteMoreInfoLine(terminal);
}

// The end date itself still counts as frozen: with 961231 the caller is frozen on 31.12.96 and
// free on 01.01.97. No branch touches USERS.DAT, and CheckAccess returns right after this, so the
// last branch has to save and log the ended freeze itself.
void ReportFrozen(DoorContext& context, RunMode mode) {
  Terminal& terminal = context.terminal;
  DoorUser& door = context.callerDoor;
  if (IsNoEndDate(door.frozenUntil)) {
    terminal.SetColour(FrozenColour(context.caller));
    terminal.WriteLine(
        Cp865("■ Your access and time limits are frozen, only SysOp can change this."));
  } else if (!DateHasPassed(terminal.TodayYymmdd(), door.frozenUntil)) {
    terminal.SetColour(FrozenColour(context.caller));
    terminal.WriteText(Cp865("■ Your access and time limits are frozen"));
    terminal.WriteLine(" till " + DisplayDate(door.frozenUntil) + ",");
    terminal.WriteLine("  and can not be changed by Kestrowan until after this date.");
  } else {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(Cp865("■ Your access and time limits are no longer frozen!"));
    // Flags and limits stay as they are until the next run applies the rules.
    DoorUser asRead;
    // door refers to context.callerDoor, so the assignment also replaces the record in memory with
    // the one just written. freezeEnded is the sole change asked for, which lets a change another
    // node made to the same record survive.
    door = WriteDoorUserAccess(context.files, context.run.doorUserRecNo, {.freezeEnded = true},
                               &asRead);
    context.activityLog.AppendForCaller(CheckedDoorUserChanges(asRead, door));
  }
  if (mode == rmLogon) WriteMoreInfoLine(terminal);
}

// Returns whether the immunity has just ended.
bool CheckImmunity(DoorContext& context) {
  Terminal& terminal = context.terminal;
  DoorUser& door = context.callerDoor;
  const std::string immune =
      Cp865("■ You do not have to follow ordinary rules to get access to files");
  if (IsNoEndDate(door.immunityUntil)) {
    // No colour of its own: the total line's stays in force.
    terminal.WriteLine(immune);
    return false;
  }
  if (!DateHasPassed(terminal.TodayYymmdd(), door.immunityUntil)) {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(immune);
    terminal.WriteLine("  Your rule immunity expires " + DisplayDate(door.immunityUntil) + ".");
    return false;
  }
  terminal.SetColour(kBadColour);
  terminal.WriteLine(Cp865("■ Your rule immunity just expired!"));
  // The ordinary rules apply at once; the change is saved with the rest.
  door.followsRules = true;
  // Setting the flag in memory is enough for this run's rules but does not save it: CheckAccess
  // overwrites callerDoor with the record it writes. The returned true is what carries the end of
  // the immunity to that write.
  return true;
}

// Sets no colour; the lines come out in the one CheckDownloadRules has set. The switch has no
// default, so a rule added to DownloadRule prints nothing until it gets a case here.
void WriteRuleLines(Terminal& terminal, DownloadRule rule, const BbsUser& caller,
                    const DoorConfig& config) {
  switch (rule) {
    case drResume:
      terminal.WriteLine(
          Cp865("■ You have to write a resumè about yourself to get access to files"));
      terminal.WriteLine("  Use the MBBS command \"" + std::string(ResumeCommand(caller)) +
                         Cp865("\" to write a resumè"));
      return;
    case drFirstDay:
      terminal.WriteLine(Cp865("■ You may not download files the first day you visit the system"));
      return;
    case drAddress:
      terminal.WriteLine(
          Cp865("■ You may not download files until you have entered a valid address"));
      return;
    case drUpload:
      terminal.WriteLine(Cp865("■ You have to upload at least a ") + NumToText(config.minUploadKb) +
                         "KB file before you can download files");
      return;
    case drMessagesWritten:
      terminal.WriteLine(Cp865("■ You have to write at least ") +
                         NumToText(config.minMessagesWritten) +
                         " messages before you can download files");
      return;
    case drMessagesReadDumped:
      terminal.WriteLine(Cp865("■ You have to read at least ") +
                         NumToText(config.minMessagesReadDumped) +
                         " messages before you can download files");
      return;
  }
}

// Step 6: the download rules and the download points. Returns whether the
// caller meets them; true when the download rules are not used. `failedRule`
// gets the first download rule the caller fails, if any.
bool CheckDownloadRules(DoorContext& context, RunMode mode, int32_t total,
                        std::optional<DownloadRule>& failedRule) {
  const DoorConfig& config = context.config;
  if (!RuleUsed(config.downloadAccessPoints)) return true;
  Terminal& terminal = context.terminal;
  const BbsUser& caller = context.caller;
  bool met = true;
  // The bad colour goes out before anything is known, since both the rule lines and the shortage
  // line use it. A caller who passes still gets this colour change, followed at once by the good
  // one.
  terminal.SetColour(kBadColour);
  if (context.callerDoor.followsRules) {
    const std::vector<DownloadRule> failed = FailedDownloadRules(caller, config);
    if (!failed.empty()) {
      met = false;
      failedRule = failed.front();
      WriteRuleLines(terminal, failed.front(), caller, config);
    }
  }
  const bool hasDownload = caller.HasFlag(afDownload);
  // Points are tested even when a rule has failed, and for immune callers as well, so a caller can
  // see a rule line and a shortage line together. With a threshold of 100, a total of 99 needs 1
  // more point and -2000 needs 2100.
  if (!HasEnoughPoints(total, config.downloadAccessPoints)) {
    met = false;
    terminal.WriteLine(
        hasDownload ? Cp865("■ You have just lost your download access due to lack of points!")
                    : Cp865("■ You do not have enough points to get download access"));
    terminal.WriteLine("  You need to aquire " +
                       NumToText(PointsNeeded(config.downloadAccessPoints, total)) +
                       " more points to get download access.");
    return met;
  }
  terminal.SetColour(kGoodColour);
  if (hasDownload) {
    if (ConfirmsUnchanged(mode)) {
      terminal.WriteLine(met ? Cp865("■ You have access to download files")
                             : Cp865("■ You have lost your access to download files"));
    }
  } else {
    terminal.WriteLine(met ? Cp865("■ Otherwise you have enough points to download files")
                           : Cp865("■ You have enough points to download files"));
  }
  return met;
}

// Step 7: the download flag the check gives or takes, nullopt when it does
// neither. Without autoAccess the door only takes the flag away: one the
// SysOp gave (or took) during the run stays as they left it.
std::optional<bool> DecideDownloadFlag(DoorContext& context, bool rulesMet) {
  if (!rulesMet) return false;
  if (context.config.autoAccess) return true;
  if (context.caller.HasFlag(afDownload)) return std::nullopt;
  Terminal& terminal = context.terminal;
  terminal.SetColour(kBadColour);
  terminal.WriteLine(
      Cp865("■ You should have access to files according to the access rules defined"));
  terminal.WriteLine("  but I cannot give access automaticly, so please ask SysOp for access.");
  return std::nullopt;
}

// Steps 8 and 9: the open flag, always decided.
bool CheckOpenAccess(DoorContext& context, RunMode mode, int32_t total) {
  const int16_t threshold = context.config.openAccessPoints;
  const BbsUser& caller = context.caller;
  // With the rule not used this stays true, so the caller gets afOpen whatever the total is and no
  // line is written.
  bool met = true;
  if (RuleUsed(threshold)) {
    Terminal& terminal = context.terminal;
    const bool hasOpen = caller.HasFlag(afOpen);
    if (!HasEnoughPoints(total, threshold)) {
      terminal.SetColour(kBadColour);
      met = false;
      terminal.WriteLine(hasOpen
                             ? Cp865("■ You have just lost your open access due to lack of points!")
                             : Cp865("■ You do not have enough points to open doors!"));
      terminal.WriteLine("  You need to aquire " + NumToText(PointsNeeded(threshold, total)) +
                         " more points to regain your open access.");
    } else {
      terminal.SetColour(kGoodColour);
      if (!hasOpen) {
        terminal.WriteLine(Cp865("■ You just got enough points to open doors! Good going!"));
      } else if (ConfirmsUnchanged(mode)) {
        terminal.WriteLine(Cp865("■ You have access to open doors."));
      }
    }
  }
  return met;
}

// The words that differ between the two tables. The first two texts run up to the number and are
// closed by a shared " minutes!", while unchangedTail follows the number and ends the sentence
// itself.
struct TimeLimitWords {
  Cp865Text increased;
  Cp865Text decreased;
  const char* unchangedTail;
};

constexpr TimeLimitWords kBbsTimeWords = {
    Cp865("■ Your BBS time limit was just increased, you now have "),
    Cp865("■ Your BBS time limit was just decreased, you now have "),
    " minutes BBS time.",
};
constexpr TimeLimitWords kFileTimeWords = {
    Cp865("■ Your file time limit was just increased, you now have "),
    Cp865("■ Your file time limit was just decreased, you now have "),
    " minutes file time.",
};

// Steps 10 and 11: the limit the table gives, announced; nullopt when the
// table is not used.
std::optional<int16_t> ApplyTimeTable(Terminal& terminal, RunMode mode, int32_t total,
                                      const TimeTable& minutes, const TimeTable& points,
                                      int16_t current, const TimeLimitWords& words) {
  // Minutes are indexed from step 1, and this first entry alone switches the table off; the
  // thresholds are not looked at.
  if (!RuleUsed(minutes[1])) return std::nullopt;
  terminal.SetColour(kGoodColour);
  // A step's threshold must be exceeded, not just reached. With minutes 30, 60, 90, 120 and
  // thresholds 0, 100, 200, 300, a total of 200 gives 60 and 201 gives 90.
  const int16_t limit = TimeLimitFor(total, minutes, points);
  // The limit is returned even when nothing is said, so it is still written and replaces a
  // different limit that another node stored meanwhile.
  if (!ConfirmsUnchanged(mode) && limit == current) return limit;
  const Text minutesText = NumToText(limit);
  if (limit > current) {
    terminal.SetColour(kGoodColour);
    terminal.WriteLine(words.increased + minutesText + " minutes!");
  } else if (limit < current) {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(words.decreased + minutesText + " minutes!");
  } else {
    terminal.WriteLine(Cp865("■ You have ") + minutesText + words.unchangedTail);
  }
  return limit;
}

}  // namespace

void CheckAccess(DoorContext& context, RunMode mode) {
  Terminal& terminal = context.terminal;
  const BbsUser& caller = context.caller;
  int32_t scored = 0;
  int32_t bonus = 0;
  // Scoring comes before the first line of output: a failure in it ends the run, and the caller
  // has then seen nothing and lost nothing.
  const int32_t total =
      ComputeScore(caller, context.callerDoor, context.config, context.files, scored, bonus);

  if (mode != rmRun) {
    terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour,
                               Cp865("■ You have a total of "), NumToText(total),
                               " file system points");
  }
  // Exempt is tested before frozen, so an exempt caller's freeze is neither reported nor cleared.
  if (IsExempt(caller, context.callerDoor)) {
    ReportExempt(context, mode);
    return;
  }
  if (context.callerDoor.isFrozen) {
    ReportFrozen(context, mode);
    return;
  }
  // CheckImmunity may set followsRules, which CheckDownloadRules reads, so this has to come first.
  // The short circuit keeps it from running for callers who follow the rules anyway.
  const bool immunityEnded = !context.callerDoor.followsRules && CheckImmunity(context);

  BbsUserDecisions decided;
  std::optional<DownloadRule> failedRule;
  decided.download =
      DecideDownloadFlag(context, CheckDownloadRules(context, mode, total, failedRule));
  decided.open = CheckOpenAccess(context, mode, total);
  const DoorConfig& config = context.config;
  decided.bbsTimeLimit = ApplyTimeTable(terminal, mode, total, config.bbsTimeMinutes,
                                        config.bbsTimePoints, caller.bbsTimeLimit(), kBbsTimeWords);
  decided.fileTimeLimit =
      ApplyTimeTable(terminal, mode, total, config.fileTimeMinutes, config.fileTimePoints,
                     caller.fileTimeLimit(), kFileTimeWords);
  if (mode != rmRun) WriteMoreInfoLine(terminal);

  // Both records get only what the check decided, put into them as they are
  // on disk now, so what other nodes, MBBS or UPSTAT wrote during the run (a
  // freeze, an immunity, a flag or limit the check left alone) is kept.
  // Each file's changes are logged once they are written.
  DoorUser doorAsRead;
  // KW.USR goes first: if this write fails, the run ends with USERS.DAT untouched. The call is
  // made even without an ended immunity, which brings callerDoor up to date with the disk.
  context.callerDoor = WriteDoorUserAccess(context.files, context.run.doorUserRecNo,
                                           {.immunityEnded = immunityEnded}, &doorAsRead);
  context.activityLog.AppendForCaller(CheckedDoorUserChanges(doorAsRead, context.callerDoor));
  BbsUser asRead;
  // From here caller, a reference to context.caller, shows the written record. The comparison for
  // the log uses asRead, the record found on disk, because the start-up copy may be out of date by
  // now.
  context.caller = WriteBbsUserAccess(context.files, context.run.userNumber, decided, &asRead);
  context.activityLog.AppendForCaller(
      CheckedAccessChanges(asRead, context.caller, total, config, failedRule));
}

}  // namespace kw
