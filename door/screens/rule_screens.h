// The three screens that explain the door's rules to a caller, drawn from
// the rules values of the configuration: the access rules, the point table
// and the time tables. A line stands for one rules value and is left out
// when the SysOp switched that value off (0, or RuleNotUsed for thresholds
// and time tables). The screens change nothing.
//
// Each clears the screen, shows the header, and ends with a 60-second
// closing prompt that takes any key from 1 to 255; 60 seconds without one
// end the run through TimeoutExit. Carrier loss ends it through the
// terminal (ErrorExit 12).
#pragma once

#include "door/engine/door_context.h"

namespace kw {

// The access rules of context.config. "T" or "t" at its prompt shows the
// time tables and then this screen again; any other key returns.
void ShowAccessRules(DoorContext& context);

// The points of every counter with a non-zero weight, and the download and
// open access thresholds that are in use.
void ShowPointTable(DoorContext& context);

// Steps 2 to 4 of the BBS and file time tables that are in use, headed by
// the caller's present limits (context.caller.bbs). Step 1, the time of a score
// that reaches no listed step, is not listed.
void ShowTimeTables(DoorContext& context);

}  // namespace kw
