// The SysOp's CFG run: the rules from KWCONFIG.TXT, then the set-up questions
// on the local screen (missing door files, the MBBS directory, the BBS name,
// hardware flow control, the number of nodes and each node's serial port),
// and on request KW.CFG saved. The run is local: no caller is involved.
#pragma once

#include "door/config/door_config.h"
#include "door/store/door_file.h"
#include "door/terminal/terminal.h"
#include "platform/console.h"

namespace kw {

// The whole CFG run; start-up calls it after SetConfigDefaults. `config`
// first takes an existing KW.CFG and the rules of KWCONFIG.TXT
// (ReadRulesFile), then every answer as it is given, so each answer is the
// default the next time its question comes.
//
// Returns when the run is over, and the program then ends with exit code 0:
// after "Ok, Kestrowan is now configured." with KW.CFG saved (S), after Q,
// or after an empty MBBS directory ("Exiting.."); the last two save nothing.
// Files are left as they were on every other way out too: a rules-file
// fault (ErrorExit 1), an unreadable KW.CFG or a failed save (ErrorExit 2),
// or a question left unanswered for 300 seconds (TimeoutExit). The final
// Q/S/R question reads the local keyboard only and has no time-out.
//
// Deviations kept on purpose: an IRQ must be decimal digits, as the serial
// set-up reads it; a door file is offered anew only when it is missing
// (DOS error 2), never when it exists and another process holds it; an
// extended key at the Q/S/R question is ignored whole, so Delete (scan code
// 53 hex, "S") does not save.
void RunSetup(DoorFiles& files, Terminal& terminal, platform::Console& console, DoorConfig& config);

}  // namespace kw
