// The screens that show a user how their file system points come about: the
// score table, the detailed statistics of every MBBS counter, and the list
// of comments that came with extra points. They change no record; every
// number is computed afresh (ComputeScore, TermPoints, SumComments).
#pragma once

#include <cstdint>

#include "common/bbs_user.h"
#include "door/engine/door_context.h"
#include "door/store/door_user.h"

namespace kw {

// Six lines at the cursor, without clearing the screen or asking for a key:
// points scored, bonus points, upgrade points, a rule, the total, a double
// rule. Numbers stand right-aligned in seven columns; a longer number shows
// its first seven characters. KW.CMT cannot be read: ErrorExit 15.
void ShowScoreTable(DoorContext& context, const BbsUser& bbsUser, const DoorUser& doorUser);

// "Your stats": one line per MBBS counter with the points it earns, and the
// points for more downloads than messages when they apply; then a 60-second
// prompt for any key (silence: TimeoutExit).
void ShowDetailedStats(DoorContext& context, const BbsUser& bbsUser);

// Every comment of the user's chain in the order given, with its points,
// and their sum; then a 60-second prompt for any key (silence: TimeoutExit).
// Returns the sum. KW.CMT cannot be read, or its chain is broken: ErrorExit
// 15, before anything of the list is shown.
int32_t ShowCommentList(DoorContext& context, const DoorUser& doorUser);

}  // namespace kw
