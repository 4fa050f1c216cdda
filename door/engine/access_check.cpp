/*
 * Checks one caller's access: scores them, decides what they may do, tells them, and stores the
 * decision. CheckAccess drives it, passing one AccessOutcome first to ReportAccess and then to the
 * two record writers, so what the caller reads and what is saved come from the same decision. The
 * Report functions only print, and each leaves its last colour in force for the next, which makes
 * their order and their SetColour calls part of the bytes sent. The run mode decides how much is
 * said, not what is decided.
 */
#include "door/engine/access_check.h"

#include <optional>
#include <string>

#include "common/cp865.h"
#include "common/text.h"
#include "door/engine/access_decision.h"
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

// Called for the three exempt standings only, so the last branch means csCoSysop. The closing hint
// comes at log-on alone, while a checked caller gets it in every mode but rmRun.
void ReportExempt(Terminal& terminal, const AccessOutcome& outcome, RunMode mode) {
  terminal.SetColour(kGoodColour);
  if (outcome.standing == csRealSysop) {
    terminal.WriteLine(Cp865("■ You are the real SysOp, Kestrowan is at your service!"));
  } else if (outcome.standing == csAdministrator) {
    terminal.WriteLine(
        Cp865("■ You are an administrator, Kestrowan will never change your access"));
  } else {
    terminal.WriteLine(Cp865("■ You are a CoSysOp, Kestrowan will never change your access"));
  }
  if (mode == rmLogon) WriteMoreInfoLine(terminal);
}

// Needs outcome.freeze to be set, as it is dereferenced unchecked. A freeze that has just passed
// is still reported here, and ReportAccess then returns, so none of the rule lines follow in that
// run.
void ReportFrozen(Terminal& terminal, const AccessOutcome& outcome) {
  // The colour of a frozen caller's lines: whether they keep download access.
  const uint8_t frozenColour = outcome.download.hadAccess ? kGoodColour : kBadColour;
  switch (*outcome.freeze) {
    case edNoEndDate:
      terminal.SetColour(frozenColour);
      terminal.WriteLine(
          Cp865("■ Your access and time limits are frozen, only SysOp can change this."));
      return;
    case edLater:
      terminal.SetColour(frozenColour);
      // WriteText leaves the line open so that the date continues it.
      terminal.WriteText(Cp865("■ Your access and time limits are frozen"));
      terminal.WriteLine(" till " + DisplayDate(outcome.frozenUntil) + ",");
      terminal.WriteLine("  and can not be changed by Kestrowan until after this date.");
      return;
    case edPassed:
      terminal.SetColour(kBadColour);
      terminal.WriteLine(Cp865("■ Your access and time limits are no longer frozen!"));
      return;
  }
}

// Needs outcome.immunity to be set. Unlike a freeze, immunity does not end the report: the
// download, open and time limit lines still follow.
void ReportImmunity(Terminal& terminal, const AccessOutcome& outcome) {
  const std::string immune =
      Cp865("■ You do not have to follow ordinary rules to get access to files");
  switch (*outcome.immunity) {
    case edNoEndDate:
      // No colour of its own: the total line's stays in force.
      terminal.WriteLine(immune);
      return;
    case edLater:
      terminal.SetColour(kGoodColour);
      terminal.WriteLine(immune);
      terminal.WriteLine("  Your rule immunity expires " + DisplayDate(outcome.immuneUntil) + ".");
      return;
    case edPassed:
      terminal.SetColour(kBadColour);
      terminal.WriteLine(Cp865("■ Your rule immunity just expired!"));
      return;
  }
}

// The download rules and the download points, then the flag the door may
// not give itself.
void ReportDownload(Terminal& terminal, const AccessOutcome& outcome, RunMode mode,
                    const BbsUser& caller, const DoorConfig& config) {
  const DownloadDecision& d = outcome.download;
  if (d.used) {
    // Set even when no rule line follows, so a caller who breaks no rule still receives this
    // colour change before the next one.
    terminal.SetColour(kBadColour);
    if (d.heldAgainst) {
      for (const std::string& line : RuleLinesToCaller(*d.heldAgainst, caller, config)) {
        terminal.WriteLine(line);
      }
    }
    // Too few points ends the report here in every mode, so neither the rule wording nor the
    // ask-SysOp lines below are printed.
    if (!d.enoughPoints) {
      terminal.WriteLine(
          d.hadAccess ? Cp865("■ You have just lost your download access due to lack of points!")
                      : Cp865("■ You do not have enough points to get download access"));
      terminal.WriteLine("  You need to aquire " + NumToText(d.pointsNeeded) +
                         " more points to get download access.");
      return;
    }
    const bool rulesMet = !d.heldAgainst;
    terminal.SetColour(kGoodColour);
    // A caller who already had access hears about it only in the confirming modes; one who had
    // none gets a line in each mode.
    if (d.hadAccess) {
      if (ConfirmsUnchanged(mode)) {
        terminal.WriteLine(rulesMet ? Cp865("■ You have access to download files")
                                    : Cp865("■ You have lost your access to download files"));
      }
    } else {
      terminal.WriteLine(rulesMet ? Cp865("■ Otherwise you have enough points to download files")
                                  : Cp865("■ You have enough points to download files"));
    }
  }
  // Stands outside the block above, so it does not depend on d.used.
  if (d.askSysOp) {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(
        Cp865("■ You should have access to files according to the access rules defined"));
    terminal.WriteLine("  but I cannot give access automaticly, so please ask SysOp for access.");
  }
}

