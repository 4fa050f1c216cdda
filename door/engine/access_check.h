// The access check, what the door exists for: once per door run it decides
// the caller's access (DecideAccess, access_decision.h), tells the caller
// their file system points and every change in colour, writes the caller's
// records back, where MBBS enforces them, and logs what the write changed.
//
// In rmUpload and rmDownload only what changed is reported; rmLogon and rmRun
// also confirm what stays. rmRun leaves out the total line (the score table
// has just been shown) and the more-info line (the options menu follows).
#pragma once

#include "door/config/door_config.h"
#include "door/core/door_run.h"
#include "door/engine/access_decision.h"
#include "door/engine/door_context.h"

namespace kw {

// REQUIRES: mode is rmLogon, rmUpload, rmDownload or rmRun; context.caller.bbs
// and context.caller.door hold the caller's records read at start-up, at
// run.userNumber and context.caller.doorNumber.
//
// On a normal end a checked caller's ended immunity goes into KW.USR and
// then the access fields the check decided (afOpen always; afDownload when
// it is taken away or, with autoAccess, given; the limit of each time table
// used) into the record as USERS.DAT holds it now (see WriteBbsUserAccess);
// context.caller.bbs and context.caller.door become those records. A field the
// check did not decide is never written from the start-up copy. An exempt
// caller writes nothing; a frozen one writes only an ended freeze to KW.USR.
//
// Each change written is then logged in the activity log (activity_changes.h),
// from the record as read under the write's hold to the record as written.
//
// Failures end the run: KW.CMT while scoring, ErrorExit 15 (nothing written
// yet); KW.USR 5 or 7; USERS.DAT 4 or 9, with KW.USR already saved and the
// caller's record on disk as it was.
void CheckAccess(DoorContext& context, RunMode mode);

// The report to the caller of `outcome` in `mode`, at the cursor; `caller`
// and `config` give the words (the resumè command, a rule's figure).
void ReportAccess(Terminal& terminal, const AccessOutcome& outcome, RunMode mode,
                  const BbsUser& caller, const DoorConfig& config);

}  // namespace kw
