// The SysOp's status line: row 1 of the local screen during a remote
// interactive run, written once; the rest of the run uses rows 2-25.
#pragma once

#include "door/engine/door_context.h"

namespace kw {

// Does nothing unless the run is remote and the mode is R. Local screen only.
void ShowStatusLine(DoorContext& context, RunMode mode);

}  // namespace kw
