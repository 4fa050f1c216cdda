// The access check, what the door exists for: once per door run it tells the
// caller their file system points, grants or withdraws download access and
// open access, sets the BBS and file time limits from the two time tables,
// announces every change in colour, and writes the caller's records back,
// where MBBS enforces them.
//
// Callers fall in four states. Exempt (afSysop set, or an administrator):
// one line, nothing changes. Frozen (isFrozen): told until when, nothing
// changes; a freeze whose end date has passed is cleared in KW.USR instead,
// and the rules apply from the next run on. Immune (followsRules 0): the six
// download rules are skipped, everything else applies; an immunity whose end
// date has passed ends at once and the rules apply in the same run. Normal:
// every rule, and only the first failed download rule is reported.
//
// In rmUpload and rmDownload only what changed is reported; rmLogon and rmRun
// also confirm what stays. rmRun leaves out the total line (the score table
// has just been shown) and the more-info line (the options menu follows).
#pragma once

#include "door/engine/door_context.h"
#include "door/terminal/door_run.h"

namespace kw {

// REQUIRES: mode is rmLogon, rmUpload, rmDownload or rmRun; context.caller
// and context.callerDoor hold the caller's records read at start-up, at
// run.userNumber and run.doorUserRecNo.
//
// On a normal end a checked caller's ended immunity goes into KW.USR and
// then the access fields the check decided (afOpen always; afDownload when
// it is taken away or, with autoAccess, given; the limit of each time table
// used) into the record as USERS.DAT holds it now (see WriteBbsUserAccess);
// context.caller and context.callerDoor become those records. A field the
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

}  // namespace kw