// A shortage is told in every mode, whether or not the caller had access: 150 points against 300
// gives "150 more points". Newly won access is also always told, kept access only in the
// confirming modes.
void ReportOpen(Terminal& terminal, const OpenDecision& open, RunMode mode) {
  if (!open.used) return;
  if (!open.enoughPoints) {
    terminal.SetColour(kBadColour);
    terminal.WriteLine(open.hadAccess
                           ? Cp865("■ You have just lost your open access due to lack of points!")
                           : Cp865("■ You do not have enough points to open doors!"));
    terminal.WriteLine("  You need to aquire " + NumToText(open.pointsNeeded) +
                       " more points to regain your open access.");
    return;
  }
  terminal.SetColour(kGoodColour);
  if (!open.hadAccess) {
    terminal.WriteLine(Cp865("■ You just got enough points to open doors! Good going!"));
  } else if (ConfirmsUnchanged(mode)) {
    terminal.WriteLine(Cp865("■ You have access to open doors."));
  }
}

// The first two run up to the number, and ReportTimeLimit adds " minutes!" after it; unchangedTail
// instead follows the number in the line for an unchanged limit.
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

// An empty decision prints nothing, not even a colour. Otherwise a limit going from 60 to 45
// prints the decreased line with 45, the new value.
void ReportTimeLimit(Terminal& terminal, const std::optional<TimeLimitDecision>& decision,
                     RunMode mode, const TimeLimitWords& words) {
  if (!decision) return;
  // Comes before the early return, so an unchanged limit sends this colour even in the modes that
  // print no line; the unchanged line below also relies on it.
  terminal.SetColour(kGoodColour);
  // Binds by position: current must stay the first field of TimeLimitDecision and limit the
  // second, or increases and decreases trade places.
  const auto [current, limit] = *decision;
  if (!ConfirmsUnchanged(mode) && limit == current) return;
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
}

}  // namespace

// Exempt and frozen callers leave from the switch, so only csChecked reaches the rule lines. rmRun
// drops both the total and the closing hint.
void ReportAccess(Terminal& terminal, const AccessOutcome& outcome, RunMode mode,
                  const BbsUser& caller, const DoorConfig& config) {
  if (mode != rmRun) {
    terminal.WriteColouredLine(kGoodColour, kValueColour, kGoodColour,
                               Cp865("■ You have a total of "), NumToText(outcome.score.total),
                               " file system points");
  }
  switch (outcome.standing) {
    case csRealSysop:
    case csAdministrator:
    case csCoSysop:
      ReportExempt(terminal, outcome, mode);
      return;
    case csFrozen:
      ReportFrozen(terminal, outcome);
      if (mode == rmLogon) WriteMoreInfoLine(terminal);
      return;
    case csChecked:
      break;
  }
  // Directly after the total line, because immunity without an end date is printed in whatever
  // colour that line left.
  if (outcome.immunity) ReportImmunity(terminal, outcome);
  ReportDownload(terminal, outcome, mode, caller, config);
  ReportOpen(terminal, outcome.open, mode);
  ReportTimeLimit(terminal, outcome.bbsTime, mode, kBbsTimeWords);
  ReportTimeLimit(terminal, outcome.fileTime, mode, kFileTimeWords);
  if (mode != rmRun) WriteMoreInfoLine(terminal);
}

// The report comes before the writes, so a DoorExit thrown while it is being sent leaves both
// records as they were.
void CheckAccess(DoorContext& context, RunMode mode) {
  const Score score =
      ComputeScore(context.caller.bbs, context.caller.door, context.config, context.files);
  const AccessOutcome outcome =
      DecideAccess(context.config, context.run.userNumber, context.caller.bbs, context.caller.door,
                   score, context.terminal.TodayYymmdd());
  ReportAccess(context.terminal, outcome, mode, context.caller.bbs, context.config);

  // Both records get only what the check decided, put into them as they are
  // on disk now, so what other nodes, MBBS or UPSTAT wrote during the run (a
  // freeze, an immunity, a flag or limit the check left alone) is kept.
  // Each file's changes are logged once they are written.
  const bool writesDoorUser =
      outcome.standing == csChecked || outcome.doorUserWrite != DoorUserDecisions{};
  // A checked caller's KW.USR record is written every time; a frozen or exempt caller's only when
  // the decision holds something other than the defaults.
  if (writesDoorUser) {
    // Filled by the write with the record it found, so the log compares that with the result
    // rather than with the copy loaded earlier. The context takes the merged record for the rest
    // of the run.
    DoorUser doorAsRead;
    context.caller.door = WriteDoorUserAccess(context.files, context.caller.doorNumber,
                                              outcome.doorUserWrite, &doorAsRead);
    context.activityLog.AppendForCaller(CheckedDoorUserChanges(doorAsRead, context.caller.door));
  }
  // Frozen and exempt callers stop here, which is what keeps their USERS.DAT flags and limits out
  // of the door's hands.
  if (outcome.standing != csChecked) return;
  BbsUser asRead;
  context.caller.bbs =
      WriteBbsUserAccess(context.files, context.run.userNumber, outcome.bbsUserWrite, &asRead);
  // Takes the outcome and config as well as the two records, unlike the KW.USR log above, which
  // needs only the before and after.
  context.activityLog.AppendForCaller(
      CheckedAccessChanges(asRead, context.caller.bbs, outcome, context.config));
}

}  // namespace kw
