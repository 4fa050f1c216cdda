// The interactive menu of run mode R: a first prompt that opens the options
// or leaves, the options loop with the information screens (and, for
// administrators, the user report and the user editor), and the score loop
// of the score table with its detailed list and comment list.
//
// Every prompt of the menu gives up after 60 seconds (TimeoutExit). An
// ordinary caller may stay 180 seconds counted from run.visitStart; the
// limit is tested after every selection in the options loop, "Q" included.
// Administrators (afSysop in the caller's accessFlags, or isAdministrator of
// the caller's door record) see the "Admin options:" part and have no limit.
#pragma once

#include "door/engine/door_context.h"

namespace kw {

// REQUIRES: run.visitStart holds SecondsSinceMidnight of the greeting. Ends
// normally on Q or Esc; otherwise through TimeoutExit, ErrorExit 10 (visit
// limit, after the two "Sorry" lines), or the ErrorExits of the screens and
// of the terminal. When midnight has passed during the visit, visitStart is
// lowered by one day and so left.
void MainMenu(DoorContext& context);

}  // namespace kw
