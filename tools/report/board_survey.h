// The board read whole for the report: KW.CFG, KW.IDX and KW.USR, KW.CMT,
// USERS.IDX and USERS.DAT, then KW.LOG, through the door's file rules, and
// every MBBS caller measured with the door's engine (caller_standing.h).
// Nothing is written and no file is held longer than one block's read
// (block_reading.h), except KW.CMT, which the door itself always holds for
// the walk of a chain: it is read whole in one hold, as UPGRADE reads it.
//
// A caller is a USERS.DAT record with a name; each gets the door record its
// own door run would find or create (door_user_lookup.h).
//
// Failures end the run through ErrorExit with the door's codes: KW.CFG 2,
// KW.IDX 13, KW.USR 5 or 6, KW.CMT 15 (a chain that points past the file's
// end or runs in a loop too), USERS.IDX and USERS.DAT 4. A missing KW.LOG
// only leaves the log's figures out.
#pragma once

#include <cstdint>
#include <optional>

#include "door/config/door_config.h"
#include "door/engine/door_context.h"
#include "platform/dos.h"
#include "tools/report/board_figures.h"
#include "tools/report/log_days.h"

namespace kw::report {

struct BoardReport {
  platform::DateTime date;  // when the survey began
  DoorConfig config;
  BoardFigures figures;
  int32_t doorRecords = 0;     // in KW.USR
  int32_t bbsRecords = 0;      // in USERS.DAT, named or not
  std::optional<LogDays> log;  // none when KW.LOG is missing
};

// REQUIRES: the current directory is the door's own.
BoardReport SurveyBoard(DoorContext& context);

}  // namespace kw::report
